// Key lists in a shared arena: they stay valid wherever they are moved,
// copies are independent of the arena, and the arena's blocks hold any mix
// of sizes at their alignment. The per-vertex lists of attachments share the
// key lists' arena.
#include "skeleton/key_storage.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/loader.hpp"
#include "skeleton/model.hpp"

namespace kelmo {
namespace {

constexpr const char* kText = R"({"name": "s", "bones": [{"name": "root", "parent": null, "length": 1,
    "inherit": "Normal", "setup": {"x": 0, "y": 0, "rotation": 0, "scale_x": 1, "scale_y": 1}}],
  "slots": [], "skins": [], "constraints": [], "textures": [],
  "animations": [{"name": "a", "duration": 1, "bone_tracks": [{"bone_index": 0,
    "translate": [{"time": 0, "x": 1, "y": 2, "curve": "Linear"}],
    "rotate": [{"time": 0, "value": 10, "curve": "Linear"}, {"time": 1, "value": 20, "curve": "Linear"}],
    "scale": []}]}]})";

TEST(KeyStorage, ListsOutliveTheSkeletonTheyWereReadInto) {
    std::optional<SkeletonData> loaded;
    {
        Result<SkeletonData> r = from_json_str(kText);
        ASSERT_TRUE(r.ok()) << r.error();
        loaded.emplace(std::move(r).value());
    }
    const BoneTrack& track = loaded->animations[0].bone_tracks[0];
    ASSERT_NE(track.rotate.get_allocator().arena, nullptr);

    BoneTrack moved = std::move(loaded->animations[0].bone_tracks[0]);
    BoneTrack copied = moved;
    EXPECT_EQ(copied.rotate.get_allocator().arena, nullptr);  // a copy lives on the heap
    loaded.reset();  // the skeleton goes; the moved lists keep the arena

    ASSERT_EQ(moved.rotate.size(), 2u);
    EXPECT_EQ(moved.rotate[1].value, 20.0f);
    moved.rotate.push_back(moved.rotate[0]);  // grows inside the arena
    copied.rotate.push_back(copied.rotate[0]);
    EXPECT_EQ(moved.rotate, copied.rotate);
    EXPECT_EQ(moved.translate[0].y, 2.0f);

    moved.rotate = copied.rotate;  // copy-assigned, the target keeps its arena
    EXPECT_NE(moved.rotate.get_allocator().arena, nullptr);
    copied.rotate = std::move(moved.rotate);  // move-assigned, the arena moves along
    EXPECT_NE(copied.rotate.get_allocator().arena, nullptr);
    EXPECT_EQ(copied.rotate.size(), 3u);
}

// Two slots: a weighted mesh with a linked mesh among the extras, and a
// clipping polygon with a path and a bounding box.
constexpr const char* kAttachmentsText = R"({"name": "s", "bones": [{"name": "root", "parent": null, "length": 1,
    "setup": {"x": 0, "y": 0, "rotation": 0, "scale_x": 1, "scale_y": 1}}],
  "slots": [
    {"name": "a", "bone_index": 0, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"Mesh": {"name": "m", "vertices": [[0, 0], [1, 0], [0, 1]], "uvs": [[0, 0], [1, 0], [0, 1]],
       "indices": [0, 1, 2], "weights": [[{"bone_index": 0, "weight": 1, "local_pos": [0, 0]}],
         [{"bone_index": 0, "weight": 1, "local_pos": [1, 0]}], [{"bone_index": 0, "weight": 1, "local_pos": [0, 1]}]],
       "color": [1, 1, 1, 1], "texture_id": 1}},
     "extra_attachments": [{"Mesh": {"name": "child", "vertices": [], "uvs": [], "indices": [], "color": [1, 1, 1, 1],
       "texture_id": 1, "parent_mesh": {"slot_index": 0, "attachment_name": "m"}}}]},
    {"name": "b", "bone_index": 0, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"Clipping": {"name": "c", "polygon": [[0, 0], [1, 0], [0, 1]], "end_slot": null,
       "weights": [[{"bone_index": 0, "weight": 1, "local_pos": [0, 0]}], [], []]}},
     "extra_attachments": [{"Path": {"name": "p", "points": [[0, 0], [1, 1]], "closed": false,
         "weights": [[{"bone_index": 0, "weight": 1, "local_pos": [0, 0]}], []]}},
       {"BoundingBox": {"name": "x", "polygon": [[0, 0], [1, 0], [1, 1]],
         "weights": [[{"bone_index": 0, "weight": 1, "local_pos": [0, 0]}], [], []]}}]}],
  "textures": [{"id": 1, "name": "t", "path": "t.png", "width": 8, "height": 8}],
  "animations": [{"name": "a", "duration": 1, "bone_tracks": [{"bone_index": 0, "translate": [],
    "rotate": [{"time": 0, "value": 10, "curve": "Linear"}], "scale": []}]}]})";

TEST(KeyStorage, AttachmentListsShareTheKeyArena) {
    Result<SkeletonData> r = from_json_str(kAttachmentsText);
    ASSERT_TRUE(r.ok()) << r.error();
    const SkeletonData& s = r.value();
    KeyArena* const arena = s.animations[0].bone_tracks[0].rotate.get_allocator().arena;
    ASSERT_NE(arena, nullptr);
    std::size_t lists = 0;
    const auto in_arena = [&](const auto& list) {
        if (list.empty()) return;
        ++lists;
        EXPECT_EQ(list.get_allocator().arena, arena);
    };
    const auto weights_in_arena = [&](const VertexWeights& weights) {
        in_arena(weights);
        for (const WeightList& influences : weights) in_arena(influences);
    };
    const auto& mesh = std::get<MeshAttachment>(*s.slots[0].attachment);
    in_arena(mesh.vertices);
    in_arena(mesh.uvs);
    in_arena(mesh.indices);
    weights_in_arena(mesh.weights);
    const auto& clipping = std::get<ClippingAttachment>(*s.slots[1].attachment);
    in_arena(clipping.polygon);
    weights_in_arena(clipping.weights);
    const auto& path = std::get<PathAttachment>(s.slots[1].extra_attachments[0]);
    in_arena(path.points);
    weights_in_arena(path.weights);
    const auto& box = std::get<BoundingBoxAttachment>(s.slots[1].extra_attachments[1]);
    in_arena(box.polygon);
    weights_in_arena(box.weights);
    EXPECT_EQ(lists, 16u);

    // The linked mesh got copies of its parent's lists from compilation,
    // on the heap: a finished skeleton never grows the arena.
    const auto& child = std::get<MeshAttachment>(s.slots[0].extra_attachments[0]);
    EXPECT_EQ(child.vertices, mesh.vertices);
    EXPECT_EQ(child.weights, mesh.weights);
    EXPECT_EQ(child.vertices.get_allocator().arena, nullptr);
    EXPECT_EQ(child.uvs.get_allocator().arena, nullptr);
    EXPECT_EQ(child.indices.get_allocator().arena, nullptr);
    EXPECT_EQ(child.weights.get_allocator().arena, nullptr);
    EXPECT_EQ(child.weights[0].get_allocator().arena, nullptr);
}

TEST(KeyStorage, ArenaBlocksHoldAnyMixOfSizes) {
    KeyArenaRef arena;
    struct Piece {
        std::byte* at;
        std::size_t bytes;
        unsigned char fill;
    };
    std::vector<Piece> pieces;
    // Small and large requests mixed, past several block sizes and beyond the
    // largest block; each written in full and checked afterwards.
    const std::size_t sizes[] = {1, 3, 8, 24, 100, 4000, 5000, 70000, 300000, 2000000, 16, 0, 9000};
    for (int round = 0; round < 20; ++round) {
        for (std::size_t bytes : sizes) {
            for (std::size_t alignment : {std::size_t{1}, std::size_t{4}, std::size_t{8}, std::size_t{16}}) {
                auto* at = static_cast<std::byte*>(arena.get()->allocate(bytes, alignment));
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignment, 0u);
                const auto fill = static_cast<unsigned char>(pieces.size());
                std::memset(at, fill, bytes);
                pieces.push_back({at, bytes, fill});
            }
        }
    }
    for (const Piece& p : pieces) {
        for (std::size_t i = 0; i < p.bytes; i += 97) ASSERT_EQ(static_cast<unsigned char>(p.at[i]), p.fill);
    }
}

}  // namespace
}  // namespace kelmo
