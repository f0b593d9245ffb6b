// Allocations of a skeleton load: lists are read into reused buffers and
// stored at their exact size, key lists and the per-vertex lists of meshes
// in a few shared blocks, and key lists already in time order are not
// sorted, so a load allocates once per kept list other than those, whatever
// the number of keys and vertices.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "../../bench/generated_skeleton.hpp"
#include "../../bench/mesh_skeleton.hpp"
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

TEST(SkeletonLoad, MeshListsShareTheirBlocks) {
    // 81 bones, 30 meshes of 60 vertices with two weights each, 2 animations,
    // written compactly.
    const std::string text = bench::mesh_skeleton_text(0.2);
    alloc_counting::begin();
    Result<SkeletonData> loaded = from_json_str(text);
    const std::size_t allocations = alloc_counting::end();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    std::size_t meshes = 0;
    std::size_t weight_lists = 0;
    for (const SlotData& slot : loaded.value().slots) {
        const auto* mesh = slot.attachment ? std::get_if<MeshAttachment>(&*slot.attachment) : nullptr;
        if (mesh == nullptr) continue;
        ++meshes;
        weight_lists += mesh->weights.size();
        EXPECT_TRUE(mesh->skinning.built);
    }
    ASSERT_EQ(meshes, 30u);
    ASSERT_EQ(weight_lists, 1800u);
    // The compiled skinning's two arrays per mesh, then bones, slots, names,
    // the track lists and the reader's buffers; a block per list of a vertex
    // would be 1,800 more.
    EXPECT_LE(allocations, 2 * meshes + 120);
}

}  // namespace
}  // namespace kelmo
