// The host's per-instance overrides that the pose readers apply: forced bone
// scale and shear, constraint mixes and slot tints, and the world-space bone
// targets. The setters are methods of SkeletonInstance (instance_controls.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "base/math.hpp"

namespace kelmo {

// Replacements for a bone's local scale and shear; a stored entry has at
// least one of the two.
struct BoneChannels {
    std::optional<Vec2> scale{};  // replaces scale_x, scale_y
    std::optional<Vec2> shear{};  // replaces shear_x, shear_y
    friend bool operator==(const BoneChannels&, const BoneChannels&) = default;
};

// Bits of BoneTarget::mode.
inline constexpr std::uint32_t kTargetPosition = 1;
inline constexpr std::uint32_t kTargetRotation = 2;

// A bone pinned in world space after inheritance. x, y and rotation are all
// kept whatever the mode; only the bits set in `mode` (never 0) act.
struct BoneTarget {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;  // world rotation in degrees
    std::uint32_t mode = 0;
    friend bool operator==(const BoneTarget&, const BoneTarget&) = default;
};

struct InstanceControls {
    std::map<std::size_t, BoneChannels> bone_channels{};
    std::map<std::size_t, float> constraint_mix{};  // each in [0, 1]
    std::map<std::size_t, Color> slot_tints{};      // every channel in [0, 1]
    friend bool operator==(const InstanceControls&, const InstanceControls&) = default;
};

}  // namespace kelmo
