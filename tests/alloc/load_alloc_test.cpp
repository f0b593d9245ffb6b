// Allocations of a skeleton load: lists are read into reused buffers and
// stored at their exact size, and key lists already in time order are not
// sorted, so a load allocates about once per list it keeps.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "../../bench/generated_skeleton.hpp"
#include "alloc_counting.hpp"
#include "json/loader.hpp"

namespace kelmo {
namespace {

// The heap blocks a loaded skeleton keeps for its animations: one per
// non-empty list of tracks or keys.
std::size_t kept_animation_blocks(const SkeletonData& s) {
    std::size_t blocks = 0;
    const auto count = [&blocks](const auto& list) { blocks += list.empty() ? 0 : 1; };
    for (const Animation& animation : s.animations) {
        count(animation.bone_tracks);
        for (const BoneTrack& track : animation.bone_tracks) {
            count(track.translate);
            count(track.rotate);
            count(track.scale);
            count(track.shear);
        }
    }
    return blocks;
}

TEST(SkeletonLoad, AllocatesAboutOncePerKeptList) {
    const std::string text = bench::generated_skeleton_text(1u << 20);
    alloc_counting::begin();
    Result<SkeletonData> loaded = from_json_str(text);
    const std::size_t allocations = alloc_counting::end();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const std::size_t kept = kept_animation_blocks(loaded.value());
    ASSERT_GT(kept, 3000u);
    // The rest: bones, slots, names and the reader's buffers, a few hundred.
    EXPECT_LE(allocations, kept + 1000) << "kept lists " << kept;
}

}  // namespace
}  // namespace kelmo
