// What the instance functions of the C interface hand to the instance they
// wrap: the skin list that kelmo_instance_set_skins builds and the override
// that kelmo_instance_set_slot_attachment stores or removes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handles.hpp"
#include "kelmo_ffi.h"

namespace {

// Three skins without entries are enough, since the tests look only at the indices 0 to 2 that the
// instance stores.
const char* const kThreeSkins = R"({
  "name": "skins", "animations": [],
  "bones": [{"name": "root", "length": 0, "setup": {"x": 0, "y": 0, "rotation": 0, "scale_x": 1, "scale_y": 1}}],
  "slots": [],
  "skins": [{"name": "a", "entries": []}, {"name": "b", "entries": []}, {"name": "c", "entries": []}]
})";

TEST(InstanceHandle, SetSkinsDropsNegativeEntriesAndKeepsTheOrder) {
    const std::string text = kThreeSkins;
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_NE(skeleton, nullptr);
    KelmoInstance* handle = kelmo_instance_create(skeleton);
    ASSERT_NE(handle, nullptr);
    const kelmo::SkeletonInstance& instance = *handle;

    const int32_t skins[] = {-1, 2, -5, 0};
    kelmo_instance_set_skins(handle, skeleton, skins, 4);
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{2, 0}));
    EXPECT_EQ(instance.pose.active_skin, std::optional<std::size_t>(0));

    const int32_t repeated[] = {1, 1, 2, 1, 7};
    kelmo_instance_set_skins(handle, skeleton, repeated, 5);
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(instance.pose.active_skin, std::optional<std::size_t>(2));

    kelmo_instance_set_skin(handle, skeleton, -1);
    EXPECT_TRUE(instance.pose.active_skins.empty());
    EXPECT_FALSE(instance.pose.active_skin.has_value());

    kelmo_instance_free(handle);
    kelmo_skeleton_free(skeleton);
}

TEST(InstanceHandle, SlotAttachmentWithoutANameRemovesTheOverride) {
    const std::string text = R"({
      "name": "slots", "animations": [], "skins": [],
      "bones": [{"name": "root", "length": 0, "setup": {"x": 0, "y": 0, "rotation": 0, "scale_x": 1, "scale_y": 1}}],
      "slots": [{"name": "s", "bone_index": 0, "color": [1, 1, 1, 1], "blend_mode": "Normal",
                 "attachment": {"Point": {"name": "own", "x": 0, "y": 0}}}]
    })";
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_NE(skeleton, nullptr);
    KelmoInstance* handle = kelmo_instance_create(skeleton);
    ASSERT_NE(handle, nullptr);
    using Overrides = std::map<std::size_t, std::optional<std::string>>;
    const Overrides& overrides = handle->controls.attachment_overrides;

    ASSERT_TRUE(kelmo_instance_set_slot_attachment(handle, skeleton, 0, "own"));
    EXPECT_EQ(overrides, (Overrides{{0, "own"}}));
    ASSERT_TRUE(kelmo_instance_set_slot_attachment(handle, skeleton, 0, ""));
    EXPECT_EQ(overrides, (Overrides{{0, std::nullopt}}));
    ASSERT_TRUE(kelmo_instance_set_slot_attachment(handle, skeleton, 0, nullptr));
    EXPECT_TRUE(overrides.empty());

    kelmo_instance_free(handle);
    kelmo_skeleton_free(skeleton);
}

}  // namespace
