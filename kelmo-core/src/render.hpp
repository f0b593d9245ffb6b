// Render output handed to the host.
//
// The records below are a wire format: hosts read the buffers as contiguous
// arrays in native byte order (little-endian on every supported platform),
// without padding. Field order, types and sizes must never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

}  // namespace kelmo
