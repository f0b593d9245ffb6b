#include "render/picking.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "base/math.hpp"
#include "render/render.hpp"

namespace kelmo {
namespace {

constexpr float kBarycentricTolerance = 1e-5f;
constexpr float kMinWeightSum = 1e-6f;

// std::fmin and std::fmax: a NaN argument is passed over. Written out so
// that they compile to a few instructions instead of library calls.
float min_of(float a, float b) { return (b < a || a != a) ? b : a; }
float max_of(float a, float b) { return (b > a || a != a) ? b : a; }

// Zero or subnormal: every exponent bit clear. Such a triangle has no area
// worth dividing by.
bool vanishing(float d) { return (std::bit_cast<std::uint32_t>(d) & 0x7F800000u) == 0; }

// The texture a draw used: the wardrobe's atlas page of that id, else the
// first skeleton texture of that id.
const TextureAsset* texture_of(const SkeletonData& skeleton, const Wardrobe& wardrobe, std::uint32_t id) {
    if (const auto page = wardrobe.pages.find(id); page != wardrobe.pages.end()) {
        return &page->second;
    }
    for (const TextureAsset& texture : skeleton.textures) {
        if (texture.id == id) return &texture;
    }
    return nullptr;
}

// The command that drew the slot's first index: the last one starting at or
// before it (commands run in increasing first_index order).
const RenderCommand* command_at(std::span<const RenderCommand> commands, std::uint32_t first_index) {
    const auto after = std::upper_bound(commands.begin(), commands.end(), first_index,
                                        [](std::uint32_t i, const RenderCommand& c) { return i < c.first_index; });
    return after == commands.begin() ? nullptr : &*(after - 1);
}

// A texel index is opaque when an odd number of edges lie at or below it.
bool opaque_at(std::span<const std::uint32_t> edges, std::uint32_t pixel) {
    const auto count = std::upper_bound(edges.begin(), edges.end(), pixel) - edges.begin();
    return (count & 1) != 0;
}

// The texel of [0, 1] coordinate t on an axis of `size` texels.
std::uint32_t texel(float t, std::uint32_t size) {
    const std::uint32_t n = saturating_u32(clamp_unit(t) * static_cast<float>(size));
    return std::min(n, size - 1);
}

// What one of the instance's render buffers holds; nothing before the first
// build made it.
template <class T>
std::span<const T> contents(const SharedBuffer<T>& buffer) {
    return buffer ? std::span<const T>(*buffer) : std::span<const T>();
}

// Whether (x, y) lies over the triangle and, where the texture carries alpha
// edges, over an opaque texel of it.
bool triangle_hit(const std::array<const RenderVertex*, 3>& t, float x, float y, const TextureAsset* texture) {
    const RenderVertex& p0 = *t[0];
    const RenderVertex& p1 = *t[1];
    const RenderVertex& p2 = *t[2];
    // A NaN coordinate is passed over by the minimum and the maximum.
    if (min_of(min_of(p0.x, p1.x), p2.x) > x || x > max_of(max_of(p0.x, p1.x), p2.x)) return false;
    if (min_of(min_of(p0.y, p1.y), p2.y) > y || y > max_of(max_of(p0.y, p1.y), p2.y)) return false;

    const float d = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    if (vanishing(d)) return false;
    const float inv = 1.0f / d;
    // A NaN weight fails the comparisons and counts as outside.
    const float b2 = ((p1.x - p0.x) * (y - p0.y) - (p1.y - p0.y) * (x - p0.x)) * inv;
    if (!(b2 >= -kBarycentricTolerance)) return false;
    const float b1 = ((x - p0.x) * (p2.y - p0.y) - (y - p0.y) * (p2.x - p0.x)) * inv;
    if (!(b1 >= -kBarycentricTolerance)) return false;
    const float b0 = 1.0f - b1 - b2;
    if (!(b0 >= -kBarycentricTolerance)) return false;

    if (texture == nullptr || !texture->pick_alpha_edges) return true;
    const std::array<float, 3> b{std::max(b0, 0.0f), std::max(b1, 0.0f), std::max(b2, 0.0f)};
    const float sum = std::max(b[0] + b[1] + b[2], kMinWeightSum);
    std::array<float, 3> w{};
    for (std::size_t k = 0; k < 3; ++k) w[k] = std::min(1.0f, b[k] / sum);
    const float u = w[0] * p0.u + w[1] * p1.u + w[2] * p2.u;
    const float v = w[0] * p0.v + w[1] * p1.v + w[2] * p2.v;
    const std::uint32_t column = texel(u, texture->width);
    const std::uint32_t row = texel(v, texture->height);
    return opaque_at(*texture->pick_alpha_edges, row * texture->width + column);
}

}  // namespace

std::size_t pick_slots(const SkeletonData& skeleton, const Pose& pose, const Wardrobe& wardrobe, RenderOutput& output,
                       std::span<std::uint32_t> out, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;

    const std::vector<SlotRange>& ranges = output.slot_ranges;
    const std::span<const RenderVertex> vertices = contents(output.vertices);
    const std::span<const std::uint32_t> indices = contents(output.indices);
    const std::span<const RenderCommand> commands = contents(output.commands);

    // The draw order may list a slot twice; it is reported once.
    std::vector<std::uint8_t>& reported = output.pick_reported;
    reported.assign(ranges.size(), 0);

    std::size_t hits = 0;
    for (auto entry = pose.draw_order.rbegin(); entry != pose.draw_order.rend(); ++entry) {
        const std::size_t s = *entry;
        if (s >= ranges.size() || ranges[s].index_count == 0 || reported[s] != 0) continue;
        const SlotRange range = ranges[s];
        const RenderCommand* command = command_at(commands, range.first_index);
        const TextureAsset* texture = command ? texture_of(skeleton, wardrobe, command->texture_id) : nullptr;

        // Whole triangles only, and only those the buffers hold.
        const std::size_t first = range.first_index;
        const std::size_t end = std::min(first + (range.index_count - range.index_count % 3), indices.size());
        bool hit = false;
        for (std::size_t k = first; !hit && k + 3 <= end; k += 3) {
            const std::uint32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
            if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
            hit = triangle_hit({&vertices[i0], &vertices[i1], &vertices[i2]}, x, y, texture);
        }
        if (!hit) continue;
        reported[s] = 1;
        if (hits < out.size()) out[hits] = static_cast<std::uint32_t>(s);
        ++hits;
    }
    return hits;
}

}  // namespace kelmo
