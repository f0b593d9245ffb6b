// An instance with the frame build's parts beside it, as the C interface's
// instance handle holds them, and the build and pick calls over the three,
// for the tests that draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/picking.hpp"
#include "render/render.hpp"
#include "render/wardrobe.hpp"
#include "runtime/runtime.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

struct DrawnInstance : SkeletonInstance {
    explicit DrawnInstance(const SkeletonData& skeleton) : SkeletonInstance(skeleton), render(skeleton) {}

    RenderOutput render;
    Wardrobe wardrobe;
};

inline RenderSettings render_settings(const SkeletonInstance& i) {
    return RenderSettings{i.controls.slot_tints, i.controls.slot_materials, i.controls.highlighted_slot,
                          i.playback.track0_time};
}

inline void build_render_data(const SkeletonData& skeleton, DrawnInstance& i) {
    build_render_data(skeleton, i.pose, render_settings(i), i.wardrobe, i.render);
}

inline void build_render_with_slot_ranges(const SkeletonData& skeleton, DrawnInstance& i,
                                          std::span<SlotRange> destination) {
    build_render_with_slot_ranges(skeleton, i.pose, render_settings(i), i.wardrobe, i.render, destination);
}

inline std::size_t pick_slots(const SkeletonData& skeleton, DrawnInstance& i, std::span<std::uint32_t> out, float x,
                              float y) {
    return pick_slots(skeleton, i.pose, i.wardrobe, i.render, out, x, y);
}

}  // namespace kelmo
