// The render family of the C interface: the frame build, its buffers and the
// highlight.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/math.hpp"
#include "handles.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo::SkeletonData;
using kelmo::SkeletonInstance;

// The host reads the engine's records through the public structs.
static_assert(sizeof(KelmoRenderVertex) == sizeof(kelmo::RenderVertex) &&
              alignof(KelmoRenderVertex) == alignof(kelmo::RenderVertex));
// Equal size and alignment would still let two fields trade places, so the offsets are compared as
// well. buffer_of reinterprets the engine's arrays without copying, and a layout change on one
// side only has to stop the build here instead of giving the host scrambled vertices.
static_assert(offsetof(KelmoRenderVertex, x) == offsetof(kelmo::RenderVertex, x) &&
              offsetof(KelmoRenderVertex, u) == offsetof(kelmo::RenderVertex, u) &&
              offsetof(KelmoRenderVertex, r) == offsetof(kelmo::RenderVertex, r) &&
              offsetof(KelmoRenderVertex, a) == offsetof(kelmo::RenderVertex, a));
static_assert(sizeof(KelmoRenderCommand) == sizeof(kelmo::RenderCommand) &&
              alignof(KelmoRenderCommand) == alignof(kelmo::RenderCommand));
// The same guard for the commands, which buffer_of also hands out by a plain cast.
static_assert(offsetof(KelmoRenderCommand, texture_id) == offsetof(kelmo::RenderCommand, texture_id) &&
              offsetof(KelmoRenderCommand, index_count) == offsetof(kelmo::RenderCommand, index_count));
// Slot ranges arrive as uint32_t pairs.
static_assert(sizeof(kelmo::SlotRange) == 2 * sizeof(uint32_t) && alignof(kelmo::SlotRange) == alignof(uint32_t));

// One of the instance's render buffers as the host's records, its count in
// `count`; null and a count of 0 for a null instance or an unset buffer.
template <class Out, class T>
const Out* buffer_of(const KelmoInstance* instance, kelmo::SharedBuffer<T> kelmo::RenderOutput::*buffer,
                     uint32_t* count) {
    const std::vector<T>* items = instance ? (instance->render.*buffer).get() : nullptr;
    if (count) *count = items ? kelmo::low32(items->size()) : 0;
    return items ? reinterpret_cast<const Out*>(items->data()) : nullptr;
}

// What the host set on the instance that the frame build applies.
kelmo::RenderSettings render_settings(const SkeletonInstance& i) {
    return kelmo::RenderSettings{i.controls.slot_tints, i.controls.slot_materials, i.controls.highlighted_slot,
                                 i.playback.track0_time};
}

}  // namespace

extern "C" {

KELMO_API void kelmo_instance_build_render(KelmoInstance* instance, const KelmoSkeleton* skeleton) {
    kelmo_ffi::run(
        [](KelmoInstance& i, const SkeletonData& s) {
            kelmo::build_render_data(s, i.pose, render_settings(i), i.wardrobe, i.render);
        },
        instance, skeleton);
}

KELMO_API void kelmo_instance_render_slot_ranges(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                 uint32_t* ranges, uint32_t n) {
    kelmo_ffi::run(
        [&](KelmoInstance& i, const SkeletonData& s) {
            if (ranges == nullptr) return;
            kelmo::build_render_with_slot_ranges(s, i.pose, render_settings(i), i.wardrobe, i.render,
                                                 std::span(reinterpret_cast<kelmo::SlotRange*>(ranges), n));
        },
        instance, skeleton);
}

KELMO_API const KelmoRenderVertex* kelmo_instance_vertices(const KelmoInstance* instance, uint32_t* count) {
    return kelmo_ffi::guard(nullptr, [&] {
        return buffer_of<KelmoRenderVertex>(instance, &kelmo::RenderOutput::vertices, count);
    });
}

KELMO_API const uint32_t* kelmo_instance_indices(const KelmoInstance* instance, uint32_t* count) {
    return kelmo_ffi::guard(nullptr, [&] {
        return buffer_of<uint32_t>(instance, &kelmo::RenderOutput::indices, count);
    });
}

KELMO_API const KelmoRenderCommand* kelmo_instance_commands(const KelmoInstance* instance, uint32_t* count) {
    return kelmo_ffi::guard(nullptr, [&] {
        return buffer_of<KelmoRenderCommand>(instance, &kelmo::RenderOutput::commands, count);
    });
}

KELMO_API bool kelmo_instance_command_dark_color(const KelmoInstance* instance, uint32_t command, float* r, float* g,
                                                 float* b) {
    return kelmo_ffi::call(
        false,
        [&](const KelmoInstance& i) {
            const kelmo::RenderOutput& out = i.render;
            // The parallel lists always have one entry per command; both
            // bounds are checked all the same.
            if (!out.commands || !out.dark_colors || command >= out.commands->size() ||
                command >= out.dark_colors->size()) {
                return false;
            }
            const kelmo::Color& dark = (*out.dark_colors)[command];
            if (r) *r = dark.r;
            if (g) *g = dark.g;
            if (b) *b = dark.b;
            return true;
        },
        instance);
}

KELMO_API uint32_t kelmo_instance_command_material(const KelmoInstance* instance, uint32_t command) {
    return kelmo_ffi::call(
        0,
        [&](const KelmoInstance& i) -> uint32_t {
            const kelmo::RenderOutput& out = i.render;
            if (!out.commands || !out.materials || command >= out.commands->size() ||
                command >= out.materials->size()) {
                return 0;
            }
            return (*out.materials)[command];
        },
        instance);
}

KELMO_API bool kelmo_instance_highlight_slot(KelmoInstance* instance, int32_t slot) {
    return kelmo_ffi::call(
        false,
        [&](SkeletonInstance& i) {
            if (slot < -1) return false;
            if (slot == -1) {
                i.controls.highlighted_slot.reset();
                return true;
            }
            if (static_cast<std::size_t>(slot) >= i.pose.slot_states.size()) return false;
            i.controls.highlighted_slot = static_cast<std::size_t>(slot);
            return true;
        },
        instance);
}

}  // extern "C"
