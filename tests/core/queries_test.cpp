// World-space attachment queries: point attachments, bounding-box polygons
// and the even-odd hit test.
#include "pose/queries.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "rig.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using test::kInf;
using test::kNaN;

PointAttachment point(float x, float y, float rotation) {
    PointAttachment p;
    p.name = "muzzle";
    p.x = x;
    p.y = y;
    p.rotation = rotation;
    return p;
}

BoundingBoxAttachment box(std::vector<Vec2> polygon) {
    BoundingBoxAttachment b;
    b.name = "box";
    b.polygon.assign(polygon.begin(), polygon.end());
    return b;
}

const std::vector<Vec2> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// One bone, one slot per attachment, in order.
SkeletonData rig(std::vector<Attachment> attachments) {
    SkeletonData s;
    s.name = "queries";
    s.bones.push_back(test::bone("root", std::nullopt));
    s.update_order = {0};
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        s.slots.push_back(test::slot("slot" + std::to_string(i), 0, std::move(attachments[i])));
    }
    return s;
}

TEST(PointWorld, TurnedBoneCarriesPositionAndAngle) {
    const SkeletonData skeleton = rig({point(10.0f, 0.0f, 0.0f)});
    SkeletonInstance instance(skeleton);
    instance.pose.world_transforms[0] = WorldTransform{0.0f, -1.0f, 1.0f, 0.0f, 5.0f, 5.0f};  // 90° turn at (5, 5)
    const std::optional<PointSample> sample = evaluate_point_world(instance.pose, skeleton, 0);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->x, 5.0f);
    EXPECT_EQ(sample->y, 15.0f);
    EXPECT_FLOAT_EQ(sample->rotation, 90.0f);
}

TEST(PointWorld, ScaleAndShearBendTheAngle) {
    // x axis stretched by 2, y axis sheared towards x: the point's own 90°
    // direction (0, 1) becomes (1, 1), 45° in the world, not 90°.
    const SkeletonData skeleton = rig({point(1.0f, 1.0f, 90.0f)});
    SkeletonInstance instance(skeleton);
    instance.pose.world_transforms[0] = WorldTransform{2.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    const std::optional<PointSample> sample = evaluate_point_world(instance.pose, skeleton, 0);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->x, 3.0f);
    EXPECT_EQ(sample->y, 1.0f);
    EXPECT_NEAR(sample->rotation, 45.0f, 1e-5f);
}

TEST(AttachmentQueries, NoAnswerWithoutTheRightAttachment) {
    // slot 0 a region, slot 1 a point and slot 2 a box on an inactive bone,
    // slot 3 out of range.
    const SkeletonData skeleton = rig({test::region("region"), point(0, 0, 0), box(kUnitSquare)});
    SkeletonInstance instance(skeleton);
    for (const std::size_t slot : {std::size_t{0}, std::size_t{3}}) {
        EXPECT_FALSE(evaluate_point_world(instance.pose, skeleton, slot)) << slot;
        EXPECT_FALSE(evaluate_bounding_box_world(instance.pose, skeleton, slot)) << slot;
        EXPECT_FALSE(hit_test_bounding_box(instance.pose, skeleton, slot, 0.5f, 0.5f)) << slot;
    }
    EXPECT_FALSE(evaluate_bounding_box_world(instance.pose, skeleton, 1));  // a point is no box
    EXPECT_FALSE(evaluate_point_world(instance.pose, skeleton, 2));         // nor a box a point
    ASSERT_TRUE(evaluate_point_world(instance.pose, skeleton, 1));
    ASSERT_TRUE(hit_test_bounding_box(instance.pose, skeleton, 2, 0.5f, 0.5f));

    instance.pose.bone_active = {0};
    EXPECT_FALSE(evaluate_point_world(instance.pose, skeleton, 1));
    EXPECT_FALSE(evaluate_bounding_box_world(instance.pose, skeleton, 2));
    EXPECT_FALSE(hit_test_bounding_box(instance.pose, skeleton, 2, 0.5f, 0.5f));
}

TEST(BoundingBoxWorld, PolygonInWorldSpaceWithDeformOffsets) {
    const SkeletonData skeleton = rig({box(kUnitSquare)});
    SkeletonInstance instance(skeleton);
    instance.pose.world_transforms[0] = WorldTransform{2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 0.0f};
    EXPECT_EQ(evaluate_bounding_box_world(instance.pose, skeleton, 0),
              (std::vector<Vec2>{{10, 0}, {12, 0}, {12, 2}, {10, 2}}));

    // The offsets are in the bone's space and move the points before the test.
    instance.pose.deform_offsets[0] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};
    EXPECT_EQ(evaluate_bounding_box_world(instance.pose, skeleton, 0),
              (std::vector<Vec2>{{12, 0}, {14, 0}, {14, 2}, {12, 2}}));
    EXPECT_FALSE(hit_test_bounding_box(instance.pose, skeleton, 0, 11.0f, 1.0f));
    EXPECT_TRUE(hit_test_bounding_box(instance.pose, skeleton, 0, 13.0f, 1.0f));
}

TEST(BoundingBoxHitTest, EvenOddRuleWithStrictComparisons) {
    // An arrow-shaped concave polygon checks the rule beyond convex boxes:
    // its notch at (1, 1) between (0, 0) and (0, 2) lies outside.
    const SkeletonData skeleton =
        rig({box(kUnitSquare), box({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}})});
    SkeletonInstance instance(skeleton);
    struct Case {
        std::size_t slot;
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        {0, 0.5f, 0.5f, true},
        {0, 1.5f, 0.5f, false},
        {0, 0.0f, 0.5f, true},   // on the left edge
        {0, 1.0f, 0.5f, false},  // on the right edge
        {0, 0.5f, 0.0f, true},   // on the bottom edge
        {0, 0.5f, 1.0f, false},  // on the top edge
        {0, kNaN, 0.5f, false},
        {0, 0.5f, kNaN, false},
        {0, -kInf, 0.5f, false},  // left of both side edges: crosses two
        {0, kInf, 0.5f, false},
        {1, 1.5f, 1.0f, true},
        {1, 0.5f, 1.0f, false},  // in the notch
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hit_test_bounding_box(instance.pose, skeleton, c.slot, c.x, c.y), c.inside)
            << c.slot << " (" << c.x << ", " << c.y << ")";
    }
}

TEST(BoundingBoxHitTest, FewerThanThreePointsNeverHit) {
    const SkeletonData skeleton = rig({box({{0, 0}, {1, 1}}), box({})});
    SkeletonInstance instance(skeleton);
    EXPECT_FALSE(hit_test_bounding_box(instance.pose, skeleton, 0, 0.5f, 0.5f));
    EXPECT_FALSE(hit_test_bounding_box(instance.pose, skeleton, 0, 0.0f, 0.0f));
    EXPECT_EQ(evaluate_bounding_box_world(instance.pose, skeleton, 1), std::vector<Vec2>{});
    EXPECT_FALSE(hit_test_bounding_box(instance.pose, skeleton, 1, 0.0f, 0.0f));
}

}  // namespace
}  // namespace kelmo
