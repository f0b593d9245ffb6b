// Steady playback frames allocate nothing: updates of an instance whose
// animations have neither attachment keys nor event keys take no memory from
// the heap once warm, with two layered looping tracks, a crossfade running
// and a queued clip counting down.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "alloc_counting.hpp"
#include "json/loader.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

// A chain of bones, each with a region slot, and three animations keying
// every bone (Bezier, linear and stepped segments).
std::string rig_text(std::size_t bones) {
    std::string t = R"({"name":"frames","bones":[)";
    for (std::size_t i = 0; i < bones; ++i) {
        if (i) t += ",";
        t += R"({"name":"b)" + std::to_string(i) + R"(","parent":)" + (i ? std::to_string(i - 1) : "null") +
             R"(,"length":10,"setup":[10,0,5,1,1]})";
    }
    t += R"(],"slots":[)";
    for (std::size_t i = 0; i < bones; ++i) {
        if (i) t += ",";
        t += R"({"name":"s)" + std::to_string(i) + R"(","bone_index":)" + std::to_string(i) +
             R"(,"color":[1,1,1,1],"blend_mode":"Normal","attachment":{"Region":["r",0,0,0,4,4,[1,1,1,1],1,[0,0,1,1]]}})";
    }
    t += R"(],"animations":[)";
    const char* const durations[] = {"1", "0.5", "2"};
    for (int a = 0; a < 3; ++a) {
        if (a) t += ",";
        t += R"({"name":"a)" + std::to_string(a) + R"(","duration":)" + durations[a] + R"(,"bone_tracks":[)";
        for (std::size_t i = 0; i < bones; ++i) {
            if (i) t += ",";
            t += R"({"bone_index":)" + std::to_string(i) + R"(,"translate":[[0,0,0,{"Bezier":[0.25,0,0.75,1]}],[)" +
                 durations[a] + R"(,3,1,"Linear"]],"rotate":[[0,0,"Linear"],[0.25,)" + std::to_string(10 + a) +
                 R"(,"Step"],[0.4,-5,"Linear"]],"scale":[[0,1,1,"Linear"],[0.3,1.5,0.5,"Linear"]]})";
        }
        t += "]}";
    }
    t += R"(],"skins":[],"constraints":[],"textures":[]})";
    return t;
}

TEST(SteadyFrames, PlaybackUpdatesAllocateNothing) {
    Result<SkeletonData> loaded = from_json_str(rig_text(24));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const SkeletonData& skeleton = loaded.value();
    SkeletonInstance instance(skeleton);

    // Track 0 loops a0 and crossfades into a2 from its snapshot; track 1
    // layers a1 at half weight and crossfades by re-sampling; track 7 waits
    // for a queued clip.
    instance.set_track(skeleton, 1, 1, true, 0.5f, 0.0f);
    instance.set_track(skeleton, 7, 0, false, 0.25f, 0.0f);
    instance.update(skeleton, 3.0f);  // grows the event list past any frame's need
    instance.update(skeleton, 1.0f / 60.0f);
    instance.switch_track(skeleton.animations, 0, 2, 1.0f, 3.0f, true);
    instance.switch_track(skeleton.animations, 1, 0, 0.5f, 4.0f, true);
    ASSERT_TRUE(instance.queue_clip(skeleton, 7, QueuedClip{1, 1.0f, 0.0f, 100.0f, true}).ok());
    for (int frame = 0; frame < 10; ++frame) instance.update(skeleton, 1.0f / 60.0f);
    ASSERT_TRUE(instance.playback.mix_snapshot.valid);

    const BonePose before = instance.pose.local_pose[5];
    alloc_counting::begin();
    for (int frame = 0; frame < 600; ++frame) instance.update(skeleton, 1.0f / 60.0f);
    const std::size_t count = alloc_counting::end();
    EXPECT_EQ(count, 0u);

    // The frames did work: clocks moved, both crossfades ended, laps wrapped.
    EXPECT_NE(instance.pose.local_pose[5], before);
    EXPECT_FALSE(instance.playback.tracks.at(0).crossfade_from);
    EXPECT_FALSE(instance.playback.tracks.at(1).crossfade_from);
    EXPECT_EQ(instance.queued_count(7), 1u);
}

}  // namespace
}  // namespace kelmo
