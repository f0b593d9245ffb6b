// The world-space queries and slot picking of the C interface: point
// attachments, bounding-box polygons and hit tests, and the slots under a
// point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::last_error;
using kelmo_test::load;

// Checks what the C interface answers about positions in the world. The fixture loads one rig and
// creates one instance, and the tests query that setup pose without any update. Points and
// bounding boxes are answered from the pose alone, while picking works on the last render build
// and finds nothing before one exists. Output variables are filled with marker values beforehand,
// so an unwanted write shows up as a lost marker.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bone 0 at (5, 5) stretches x by 2 and shears y by -45°; bone 1 is the
// identity. Slot 0: a point at (1, 0) turned 90°; slot 1: the unit square as
// a bounding box; slots 2 and 3: the square (0, 0) to (4, 4) as regions, the
// upper one on a 2 × 1 texture whose left texel is transparent.
const char* const kRig = R"({
  "name": "queries",
  "bones": [
    {"name": "gun", "length": 0, "setup": {"x": 5, "y": 5, "rotation": 0, "scale_x": 2, "scale_y": 1, "shear_y": -45}},
    {"name": "flat", "length": 0, "setup": {"x": 0, "y": 0, "rotation": 0, "scale_x": 1, "scale_y": 1}}
  ],
  "slots": [
    {"name": "muzzle", "bone_index": 0, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"Point": {"name": "muzzle", "x": 1, "y": 0, "rotation": 90}}},
    {"name": "hitbox", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"BoundingBox": {"name": "hitbox", "polygon": [[0, 0], [1, 0], [1, 1], [0, 1]]}}},
    {"name": "back", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"Region": {"name": "back", "x": 2, "y": 2, "rotation": 0, "width": 4, "height": 4,
                               "color": [1, 1, 1, 1], "texture_id": 1, "uv": [0, 0, 1, 1]}}},
    {"name": "front", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"Region": {"name": "front", "x": 2, "y": 2, "rotation": 0, "width": 4, "height": 4,
                               "color": [1, 1, 1, 1], "texture_id": 2, "uv": [0, 0, 1, 1]}}}
  ],
  "animations": [],
  "skins": [],
  "textures": [
    {"pick_alpha_edges": null, "id": 1, "name": "plain", "path": "plain.png", "width": 4, "height": 4},
    {"pick_alpha_edges": [1], "id": 2, "name": "half", "path": "half.png", "width": 2, "height": 1}
  ]
})";

// gtest constructs a new fixture for each test, so a render build made by one test cannot leak
// into another.
class QueryApi : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = load(kRig);
        ASSERT_NE(skeleton, nullptr) << last_error();
        instance = kelmo_instance_create(skeleton);
        ASSERT_NE(instance, nullptr) << last_error();
    }
    void TearDown() override {
        // The instance was created from the skeleton, so it goes first.
        kelmo_instance_free(instance);
        kelmo_skeleton_free(skeleton);
    }

    // Null until SetUp fills them: gtest runs TearDown even after a failed ASSERT in SetUp, and
    // the free calls would otherwise read indeterminate pointers.
    KelmoSkeleton* skeleton = nullptr;
    KelmoInstance* instance = nullptr;
};

// The bone maps its x axis to (2, 0) and its y axis, sheared from 90° to 45°, to about (0.707,
// 0.707). The point at (1, 0) therefore lands on (5 + 2, 5), and its 90° direction follows the y
// axis to 45°.
TEST_F(QueryApi, PointUnderAScaledAndShearedBone) {
    float x = 0, y = 0, rotation = 0;
    ASSERT_TRUE(kelmo_instance_point_world(instance, skeleton, 0, &x, &y, &rotation));
    EXPECT_FLOAT_EQ(x, 7.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    EXPECT_NEAR(rotation, 45.0f, 1e-4f);  // the sheared direction, not 0° + 90°
    // Each output is optional; with all three null the call still reports that the point is shown.
    EXPECT_TRUE(kelmo_instance_point_world(instance, skeleton, 0, nullptr, nullptr, nullptr));
}

TEST_F(QueryApi, PointNotShownWritesNothing) {
    // The rig has slots 0 to 3, so 4 is the first index past the end.
    for (const uint32_t slot : {1u, 2u, 4u}) {  // a box, a region, no slot
        float x = -1, y = -1, rotation = -1;
        EXPECT_FALSE(kelmo_instance_point_world(instance, skeleton, slot, &x, &y, &rotation)) << slot;
        EXPECT_EQ((std::array<float, 3>{x, y, rotation}), (std::array<float, 3>{-1, -1, -1})) << slot;
    }
    float x = -1;
    EXPECT_FALSE(kelmo_instance_point_world(nullptr, skeleton, 0, &x, nullptr, nullptr));
    EXPECT_FALSE(kelmo_instance_point_world(instance, nullptr, 0, &x, nullptr, nullptr));
    EXPECT_EQ(x, -1);
}

TEST_F(QueryApi, BoundingBoxVerticesCountBeforeWriting) {
    // Capacities here count vertices, not floats: ten floats hold five vertices, one more than the
    // box has.
    std::array<float, 10> xy;
    xy.fill(-1);
    EXPECT_EQ(kelmo_instance_bounding_box_vertices(instance, skeleton, 1, nullptr, 100), 4u);
    // Three vertices are too few for four corners, so the call writes nothing at all rather than a
    // partial polygon, yet still returns the count a caller needs to size its buffer.
    EXPECT_EQ(kelmo_instance_bounding_box_vertices(instance, skeleton, 1, xy.data(), 3), 4u);
    EXPECT_EQ(xy, (std::array<float, 10>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));

    // With enough room the four corners fill eight floats, and the last two keep their -1.
    EXPECT_EQ(kelmo_instance_bounding_box_vertices(instance, skeleton, 1, xy.data(), 5), 4u);
    // cos 90° in single precision leaves a trace of -4.4e-8 in the bone's b.
    const std::array<float, 10> expected{0, 0, 1, 0, 1, 1, 0, 1, -1, -1};
    for (std::size_t k = 0; k < xy.size(); ++k) EXPECT_NEAR(xy[k], expected[k], 1e-6f) << k;

    for (const uint32_t slot : {0u, 2u, 4u}) {
        EXPECT_EQ(kelmo_instance_bounding_box_vertices(instance, skeleton, slot, xy.data(), 5), 0u) << slot;
    }
    EXPECT_EQ(kelmo_instance_bounding_box_vertices(nullptr, skeleton, 1, xy.data(), 5), 0u);
    EXPECT_EQ(kelmo_instance_bounding_box_vertices(instance, nullptr, 1, xy.data(), 5), 0u);
}

// For this square the left edge counts as inside and the right edge as outside. Slot 0 is asked at
// (7, 5), exactly where its point lies, and still misses because only a bounding box can be hit.
TEST_F(QueryApi, BoundingBoxHitTest) {
    struct Case {
        uint32_t slot;
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        {1, 0.5f, 0.5f, true}, {1, 1.5f, 0.5f, false}, {1, 0.0f, 0.5f, true},  // left edge in
        {1, 1.0f, 0.5f, false},                                                 // right edge out
        {1, kNaN, 0.5f, false}, {2, 0.5f, 0.5f, false},                         // a region is no box
        {0, 7.0f, 5.0f, false}, {9, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelmo_instance_bounding_box_hit_test(instance, skeleton, c.slot, c.x, c.y), c.inside)
            << c.slot << " (" << c.x << ", " << c.y << ")";
    }
    EXPECT_FALSE(kelmo_instance_bounding_box_hit_test(nullptr, skeleton, 1, 0.5f, 0.5f));
    EXPECT_FALSE(kelmo_instance_bounding_box_hit_test(instance, nullptr, 1, 0.5f, 0.5f));
}

TEST_F(QueryApi, PickSlotsTopmostFirstThroughTransparentTexels) {
    std::array<uint32_t, 4> out;
    out.fill(99);
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 4, 3.0f, 1.0f), 0u);  // nothing built yet
    kelmo_instance_build_render(instance, skeleton);

    // At (3, 1) both squares are hit at u = 3 / 4, the opaque right texel of the upper one. The
    // result lists slot 3 before slot 2, and the unused entries keep their 99.
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 4, 3.0f, 1.0f), 2u);
    EXPECT_EQ(out, (std::array<uint32_t, 4>{3, 2, 99, 99}));
    out.fill(99);
    // At u = 1 / 4 the upper region is transparent, so the pick falls through to slot 2.
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 4, 1.0f, 1.0f), 1u);  // u 0.25: clear
    EXPECT_EQ(out[0], 2u);

    out.fill(99);
    // The return value is the full number of hits, not the number written: with room for one, only
    // the topmost slot is stored but 2 is returned. A null buffer or zero capacity just counts.
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 1, 3.0f, 1.0f), 2u);
    EXPECT_EQ(out, (std::array<uint32_t, 4>{3, 99, 99, 99}));
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, nullptr, 4, 3.0f, 1.0f), 2u);
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 0, 3.0f, 1.0f), 2u);
    EXPECT_EQ(out, (std::array<uint32_t, 4>{3, 99, 99, 99}));

    // Non-finite coordinates and null handles give zero hits and leave the buffer as it was.
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 4, kNaN, 1.0f), 0u);
    EXPECT_EQ(kelmo_instance_pick_slots(instance, skeleton, out.data(), 4, 1.0f, INFINITY), 0u);
    EXPECT_EQ(kelmo_instance_pick_slots(nullptr, skeleton, out.data(), 4, 3.0f, 1.0f), 0u);
    EXPECT_EQ(kelmo_instance_pick_slots(instance, nullptr, out.data(), 4, 3.0f, 1.0f), 0u);
    EXPECT_EQ(out, (std::array<uint32_t, 4>{3, 99, 99, 99}));
    // None of the calls above, refused ones included, records an error message.
    EXPECT_EQ(last_error(), "<none>");
}

}  // namespace
