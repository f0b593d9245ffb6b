#include "render/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <string>

namespace kelmo {
namespace {

constexpr std::size_t kMaxPageSide = 16384;
// Largest pixel count of a tile or page: its byte count (× 4) stays in 64 bits.
constexpr std::uint64_t kMaxPixelCount = (std::uint64_t{1} << 62) - 1;
// Alpha bytes from this value up count as opaque for picking.
constexpr std::uint8_t kOpaqueAlpha = 13;
constexpr std::size_t kPixelBytes = 4;

// a × b, or false when the product does not fit in 64 bits.
bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
    product = a * b;
    return true;
}

}  // namespace

Result<RuntimeAtlas> RuntimeAtlas::pack(std::span<const AtlasTile> tiles, std::span<const std::uint8_t> rgba,
                                        std::size_t size, std::size_t padding) {
    if (padding > size / 2 || tiles.empty() || size == 0 || size > kMaxPageSide) return fail("图集尺寸无效");

    // The side checks come first so that the products below only see sides
    // that already fit the page; the 64-bit checks keep the byte counts sound
    // for any side limit.
    const std::size_t band = 2 * padding;
    const std::size_t inner = size - band;
    std::uint64_t total_bytes = 0;
    for (const auto& [w, h] : tiles) {
        if (w == 0 || h == 0 || w > inner || h > inner) return fail("图块超过图集边长");
        std::uint64_t pixel_count = 0;
        if (!checked_mul(w, h, pixel_count) || pixel_count > kMaxPixelCount) return fail("图块过大");
        const std::uint64_t bytes = pixel_count * kPixelBytes;
        if (bytes > std::numeric_limits<std::uint64_t>::max() - total_bytes) return fail("图块过多");
        total_bytes += bytes;
    }
    if (total_bytes != static_cast<std::uint64_t>(rgba.size())) return fail("图块 RGBA 字节数与尺寸不符");

    std::vector<std::size_t> order(tiles.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return tiles[a].second > tiles[b].second; });

    // Shelves: x never passes size (a tile is placed only where its padded
    // width fits), and y plus the shelf height never passes size either.
    RuntimeAtlas atlas;
    atlas.rects.resize(tiles.size());
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t shelf_height = 0;
    std::size_t page_width = 0;
    for (const std::size_t i : order) {
        const auto [w, h] = tiles[i];
        if (x + band + w > size) {
            y += shelf_height;
            x = 0;
            shelf_height = h + band;
        } else {
            shelf_height = std::max(shelf_height, h + band);
        }
        if (y + h + band > size) return fail("指定尺寸放不下全部换装图块");
        AtlasRect& rect = atlas.rects[i];
        rect.x = x + padding;
        rect.y = y + padding;
        rect.width = w;
        rect.height = h;
        x += band + w;
        page_width = std::max(page_width, x);
    }
    const std::size_t page_height = y + shelf_height;

    std::uint64_t page_pixels = 0;
    if (!checked_mul(page_width, page_height, page_pixels) || page_pixels > kMaxPixelCount) return fail("图集过大");
    const std::uint64_t page_bytes = page_pixels * kPixelBytes;
    if (page_bytes > atlas.pixels.max_size()) return fail("无法分配图集");
    // The one allocation whose size the host controls: running out of memory
    // here is an answer to the request, not a fault of the process.
    try {
        atlas.pixels.assign(static_cast<std::size_t>(page_bytes), 0);
    } catch (const std::bad_alloc&) {
        return fail("无法分配图集");
    }
    atlas.width = page_width;
    atlas.height = page_height;

    const std::size_t stride = page_width * kPixelBytes;
    const std::uint8_t* tile_pixels = rgba.data();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto [w, h] = tiles[i];
        const AtlasRect& rect = atlas.rects[i];
        const std::size_t row_bytes = w * kPixelBytes;
        for (std::size_t r = rect.y - padding; r < rect.y + h + padding; ++r) {
            const std::size_t source_row = r < rect.y ? 0 : std::min(r - rect.y, h - 1);
            const std::uint8_t* source = tile_pixels + source_row * row_bytes;
            std::uint8_t* target = atlas.pixels.data() + r * stride + rect.x * kPixelBytes;
            std::memcpy(target, source, row_bytes);
            if (padding == 0) continue;
            const std::uint8_t* last = source + row_bytes - kPixelBytes;
            for (std::size_t k = 1; k <= padding; ++k) {
                std::memcpy(target - k * kPixelBytes, source, kPixelBytes);
                std::memcpy(target + row_bytes + (k - 1) * kPixelBytes, last, kPixelBytes);
            }
        }
        tile_pixels += row_bytes * h;
    }

    const float page_w = static_cast<float>(page_width);
    const float page_h = static_cast<float>(page_height);
    for (AtlasRect& rect : atlas.rects) {
        rect.uv = {static_cast<float>(rect.x) / page_w, static_cast<float>(rect.y) / page_h,
                   static_cast<float>(rect.x + rect.width) / page_w, static_cast<float>(rect.y + rect.height) / page_h};
    }
    return atlas;
}

TextureAsset RuntimeAtlas::page(std::uint32_t page_id) const {
    TextureAsset texture;
    texture.id = page_id;
    texture.name = "runtime-" + std::to_string(page_id);
    texture.width = static_cast<std::uint32_t>(width);
    texture.height = static_cast<std::uint32_t>(height);

    // Opacity flips, starting from transparent before pixel 0. A packed page
    // holds at most 16384 × 16384 pixels, so every index fits in 32 bits.
    std::vector<std::uint32_t> edges;
    bool opaque = false;
    const std::size_t pixel_count = pixels.size() / kPixelBytes;
    for (std::size_t i = 0; i < pixel_count; ++i) {
        const bool pixel_opaque = pixels[i * kPixelBytes + 3] >= kOpaqueAlpha;
        if (pixel_opaque != opaque) {
            edges.push_back(static_cast<std::uint32_t>(i));
            opaque = pixel_opaque;
        }
    }
    texture.pick_alpha_edges = std::move(edges);
    return texture;
}

}  // namespace kelmo
