// Per-instance re-texturing: slot attachments moved onto runtime atlas pages,
// and the check that builds one such move.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "pose/pose.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// One attachment's texture rectangle moved onto a rectangle of a page. Either
// rectangle may run backwards, which mirrors the image.
struct RegionMap {
    std::array<float, 4> source_uv{};  // u0, v0, u1, v1 of the template attachment
    std::array<float, 4> target_uv{};  // u0, v0, u1, v1 on the page
    std::uint32_t page = 0;            // texture id of the page; never 0
    friend bool operator==(const RegionMap&, const RegionMap&) = default;
};

struct Wardrobe {
    // Slot index, then attachment name (ordered by bytes), to its map.
    std::map<std::size_t, std::map<std::string, RegionMap, std::less<>>> slots{};
    // The instance's runtime atlas pages by texture id.
    std::map<std::uint32_t, TextureAsset> pages{};

    // Sets the slot's map for attachment `name`, replacing one held before;
    // without a map, removes it (the slot's entry stays, even when empty).
    void assign(std::size_t slot, std::string_view name, std::optional<RegionMap> map);
    // Forgets the page and every map onto it; slots left without maps go.
    void clear_page(std::uint32_t page);
};

// Moves the texture rectangle of the slot's attachment `name` (looked up
// under the pose's active skins, then the slot's own attachments) onto
// `target` on page `page`; `source` replaces the attachment's own rectangle.
// Only checks and builds the map; the wardrobe is left as it is.
Result<RegionMap> region_map(const SkeletonData& skeleton, const Pose& pose, std::size_t slot, std::string_view name,
                             std::uint32_t page, std::optional<std::array<float, 4>> source,
                             std::array<float, 4> target);

}  // namespace kelmo
