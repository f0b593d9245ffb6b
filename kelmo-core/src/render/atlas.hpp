// The runtime atlas packer: host-supplied RGBA images packed onto one page on
// shelves, tallest first, each surrounded by a band of its own extruded edge
// pixels so that filtering at a tile's border never samples a neighbour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "skeleton/model.hpp"
#include "base/result.hpp"

namespace kelmo {

// One packed tile: its top-left pixel and size on the page, padding excluded,
// and the same rectangle as texture coordinates [u0, v0, u1, v1].
struct AtlasRect {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    std::array<float, 4> uv{};
    friend bool operator==(const AtlasRect&, const AtlasRect&) = default;
};

// A tile's (width, height) in pixels.
using AtlasTile = std::pair<std::size_t, std::size_t>;

struct RuntimeAtlas {
    std::vector<AtlasRect> rects;      // one per tile, in input order
    std::vector<std::uint8_t> pixels;  // width × height × 4, RGBA, top row first
    std::size_t width = 0;
    std::size_t height = 0;

    // Packs the tiles onto a page of at most size × size pixels. `rgba` holds
    // the tiles' pixels one tile after another in input order, each row by
    // row from its top row, 4 bytes per pixel, nothing in between.
    static Result<RuntimeAtlas> pack(std::span<const AtlasTile> tiles, std::span<const std::uint8_t> rgba,
                                     std::size_t size, std::size_t padding);

    // The page as a texture record, named "runtime-<id>", with the alpha-edge
    // list that picking uses (a pixel is opaque from alpha 13 up).
    TextureAsset page(std::uint32_t page_id) const;
};

}  // namespace kelmo
