// The host's per-instance overrides, which the pose application, the world
// step and the frame build apply: attachment overrides, forced bone scale
// and shear, constraint mixes, slot tints and materials, the highlighted
// slot and the physics settings. The setters are methods of SkeletonInstance
// (instance_controls.cpp); the world-space bone targets they set are the
// pose's (pose/pose.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/math.hpp"
#include "constraints/physics.hpp"

namespace kelmo {

// Replacements for a bone's local scale and shear; a stored entry has at
// least one of the two.
struct BoneChannels {
    std::optional<Vec2> scale{};  // replaces scale_x, scale_y
    std::optional<Vec2> shear{};  // replaces shear_x, shear_y
    friend bool operator==(const BoneChannels&, const BoneChannels&) = default;
};

struct InstanceControls {
    std::map<std::size_t, std::optional<std::string>> attachment_overrides{};  // none: show nothing
    std::map<std::size_t, BoneChannels> bone_channels{};
    std::map<std::size_t, float> constraint_mix{};          // each in [0, 1]
    std::map<std::size_t, Color> slot_tints{};              // every channel in [0, 1]
    std::map<std::size_t, std::uint32_t> slot_materials{};  // never 0
    std::optional<std::size_t> highlighted_slot{};
    PhysicsHost physics{};
    friend bool operator==(const InstanceControls&, const InstanceControls&) = default;
};

}  // namespace kelmo
