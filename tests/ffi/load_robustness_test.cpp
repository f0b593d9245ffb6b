// Mutations of the sample skeleton through kelmo_skeleton_load_json: each
// load ends in a skeleton and an empty last error, or in null and exactly
// one message; never a crash, a leak or a hang (checked by the sanitizer
// build).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../core/robustness.hpp"
#include "kelmo_ffi.h"

namespace {

TEST(LoadRobustness, MutatedSampleSkeletons) {
    std::ifstream in(std::string(KELMO_SOURCE_DIR) + "/samples/hero.json", std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string sample = buffer.str();
    ASSERT_FALSE(sample.empty());

    kelmo::testing::Mutator m(7);
    int loaded = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::string text = m.mutate(sample);
        KelmoSkeleton* s = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (s) {
            ++loaded;
            ASSERT_EQ(kelmo_last_error(), nullptr);
            // A loaded skeleton answers every query within its counts.
            for (uint32_t b = 0; b < kelmo_skeleton_bone_count(s); ++b) {
                const int32_t parent = kelmo_skeleton_parent(s, 0, b);
                ASSERT_LT(parent, static_cast<int32_t>(kelmo_skeleton_bone_count(s)));
            }
            kelmo_skeleton_free(s);
        } else {
            const char* message = kelmo_last_error();
            ASSERT_NE(message, nullptr) << text;
            ASSERT_NE(message[0], '\0');
        }
    }
    // Some mutations keep the skeleton valid (edits inside numbers and names).
    EXPECT_GT(loaded, 0);
}

}  // namespace
