// Render output handed to the host.
//
// The records below are a wire format: hosts read the buffers as contiguous
// arrays in native byte order (little-endian on every supported platform),
// without padding. Field order, types and sizes must never change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/math.hpp"

namespace kelmo {

// One vertex: world position, texture coordinates, straight colour.
struct RenderVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    friend bool operator==(const RenderVertex&, const RenderVertex&) = default;
};

// One draw batch: `index_count` indices (a multiple of 3) from `first_index`.
struct RenderCommand {
    std::uint32_t texture_id = 0;
    std::uint32_t blend_mode = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    friend bool operator==(const RenderCommand&, const RenderCommand&) = default;
};

// The indices one slot drew, addressed by slot index.
struct SlotRange {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    friend bool operator==(const SlotRange&, const SlotRange&) = default;
};

// A render buffer of an instance: a growable array held by the instance alone
// and lent to the host only as a raw pointer to its first element.
template <class T>
using SharedBuffer = std::shared_ptr<std::vector<T>>;

static_assert(std::is_standard_layout_v<RenderVertex> && std::is_trivially_copyable_v<RenderVertex>);
static_assert(sizeof(RenderVertex) == 32);
static_assert(offsetof(RenderVertex, x) == 0);
static_assert(offsetof(RenderVertex, y) == 4);
static_assert(offsetof(RenderVertex, u) == 8);
static_assert(offsetof(RenderVertex, v) == 12);
static_assert(offsetof(RenderVertex, r) == 16);
static_assert(offsetof(RenderVertex, g) == 20);
static_assert(offsetof(RenderVertex, b) == 24);
static_assert(offsetof(RenderVertex, a) == 28);

static_assert(std::is_standard_layout_v<RenderCommand> && std::is_trivially_copyable_v<RenderCommand>);
static_assert(sizeof(RenderCommand) == 16);
static_assert(offsetof(RenderCommand, texture_id) == 0);
static_assert(offsetof(RenderCommand, blend_mode) == 4);
static_assert(offsetof(RenderCommand, first_index) == 8);
static_assert(offsetof(RenderCommand, index_count) == 12);

static_assert(std::is_standard_layout_v<SlotRange> && std::is_trivially_copyable_v<SlotRange>);
static_assert(sizeof(SlotRange) == 8);
static_assert(offsetof(SlotRange, first_index) == 0);
static_assert(offsetof(SlotRange, index_count) == 4);

// ---------------------------------------------------------------------------
// The frame build (render.cpp). The build itself is
// SkeletonInstance::build_render_data and build_render_with_slot_ranges.

// Process-wide build counter: every build of every instance takes the next
// value (the first build records 1).
namespace emit_render {
extern constinit std::atomic<std::uint64_t> NEXT;
}  // namespace emit_render

// Appends one draw, or merges it into the last command when texture, blend
// mode, material and dark colour (r, g, b within 0.001) agree. A draw of no
// indices changes nothing. `dark_colors` and `materials` run parallel to
// `commands`.
void push_command(std::vector<RenderCommand>& commands, std::vector<Color>& dark_colors,
                  std::vector<std::uint32_t>& materials, std::uint32_t texture_id, std::uint32_t blend_mode,
                  Color dark_color, std::uint32_t material, std::uint32_t first_index, std::uint32_t index_count);

// The array behind one of an instance's buffers, for writing. While anyone
// else still holds the array, the instance moves to a new empty one of the
// same capacity and leaves the old one to its other holders.
template <class T>
std::vector<T>& writable_buffer(SharedBuffer<T>& buffer) {
    if (!buffer) {
        buffer = std::make_shared<std::vector<T>>();
    } else if (buffer.use_count() != 1) {
        auto fresh = std::make_shared<std::vector<T>>();
        fresh->reserve(buffer->capacity());
        buffer = std::move(fresh);
    }
    return *buffer;
}

}  // namespace kelmo
