// Helpers shared by the tests of the command protocol: a small rig, one call
// of kelmo_runtime_command reduced to its text, and a fixture holding an
// instance of the rig.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace kelmo_test {

// Bones "root" and "arm"; region slots "hat" and "body" on texture 1 and a
// point slot "tip"; animation 0 "rest" (10 s, no keys), animation 1 "walk"
// (1 s, event keys "step" at 0.25 and "tick" at 0.5 with int -3, float 1.5
// and text "s") and animation 2 "jump" (0.5 s); one transform constraint
// "follow". Slot "hat" can also show its extra region "cap".
inline const char* const kCommandRig = R"({
  "name": "commands",
  "bones": [{"name": "root", "length": 0, "setup": [0, 0, 0, 1, 1]},
            {"name": "arm", "parent": 0, "length": 10, "setup": [5, 0, 0, 1, 1]}],
  "slots": [
    {"name": "hat", "bone_index": 1, "color": [1, 1, 1, 1], "dark_color": [0, 0, 0, 1], "blend_mode": "Normal",
     "attachment": {"Region": {"name": "hat", "x": 0, "y": 0, "rotation": 0, "width": 4, "height": 4,
                               "color": [1, 1, 1, 1], "texture_id": 1, "uv": [0, 0, 0.5, 0.5]}},
     "extra_attachments": [{"Region": {"name": "cap", "x": 0, "y": 0, "rotation": 0, "width": 4, "height": 4,
                                       "color": [1, 1, 1, 1], "texture_id": 1, "uv": [0, 0, 1, 1]}}]},
    {"name": "body", "bone_index": 0, "color": [1, 1, 1, 1], "dark_color": [0, 0, 0, 1], "blend_mode": "Normal",
     "attachment": {"Region": {"name": "body", "x": 0, "y": 0, "rotation": 0, "width": 4, "height": 4,
                               "color": [1, 1, 1, 1], "texture_id": 1, "uv": [0.5, 0.5, 1, 1]}}},
    {"name": "tip", "bone_index": 1, "color": [1, 1, 1, 1], "dark_color": [0, 0, 0, 1], "blend_mode": "Normal",
     "attachment": {"Point": {"name": "tip", "x": 1, "y": 0, "rotation": 0}}}
  ],
  "animations": [
    {"name": "rest", "duration": 10, "bone_tracks": []},
    {"name": "walk", "duration": 1,
     "bone_tracks": [{"bone_index": 1, "translate": [], "rotate": [[0, 0, "Linear"], [1, 90, "Linear"]], "scale": []}],
     "events": [[0.25, "step"], [0.5, "tick", -3, 1.5, "s"]]},
    {"name": "jump", "duration": 0.5, "bone_tracks": []}
  ],
  "skins": [],
  "constraints": [{"Transform": {"name": "follow", "source_bone": 0, "target_bones": [1], "translate_mix": 0,
                                 "rotate_mix": 0, "scale_mix": 0, "shear_mix": 0}}],
  "textures": [{"id": 1, "name": "main", "path": "main.png", "width": 64, "height": 64}]
})";

// The reply text of one command, or "error: " followed by the last error.
inline std::string run_command(KelmoInstance* instance, const KelmoSkeleton* skeleton, const std::string& text,
                               const std::uint8_t* pixels = nullptr, std::size_t pixels_len = 0) {
    KelmoReply* reply = kelmo_runtime_command(instance, skeleton, text.c_str(), pixels, pixels_len);
    if (reply == nullptr) return "error: " + last_error();
    std::string json = kelmo_reply_json(reply);
    kelmo_reply_free(reply);
    return json;
}

class CommandRig : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = load(kCommandRig);
        ASSERT_NE(skeleton, nullptr) << last_error();
        instance = kelmo_instance_create(skeleton);
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        kelmo_instance_free(instance);
        kelmo_skeleton_free(skeleton);
    }

    std::string run(const std::string& text, const std::vector<std::uint8_t>& pixels = {}) {
        return run_command(instance, skeleton, text, pixels.empty() ? nullptr : pixels.data(), pixels.size());
    }

    KelmoSkeleton* skeleton = nullptr;
    KelmoInstance* instance = nullptr;
};

}  // namespace kelmo_test
