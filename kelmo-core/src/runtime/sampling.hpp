// Sampling one animation into a pose, and the sampling cursors that let a
// forward-playing animation find each key segment without a search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/math.hpp"
#include "pose/pose.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Samples one animation at `time` (its own clock, used as given) and mixes
// it into the given state lists at `weight` in [0, 1]. Targets past the end of
// their list are skipped; the draw order is replaced only by a key naming
// every slot. Fires no events.
void apply_single_anim(const SkeletonData& skeleton, const Animation& animation,
                       std::span<const std::size_t> active_skins, std::span<BonePose> local_pose, float time,
                       float weight, std::span<SlotState> slot_states, std::span<std::vector<Vec2>> deform_offsets,
                       std::span<std::optional<IkState>> ik_states,
                       std::span<std::optional<TransformState>> transform_states, std::span<PathState> path_states,
                       std::span<std::optional<PhysicsState>> physics_states, std::vector<std::size_t>& draw_order,
                       std::span<std::uint32_t> key_cursors = {});

// The sampling cursors (curve.hpp) of one animation's interpolated key lists,
// one block for apply_single_anim: four per bone track (translate, rotate,
// scale, shear), two per slot track (color, dark color), one per deform,
// IK, transform and physics track, three per path track (position,
// spacing, mix), in that order. An empty or ill-fitting block means no
// cursors.
std::size_t key_cursor_count(const Animation& animation);
// Appends the animation's block, each cursor as initial_cursor gives it.
void append_key_cursors(const Animation& animation, bool sorted, std::vector<std::uint32_t>& out);

}  // namespace kelmo
