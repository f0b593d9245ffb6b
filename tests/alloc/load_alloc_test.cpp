// Allocations of a skeleton load: lists are read into reused buffers and
// stored at their exact size, key lists in a few shared blocks, and key
// lists already in time order are not sorted, so a load allocates once per
// kept list other than a key list, whatever the number of keys.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "../../bench/generated_skeleton.hpp"
#include "alloc_counting.hpp"
#include "json/loader.hpp"

namespace kelmo {
namespace {

std::size_t key_lists(const SkeletonData& s) {
    std::size_t lists = 0;
    const auto count = [&lists](const auto& list) { lists += list.empty() ? 0 : 1; };
    for (const Animation& animation : s.animations) {
        for (const BoneTrack& track : animation.bone_tracks) {
            count(track.translate);
            count(track.rotate);
            count(track.scale);
            count(track.shear);
        }
    }
    return lists;
}

TEST(SkeletonLoad, KeyListsShareTheirBlocks) {
    const std::string text = bench::generated_skeleton_text(1u << 20);
    alloc_counting::begin();
    Result<SkeletonData> loaded = from_json_str(text);
    const std::size_t allocations = alloc_counting::end();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_GT(key_lists(loaded.value()), 3000u);
    // Bones, slots, names, the track lists and the reader's buffers.
    EXPECT_LE(allocations, 300u);
}

}  // namespace
}  // namespace kelmo
