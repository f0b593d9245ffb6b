// Steady frames with path and physics constraints allocate nothing: the path
// scratch lists and the physics bodies keep what they took on earlier frames.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "../../bench/constraint_rigs.hpp"
#include "alloc_counting.hpp"
#include "json/loader.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using bench::ConstraintRig;

TEST(SteadyFrames, PathAndPhysicsConstraintsAllocateNothing) {
    for (const ConstraintRig kind : {ConstraintRig::Path, ConstraintRig::PathChain, ConstraintRig::Physics}) {
        Result<SkeletonData> loaded = from_json_str(bench::constraint_rig_text(kind, 100));
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        const SkeletonData& skeleton = loaded.value();
        SkeletonInstance instance(skeleton);
        instance.update(skeleton, 3.0f);  // grows the event list past any frame's need
        for (int frame = 0; frame < 10; ++frame) instance.update(skeleton, 1.0f / 60.0f);
        if (kind == ConstraintRig::Physics) {
            ASSERT_EQ(instance.constraint_scratch.physics_bodies.size(), 100u);
        } else {
            ASSERT_EQ(instance.constraint_scratch.path_scratch.curve_points.size(), 33u);
        }

        const BonePose before = instance.pose.local_pose[50];
        alloc_counting::begin();
        for (int frame = 0; frame < 300; ++frame) instance.update(skeleton, 1.0f / 60.0f);
        const std::size_t count = alloc_counting::end();
        EXPECT_EQ(count, 0u) << static_cast<int>(kind);
        EXPECT_NE(instance.pose.local_pose[50], before) << static_cast<int>(kind);  // the constraint did work
    }
}

}  // namespace
}  // namespace kelmo
