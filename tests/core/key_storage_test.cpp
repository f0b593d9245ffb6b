// Key lists in a shared arena: they stay valid wherever they are moved,
// copies are independent of the arena, and the arena's blocks hold any mix
// of sizes at their alignment.
#include "skeleton/key_storage.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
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
