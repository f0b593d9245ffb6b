// Render output handed to the host, the part of an instance that holds it,
// and the frame build that fills it from the pose.
//
// The records below are a wire format: hosts read the buffers as contiguous
// arrays in native byte order (little-endian on every supported platform),
// without padding. Field order, types and sizes must never change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/math.hpp"
#include "pose/pose.hpp"
#include "render/wardrobe.hpp"
#include "skeleton/model.hpp"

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
// The frame build (render.cpp)

// The frame build's own part of an instance: the buffers it hands to the
// host, the ranges each slot drew, the serial of the last build, and the
// scratch lists of the build and of picking. It is held beside the instance
// (the C interface's instance handle holds both).
struct RenderOutput {
    // Empty buffers with room for a frame of the skeleton's slots.
    explicit RenderOutput(const SkeletonData& skeleton);

    // The buffers are this output's alone.
    RenderOutput(const RenderOutput&) = delete;
    RenderOutput& operator=(const RenderOutput&) = delete;
    RenderOutput(RenderOutput&&) = default;
    RenderOutput& operator=(RenderOutput&&) = default;

    SharedBuffer<RenderVertex> vertices;
    SharedBuffer<std::uint32_t> indices;
    SharedBuffer<RenderCommand> commands;
    SharedBuffer<Color> dark_colors;        // one per command
    SharedBuffer<std::uint32_t> materials;  // one per command
    std::vector<SlotRange> slot_ranges;     // by slot index
    std::uint64_t build_serial = 0;         // 0: never built
    std::vector<RenderVertex> mesh_scratch;
    std::vector<Vec2> clip_polygon_scratch;
    std::vector<RenderVertex> clip_work_a;
    std::vector<RenderVertex> clip_work_b;
    std::vector<std::uint8_t> pick_reported;  // per slot, set while one pick_slots call runs
};

// What the host set that the frame build applies, as the instance keeps it.
struct RenderSettings {
    const std::map<std::size_t, Color>& slot_tints;              // every channel in [0, 1]
    const std::map<std::size_t, std::uint32_t>& slot_materials;  // never 0
    std::optional<std::size_t> highlighted_slot;
    float sequence_time = 0.0f;  // seconds on the clock region sequences follow: track 0's
};

// Refills the output's buffers and slot ranges from the pose: the slots in
// draw order, clipped, re-textured through the wardrobe, dimmed around the
// highlighted slot and batched. Never fails. Allocates nothing once the
// buffers and scratch lists have grown, except while clipping.
void build_render_data(const SkeletonData& skeleton, const Pose& pose, const RenderSettings& settings,
                       const Wardrobe& wardrobe, RenderOutput& output);
// build_render_data, then the first slots' ranges into `destination`,
// whose entries past the slot count are set to {0, 0}.
void build_render_with_slot_ranges(const SkeletonData& skeleton, const Pose& pose, const RenderSettings& settings,
                                   const Wardrobe& wardrobe, RenderOutput& output, std::span<SlotRange> destination);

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
