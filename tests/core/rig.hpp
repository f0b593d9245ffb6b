// Builders of small test rigs shared by the engine's tests: poses, bones,
// slots, regions, the IK and transform constraints, and compilation.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/compiler.hpp"
#include "skeleton/model.hpp"

namespace kelmo::test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

inline BonePose pose(float x, float y, float rotation = 0, float scale_x = 1, float scale_y = 1, float shear_x = 0,
                     float shear_y = 0) {
    return BonePose{x, y, rotation, scale_x, scale_y, shear_x, shear_y};
}

inline BoneData bone(std::string name, std::optional<std::size_t> parent, BonePose setup = {}, float length = 0,
                     InheritMode inherit = InheritMode::Normal) {
    BoneData b;
    b.name = std::move(name);
    b.parent = parent;
    b.length = length;
    b.inherit = inherit;
    b.setup = setup;
    return b;
}

// A bone named "b", for rigs that only care about the hierarchy.
inline BoneData bone(std::optional<std::size_t> parent, BonePose setup, InheritMode inherit = InheritMode::Normal) {
    return bone("b", parent, setup, 0, inherit);
}

// A white slot showing `attachment`.
inline SlotData slot(std::string name, std::size_t bone_index, std::optional<Attachment> attachment) {
    SlotData s;
    s.name = std::move(name);
    s.bone_index = bone_index;
    s.color = kWhite;
    s.attachment = std::move(attachment);
    return s;
}

// A 1 × 1 region.
inline Attachment region(const char* name) { return RegionAttachment{.name = name, .width = 1.0f, .height = 1.0f}; }

inline IkConstraint ik(std::vector<std::size_t> bones, std::size_t target, float mix = 1, bool bend_positive = true) {
    IkConstraint c;
    c.name = "ik";
    c.bones = std::move(bones);
    c.target_bone = target;
    c.mix = mix;
    c.bend_positive = bend_positive;
    return c;
}

inline TransformConstraint transform(std::size_t source, std::vector<std::size_t> targets,
                                     std::string name = "transform") {
    TransformConstraint t;
    t.name = std::move(name);
    t.source_bone = source;
    t.target_bones = std::move(targets);
    return t;
}

// One constraint of each kind the pass solves, in the order IK, transform,
// path, physics, all acting on bone `bone`: IK toward `target` (mix 0.5,
// softness 2, stretching), a transform from `target` (mixes rotate 0.1,
// translate 0.2, scale 0.3, shear 0.4), a path on slot `path_slot`
// (position 1, spacing 2, mixes position 0.6 and rotate 0.7) and physics
// (inertia 0.5, strength 100, damping 0.8, gravity 3, wind 1 at 30°, mass 2,
// mix 1). Tests change the values they look at.
inline std::vector<Constraint> one_of_each_kind(std::size_t bone, std::size_t target, std::size_t path_slot) {
    IkConstraint ik{.name = "ik", .bones = {bone}, .target_bone = target, .mix = 0.5f};
    ik.bend_positive = true;
    ik.softness = 2.0f;
    ik.stretch = true;
    TransformConstraint transform{.name = "transform", .source_bone = target, .target_bones = {bone}};
    transform.translate_mix = 0.2f;
    transform.rotate_mix = 0.1f;
    transform.scale_mix = 0.3f;
    transform.shear_mix = 0.4f;
    PathConstraint path{.name = "path", .path_slot = path_slot, .bones = {bone}};
    path.position = 1.0f;
    path.spacing = 2.0f;
    path.mix_position = 0.6f;
    path.mix_rotate = 0.7f;
    PhysicsConstraint physics{.name = "physics", .bone_index = bone};
    physics.inertia = 0.5f;
    physics.strength = 100.0f;
    physics.damping = 0.8f;
    physics.gravity = 3.0f;
    physics.wind = 1.0f;
    physics.wind_angle = 30.0f;
    physics.mass = 2.0f;
    physics.mix = 1.0f;
    return {ik, transform, path, physics};
}

// The skeleton compiled; a failure fails the test.
inline SkeletonData compiled(SkeletonData s) {
    const Status status = compile_skeleton(s);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error());
    return s;
}

inline SkeletonData compiled(std::vector<BoneData> bones, std::vector<Constraint> constraints,
                             std::vector<Skin> skins = {}, std::vector<Animation> animations = {}) {
    SkeletonData s;
    s.name = "rig";
    s.bones = std::move(bones);
    s.constraints = std::move(constraints);
    s.skins = std::move(skins);
    s.animations = std::move(animations);
    return compiled(std::move(s));
}

}  // namespace kelmo::test
