// Carrying out commands through kelmo_runtime_command: the reply of every op,
// the number form of replies, the events of a clip's life, atlas packing with
// its pixels, every message of the executor, and the reply functions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

// Adds readers for the posed and drawn state to the rig, whose run() gives the reply's JSON, or
// "error: " and the message when a command fails. world() reads the pose as it stands, while the
// two drawing helpers rebuild the render data first. A test can therefore see whether a command
// re-posed the skeleton by itself.
class CommandExecution : public kelmo_test::CommandRig {
protected:
    float world(uint32_t bone, int element) const {
        // Zeroed so that a failed call returns 0 rather than an indeterminate value. The check
        // below is an EXPECT because the ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        float w[6] = {};
        EXPECT_TRUE(kelmo_instance_bone_world(instance, bone, w));
        return w[element];
    }

    // The texture id of each render command of a fresh build.
    std::vector<uint32_t> textures() {
        // Commands hold what the last build produced, so a mapping changed since then shows only
        // after a rebuild. Neighbouring slots with the same texture share a command: the untouched
        // skeleton gives just {1}, although more than one slot is drawn.
        kelmo_instance_build_render(instance, skeleton);
        uint32_t count = 0;
        const KelmoRenderCommand* commands = kelmo_instance_commands(instance, &count);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < count; ++i) ids.push_back(commands[i].texture_id);
        return ids;
    }

    uint32_t vertex_count() {
        // Rebuilt first for the same reason as in textures(); only the count is wanted, so the
        // returned pointer is dropped.
        kelmo_instance_build_render(instance, skeleton);
        uint32_t count = 0;
        kelmo_instance_vertices(instance, &count);
        return count;
    }
};

// Two 4×4 RGBA images: the first (10, 20, 30, 255) with a red top-left pixel,
// the second (40, 50, 60, 128).
std::vector<std::uint8_t> two_images() {
    // The images follow each other without a header, in the order of the parts that use them. Each
    // takes 16 pixels of 4 bytes, so the second starts at byte 64 and the whole buffer has 128.
    std::vector<std::uint8_t> pixels;
    for (int p = 0; p < 16; ++p) pixels.insert(pixels.end(), {10, 20, 30, 255});
    for (int p = 0; p < 16; ++p) pixels.insert(pixels.end(), {40, 50, 60, 128});
    // Overwrites red, green and blue of the first pixel only; its alpha stays 255.
    pixels[0] = 200;
    pixels[1] = 0;
    pixels[2] = 0;
    return pixels;
}

// The parts are written as objects here. Later tests use the positional form, such as
// ["body","body",2,2,null].
const std::string kPackTwo = R"({"op":"packAtlas","page":9,"maxSize":64,"padding":1,"parts":[)"
                             R"({"slot":"hat","attachment":"hat","width":4,"height":4},)"
                             R"({"slot":"body","attachment":"body","width":4,"height":4}]})";
// A 4 pixel tile with padding 1 on both sides takes 6, so two side by side make a page of 12 by 6
// with the images at x 1 and 7. The first one's uv is 1/12, 1/6, 5/12, 5/6. The long decimals are
// those fractions rounded to single precision and printed as doubles.
const std::string kPackTwoReply =
    R"({"height":6,"page":9,"regions":[)"
    R"({"height":4,"uv":[0.0833333358168602,0.1666666716337204,0.4166666567325592,0.8333333134651184],)"
    R"("width":4,"x":1,"y":1},)"
    R"({"height":4,"uv":[0.5833333134651184,0.1666666716337204,0.9166666865348816,0.8333333134651184],)"
    R"("width":4,"x":7,"y":1}],"width":12})";

// The commands run on one instance and build on each other: the second getTrack reports two queued
// clips because of the two queue commands before it. Clips, slots and bones may be given by name
// or by index, and a command may be an object or an array starting with its op.
TEST_F(CommandExecution, OneReplyPerOp) {
    EXPECT_EQ(run(R"({"op":"getTrack","track":0})"),
              R"({"alpha":1.0,"animation":0,"end":10.0,"entry":0,"looping":true,"mixDuration":0.0,"mixTime":0.0,)"
              R"("queued":0,"speed":1.0,"start":0.0,"time":0.0,"track":0})");
    EXPECT_EQ(run(R"({"op":"getTrack","track":1})"), "null");
    EXPECT_EQ(run(R"({"op":"queue","track":0,"animation":"walk","looping":false,"alpha":0.5,"mix":0.25,"delay":1})"),
              "null");
    EXPECT_EQ(run(R"(["queue",0,2,true,1,0,0])"), "null");
    EXPECT_EQ(run(R"({"op":"getQueue","track":0})"),
              R"([{"alpha":0.5,"animation":1,"delay":1.0,"looping":false,"mix":0.25},)"
              R"({"alpha":1.0,"animation":2,"delay":0.0,"looping":true,"mix":0.0}])");
    // A track without waiting clips has an empty list as its queue, whereas getTrack on an idle
    // track replies null.
    EXPECT_EQ(run(R"({"op":"getQueue","track":4})"), "[]");
    // The speed comes back as 0.10000000149011612, the single precision value nearest to 0.1.
    // Alpha is not among the options and keeps its value.
    EXPECT_EQ(run(R"({"op":"setTrackOptions","track":0,"options":{"speed":0.1,"time":2.5,"looping":false}})"), "null");
    EXPECT_EQ(run(R"({"op":"getTrack","track":0})"),
              R"({"alpha":1.0,"animation":0,"end":10.0,"entry":0,"looping":false,"mixDuration":0.0,"mixTime":0.0,)"
              R"("queued":2,"speed":0.10000000149011612,"start":0.0,"time":2.5,"track":0})");
    EXPECT_EQ(run(R"({"op":"clearQueue","track":0})"), "null");
    EXPECT_EQ(run(R"({"op":"getQueue","track":0})"), "[]");
    EXPECT_EQ(run(R"({"op":"events"})"), "[]");
    EXPECT_EQ(run(R"({"op":"boneChannels","bone":"arm","scale":[2,2]})"), "null");
    EXPECT_EQ(run(R"({"op":"boneTarget","bone":0,"rotation":30})"), "null");
    EXPECT_EQ(run(R"({"op":"constraintMix","constraint":"follow","mix":0.5})"), "null");
    EXPECT_EQ(run(R"({"op":"slotTint","slot":"body","color":[1,0.5,0.5,1]})"), "null");
    EXPECT_EQ(run(R"({"op":"slotAttachment","slot":"hat","attachment":"cap"})"), "null");
    // Nothing in this test has created a page 77: a mapping may name a page that does not exist
    // yet.
    EXPECT_EQ(run(R"({"op":"remap","slot":"body","attachment":"body","page":77})"), "null");
    EXPECT_EQ(run(kPackTwo, two_images()), kPackTwoReply);
}

TEST_F(CommandExecution, RepliesWidenSinglePrecisionValues) {
    // Queued clips keep their numbers as given, so the queue shows the forms.
    const std::string queue = R"({"op":"queue","track":3,"animation":0,"looping":false,"delay":1,)";
    // All five clips, each with a delay of 1, are still waiting when the queue is read, so one
    // reply shows ten different values.
    EXPECT_EQ(run(queue + R"("alpha":0.1,"mix":1})"), "null");
    // Whole numbers are written with ".0", and negative zero keeps its sign.
    EXPECT_EQ(run(queue + R"("alpha":0,"mix":-0.0})"), "null");
    // Both values come back with an exponent, which has neither a plus sign nor leading zeros.
    EXPECT_EQ(run(queue + R"("alpha":1e-7,"mix":1.5e16})"), "null");
    // 1e15 is not exact in single precision. Its nearest value, 999999986991104, is still written
    // out in full, while 1.5e16 above gets an exponent; at the small end 0.00001 already gets one.
    EXPECT_EQ(run(queue + R"("alpha":0.00001,"mix":1e15})"), "null");
    EXPECT_EQ(run(queue + R"("alpha":0.25,"mix":123456.5})"), "null");
    EXPECT_EQ(
        run(R"({"op":"getQueue","track":3})"),
        R"([{"alpha":0.10000000149011612,"animation":0,"delay":1.0,"looping":false,"mix":1.0},)"
        R"({"alpha":0.0,"animation":0,"delay":1.0,"looping":false,"mix":-0.0},)"
        R"({"alpha":1.0000000116860974e-7,"animation":0,"delay":1.0,"looping":false,"mix":1.5000000408846336e16},)"
        R"({"alpha":9.999999747378752e-6,"animation":0,"delay":1.0,"looping":false,"mix":999999986991104.0},)"
        R"({"alpha":0.25,"animation":0,"delay":1.0,"looping":false,"mix":123456.5}])");
}

TEST_F(CommandExecution, EventsOfAClipThatStartsLoopsIsInterruptedAndEnds) {
    // A clip queued on an idle track starts at once; its "start" comes with
    // the events of the next update.
    EXPECT_EQ(run(R"({"op":"queue","track":1,"animation":"walk","looping":true,"alpha":1,"mix":0,"delay":0})"), "null");
    EXPECT_EQ(run(R"({"op":"events"})"), "[]");
    EXPECT_EQ(run(R"({"op":"getTrack","track":1})"),
              R"({"alpha":1.0,"animation":1,"end":1.0,"entry":1,"looping":true,"mixDuration":0.0,"mixTime":0.0,)"
              R"("queued":0,"speed":1.0,"start":0.0,"time":0.0,"track":1})");

    // The step from 0 to 0.3 passes the "step" marker at 0.25 but not "tick" at 0.5. The pending
    // start is listed before the marker.
    kelmo_instance_update(instance, skeleton, 0.3f);
    EXPECT_EQ(run(R"({"op":"events"})"),
              R"([{"animation":1,"entry":1,"kind":"start","time":0.0,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"event","marker":{"float_value":0.0,"int_value":0,"name":"step",)"
              R"("string_value":"","time":0.25},"time":0.25,"track":1}])");
    // Reading the events does not consume them.
    EXPECT_EQ(run(R"(["events"])"), run(R"({"op":"events"})"));

    // The clip goes from 0.3 to 1.1, passing "tick" at 0.5 and the end at 1.0. It wraps to about
    // 0.1, short of the "step" marker, so that one is not reported a second time. The reply holds
    // this update's events alone.
    kelmo_instance_update(instance, skeleton, 0.8f);
    EXPECT_EQ(run(R"({"op":"events"})"),
              R"([{"animation":1,"entry":1,"kind":"event","marker":{"float_value":1.5,"int_value":-3,"name":"tick",)"
              R"("string_value":"s","time":0.5},"time":0.5,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"complete","time":1.0,"track":1}])");

    // Queued behind the looping clip, "jump" interrupts it at its next end.
    EXPECT_EQ(run(R"(["queue",1,"jump",false,1,0,0])"), "null");
    // From about 0.1 the clip runs through both markers to its end, and only then does "jump" take
    // over. With a mix of 0 the old entry's interrupt, end and dispose all come in this same
    // update, ahead of the new start. The new clip gets its own entry number, 2.
    kelmo_instance_update(instance, skeleton, 1.0f);
    EXPECT_EQ(run(R"({"op":"events"})"),
              R"([{"animation":1,"entry":1,"kind":"event","marker":{"float_value":0.0,"int_value":0,"name":"step",)"
              R"("string_value":"","time":0.25},"time":0.25,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"event","marker":{"float_value":1.5,"int_value":-3,"name":"tick",)"
              R"("string_value":"s","time":0.5},"time":0.5,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"complete","time":1.0,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"interrupt","time":0.0,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"end","time":0.0,"track":1},)"
              R"({"animation":1,"entry":1,"kind":"dispose","time":0.0,"track":1},)"
              R"({"animation":2,"entry":2,"kind":"start","time":0.0,"track":1}])");

    kelmo_instance_update(instance, skeleton, 0.5f);
    EXPECT_EQ(run(R"({"op":"events"})"), R"([{"animation":2,"entry":2,"kind":"complete","time":0.5,"track":1}])");
    // "jump" does not loop, so having reached its end it reports nothing more, not even another
    // complete.
    kelmo_instance_update(instance, skeleton, 0.5f);
    EXPECT_EQ(run(R"({"op":"events"})"), "[]");
}

TEST_F(CommandExecution, PackAtlasRepliesWithThePagePixels) {
    const std::vector<std::uint8_t> images = two_images();
    // Calls the function directly instead of through run(), because the pixels have to be read
    // from the reply itself.
    KelmoReply* reply = kelmo_runtime_command(instance, skeleton, kPackTwo.c_str(), images.data(), images.size());
    ASSERT_NE(reply, nullptr) << kelmo_test::last_error();
    EXPECT_EQ(std::string(kelmo_reply_json(reply)), kPackTwoReply);
    size_t length = 0;
    const uint8_t* page = kelmo_reply_pixels(reply, &length);
    // Must hold before the loop, which reads all 288 bytes.
    ASSERT_EQ(length, 288u);  // 12 × 6 × 4

    // Each image fills its tile and, extruded, the padding band around it:
    // the left one columns 0 to 5, the right one columns 6 to 11.
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 12; ++column) {
            // Rows are stored one after another without gaps, four bytes to a pixel: row 2, column
            // 3 starts at (2 * 12 + 3) * 4 = 108.
            const uint8_t* p = page + (row * 12 + column) * 4;
            const bool corner = row <= 1 && column <= 1;  // the red pixel, extruded up and left
            const std::array<uint8_t, 4> expected = column >= 6 ? std::array<uint8_t, 4>{40, 50, 60, 128}
                                                    : corner    ? std::array<uint8_t, 4>{200, 0, 0, 255}
                                                                : std::array<uint8_t, 4>{10, 20, 30, 255};
            EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), expected) << row << "," << column;
        }
    }
    // Freed only after the loop, since the page pointer was handed out by this reply.
    kelmo_reply_free(reply);

    // Both slots now draw from page 9.
    EXPECT_EQ(textures(), (std::vector<uint32_t>{9}));
}

TEST_F(CommandExecution, PackAtlasAgainReplacesThePageAndItsMappings) {
    ASSERT_EQ(run(kPackTwo, two_images()), kPackTwoReply);
    // Adds a mapping onto page 9 that did not come from packing, so the second packAtlas has to
    // drop more than the pairs of the first.
    EXPECT_EQ(run(R"({"op":"remap","slot":"hat","attachment":"cap","page":9})"), "null");
    // One image of 2 by 2 pixels, 16 bytes. With padding 0 the page is exactly as large as the
    // tile and the uv covers all of it.
    const std::vector<std::uint8_t> one(4 * 4, 7);
    EXPECT_EQ(run(R"({"op":"packAtlas","page":9,"maxSize":8,"padding":0,"parts":[["body","body",2,2,null]]})", one),
              R"({"height":2,"page":9,"regions":[{"height":2,"uv":[0.0,0.0,1.0,1.0],"width":2,"x":0,"y":0}],)"
              R"("width":2})");
    // The hat's mapping onto page 9 is gone: it draws from texture 1 again.
    EXPECT_EQ(textures(), (std::vector<uint32_t>{1, 9}));
}

TEST_F(CommandExecution, AFailedPackAtlasLeavesTheWardrobeAsItWas) {
    ASSERT_EQ(run(kPackTwo, two_images()), kPackTwoReply);
    // Moves the hat to page 5, a state that neither an untouched wardrobe nor the first packing
    // has. If a failed command dropped or replaced any mapping, the list {5, 9} would change.
    ASSERT_EQ(run(R"({"op":"remap","slot":"hat","attachment":"hat","page":5})"), "null");
    const std::vector<uint32_t> before = textures();
    EXPECT_EQ(before, (std::vector<uint32_t>{5, 9}));

    // Two images of one pixel each, matching the 1 by 1 parts below, so the byte count is not what
    // makes these commands fail.
    const std::vector<std::uint8_t> two(2 * 4, 1);
    const std::string head = R"({"op":"packAtlas","page":9,"maxSize":8,"padding":0,"parts":[)";
    // Packing succeeds; the second part's pair repeats the first's.
    EXPECT_EQ(run(head + R"(["hat","hat",1,1,null],[0,"hat",1,1,null]]})", two), "error: 图集中同一插槽的附件重复");
    // Packing succeeds; the second part cannot be re-textured.
    EXPECT_EQ(run(head + R"(["body","body",1,1,null],["tip","tip",1,1,null]]})", two),
              "error: 只能给可绘制的区域或网格换图");
    // The first part is valid here as well; the unknown slot in the second makes the whole command
    // fail.
    EXPECT_EQ(run(head + R"(["body","body",1,1,null],["ghost","x",1,1,null]]})", two), "error: 找不到：ghost");
    EXPECT_EQ(textures(), before);
    // Two attachments of one slot are no repeat.
    EXPECT_EQ(run(head + R"(["hat","hat",1,1,null],["hat","cap",1,1,null]]})", two).substr(0, 11), "{\"height\":1");
}

TEST_F(CommandExecution, OpsThatChangeOverridesReposeAtOnce) {
    // The arm starts unscaled. No update is run anywhere in this test, so each change read below
    // comes from the command itself.
    EXPECT_FLOAT_EQ(world(1, 0), 1.0f);
    ASSERT_EQ(run(R"({"op":"boneChannels","bone":"arm","scale":[2,3]})"), "null");
    EXPECT_FLOAT_EQ(world(1, 0), 2.0f);
    EXPECT_FLOAT_EQ(world(1, 3), 3.0f);

    ASSERT_EQ(run(R"({"op":"boneTarget","bone":"arm","position":[40,50]})"), "null");
    EXPECT_FLOAT_EQ(world(1, 4), 40.0f);
    // Neither position nor rotation clears the target.
    ASSERT_EQ(run(R"({"op":"boneTarget","bone":"arm"})"), "null");
    // The arm is back at its own x of 5, so the target was removed and not merely left without
    // values.
    EXPECT_FLOAT_EQ(world(1, 4), 5.0f);

    // Track options re-pose too: walk at 0.5 s turns the arm by 45 degrees.
    ASSERT_EQ(run(R"({"op":"boneChannels","bone":1})"), "null");
    // The boneChannels command before this names no channels and thereby clears the scale.
    // Otherwise the 2 would still multiply the element checked below, giving about 1.41 instead of
    // 0.71.
    ASSERT_EQ(run(R"(["queue",1,"walk",false,1,0,0])"), "null");
    EXPECT_FLOAT_EQ(world(1, 0), 1.0f);  // queued, not yet posed
    ASSERT_EQ(run(R"({"op":"setTrackOptions","track":1,"options":{"time":0.5}})"), "null");
    EXPECT_NEAR(world(1, 0), std::sqrt(0.5f), 1e-6f);
}

TEST_F(CommandExecution, SlotAttachmentOverridesAndRemovals) {
    // The count with every slot as it normally shows, against which hiding and restoring the hat
    // are measured.
    const uint32_t all = vertex_count();
    EXPECT_EQ(run(R"({"op":"slotAttachment","slot":"hat","attachment":"nope"})"), "error: 当前装扮中找不到该附件");
    // "body" does exist, but in another slot; the lookup is limited to the slot named.
    EXPECT_EQ(run(R"({"op":"slotAttachment","slot":"hat","attachment":"body"})"), "error: 当前装扮中找不到该附件");
    // An empty name hides the slot, while leaving the name out, as below, removes the override and
    // brings the usual attachment back.
    EXPECT_EQ(run(R"({"op":"slotAttachment","slot":"hat","attachment":""})"), "null");
    EXPECT_EQ(vertex_count(), all - 6);  // a region is two triangles
    EXPECT_EQ(run(R"({"op":"slotAttachment","slot":"hat"})"), "null");
    EXPECT_EQ(vertex_count(), all);
}

TEST_F(CommandExecution, RemapSetsAndRemovesOneMapping) {
    EXPECT_EQ(textures(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(run(R"({"op":"remap","slot":"body","attachment":"body"})"), "null");  // nothing to remove
    EXPECT_EQ(run(R"({"op":"remap","slot":1,"attachment":"body","page":42,"uv":[0,0,0.5,0.5],"sourceUv":[0,0,1,1]})"),
              "null");
    // The hat is drawn before the body, so its texture 1 comes first and the body needs a command
    // of its own.
    EXPECT_EQ(textures(), (std::vector<uint32_t>{1, 42}));
    // A null page removes the mapping just as a missing one does; the array form needs the nulls
    // to fill its places.
    EXPECT_EQ(run(R"(["remap","body","body",null,null,null])"), "null");
    EXPECT_EQ(textures(), (std::vector<uint32_t>{1}));
}

TEST_F(CommandExecution, ARemapWhoseScaleIsNotFiniteIsRefused) {
    // Finite, distinct corners, but 1 over 1e-45 is infinite in single
    // precision: every texture coordinate drawn would be too.
    ASSERT_EQ(run(R"({"op":"remap","slot":"hat","attachment":"hat","page":5})"), "null");
    const std::vector<uint32_t> before = textures();
    EXPECT_EQ(run(R"({"op":"remap","slot":"hat","attachment":"hat","page":6,"sourceUv":[0,0,1e-45,1e-45]})"),
              "error: 图集编号或 UV 区域无效");
    EXPECT_EQ(run(R"({"op":"packAtlas","page":8,"maxSize":8,"padding":0,"parts":[["hat","hat",1,1,[0,0,1e-45,1]]]})",
                  std::vector<std::uint8_t>(4, 9)),
              "error: 图集编号或 UV 区域无效");
    // The map held before still applies, with finite coordinates.
    EXPECT_EQ(textures(), before);
    kelmo_instance_build_render(instance, skeleton);
    uint32_t count = 0;
    const KelmoRenderVertex* vertices = kelmo_instance_vertices(instance, &count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(std::isfinite(vertices[i].u) && std::isfinite(vertices[i].v)) << i;
    }
}

TEST_F(CommandExecution, FailedCommandsChangeNothing) {
    // Puts a clip in the queue first, so that the comparison below would notice a lost entry as
    // well as an added one.
    ASSERT_EQ(run(R"({"op":"queue","track":0,"animation":1,"looping":false,"alpha":1,"mix":0,"delay":2})"), "null");
    const std::string queue = run(R"({"op":"getQueue","track":0})");
    const std::string track = run(R"({"op":"getTrack","track":0})");
    EXPECT_EQ(run(R"({"op":"queue","track":0,"animation":1,"looping":false,"alpha":1,"mix":-0.1,"delay":2})"),
              "error: 队列动作或混合参数无效");
    // The speed of 2 is valid by itself, but the time of 11 lies past the track's end at 10. The
    // options are taken together or not at all, so the old speed must still be there afterwards.
    EXPECT_EQ(run(R"({"op":"setTrackOptions","track":0,"options":{"speed":2,"time":11}})"),
              "error: 轨道范围、时间、速度或权重无效");
    EXPECT_EQ(run(R"({"op":"getQueue","track":0})"), queue);
    EXPECT_EQ(run(R"({"op":"getTrack","track":0})"), track);
}

TEST_F(CommandExecution, EveryMessageOfTheExecutor) {
    // 64 bytes, exactly one 4 by 4 image or two of 2 by 4. Every command in the table gets this
    // buffer, including those that use no image.
    const std::vector<std::uint8_t> four(4 * 4 * 4, 0);
    struct Case {
        std::string text;
        std::string message;
    };
    // Some inputs sit just past a limit. 1e39 is beyond single precision and becomes infinite;
    // 1.0000001 rounds to the next value above 1. The stray x is the 28th character, counted from
    // 1. The repeated hat uses two 2 by 4 images, 32 bytes each, so its byte count is right and
    // the repeat is what gets reported, while the last row claims only 32 of the 64 bytes. A 4
    // pixel tile with padding 1 needs 6 and exceeds a maxSize of 4.
    const std::vector<Case> cases = {
        {R"({"op":"getTrack","track":0}x)", "error: trailing characters at line 1 column 28"},
        {R"({"op":"boneChannels","bone":2,"scale":[1,1]})", "error: 索引越界：2"},
        {R"({"op":"boneTarget","bone":"leg"})", "error: 找不到：leg"},
        {R"({"op":"slotTint","slot":"a\u0000b"})", "error: 找不到：a b"},
        {R"({"op":"queue","track":0,"animation":"Walk","looping":false,"alpha":1,"mix":0,"delay":0})",
         "error: 找不到：Walk"},
        {R"({"op":"constraintMix","constraint":1})", "error: 索引越界：1"},
        {R"({"op":"slotAttachment","slot":3})", "error: 索引越界：3"},
        {R"({"op":"remap","slot":"none","attachment":"x","page":3})", "error: 找不到：none"},
        {R"({"op":"boneTarget","bone":"arm","position":[1e39,0]})", "error: 无效的骨骼目标"},
        {R"({"op":"boneTarget","bone":"arm","rotation":-1e39})", "error: 无效的骨骼目标"},
        {R"({"op":"slotAttachment","slot":"hat","attachment":"nope"})", "error: 当前装扮中找不到该附件"},
        {R"({"op":"packAtlas","page":0,"maxSize":64,"padding":1,"parts":[["hat","hat",4,4,null]]})",
         "error: 运行时图集需使用独立的非零纹理编号"},
        {R"({"op":"packAtlas","page":1,"maxSize":64,"padding":1,"parts":[["hat","hat",4,4,null]]})",
         "error: 运行时图集需使用独立的非零纹理编号"},
        {R"({"op":"packAtlas","page":8,"maxSize":64,"padding":1,"parts":[["hat","hat",2,4,null],["hat","hat",2,4,null]]})",
         "error: 图集中同一插槽的附件重复"},
        {R"({"op":"queue","track":0,"animation":0,"looping":false,"alpha":1.0001,"mix":0,"delay":0})",
         "error: 队列动作或混合参数无效"},
        {R"({"op":"setTrackOptions","track":5,"options":{}})", "error: 轨道没有正在播放的动作"},
        {R"({"op":"setTrackOptions","track":0,"options":{"speed":-1}})", "error: 轨道范围、时间、速度或权重无效"},
        {R"({"op":"boneChannels","bone":"arm","shear":[0,1e39]})", "error: 骨骼或局部姿态值无效"},
        {R"({"op":"constraintMix","constraint":"follow","mix":2})", "error: 约束编号或混合量无效"},
        {R"({"op":"slotTint","slot":"hat","color":[1,1,1,1.0000001]})", "error: 插槽或 RGBA 颜色无效"},
        {R"({"op":"remap","slot":"hat","attachment":"body","page":3})", "error: 当前装扮中找不到指定的模板附件"},
        {R"({"op":"remap","slot":"tip","attachment":"tip","page":3})", "error: 只能给可绘制的区域或网格换图"},
        {R"({"op":"remap","slot":"hat","attachment":"hat","page":0})", "error: 图集编号或 UV 区域无效"},
        {R"({"op":"remap","slot":"hat","attachment":"hat","page":3,"uv":[0,0,0,1]})", "error: 图集编号或 UV 区域无效"},
        {R"({"op":"packAtlas","page":8,"maxSize":64,"padding":1,"parts":[]})", "error: 图集尺寸无效"},
        {R"({"op":"packAtlas","page":8,"maxSize":4,"padding":1,"parts":[["hat","hat",4,4,null]]})",
         "error: 图块超过图集边长"},
        {R"({"op":"packAtlas","page":8,"maxSize":64,"padding":1,"parts":[["hat","hat",2,4,null]]})",
         "error: 图块 RGBA 字节数与尺寸不符"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, four), c.message) << c.text;
}

// Several calls are wrong in more than one way, which fixes the order: the instance and skeleton
// first, then the text and image pointers, and only then the parsing.
TEST_F(CommandExecution, PointerChecksComeFirst) {
    const char* events = R"({"op":"events"})";
    const uint8_t byte = 0;
    EXPECT_EQ(kelmo_runtime_command(nullptr, skeleton, events, nullptr, 0), nullptr);
    EXPECT_EQ(kelmo_test::last_error(), "角色实例尚未加载");
    // The text is null too and the image has a length without a pointer, yet the missing skeleton
    // is what gets reported.
    EXPECT_EQ(kelmo_runtime_command(instance, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(kelmo_test::last_error(), "角色实例尚未加载");
    EXPECT_EQ(kelmo_runtime_command(instance, skeleton, nullptr, &byte, 1), nullptr);
    EXPECT_EQ(kelmo_test::last_error(), "命令或图像缓冲为空");
    // "[" is not valid JSON, but the null image with length 4 is noticed before the text is
    // parsed.
    EXPECT_EQ(kelmo_runtime_command(instance, skeleton, "[", nullptr, 4), nullptr);
    EXPECT_EQ(kelmo_test::last_error(), "命令或图像缓冲为空");

    // Success leaves the last error empty; no pixels with length 0 is no image.
    KelmoReply* reply = kelmo_runtime_command(instance, skeleton, events, nullptr, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(kelmo_last_error(), nullptr);
    kelmo_reply_free(reply);
    // A newline after the command is accepted, unlike the stray x in the table above. A length of
    // 0 means no image even when the pointer is set.
    reply = kelmo_runtime_command(instance, skeleton, "{\"op\":\"events\"}\n", &byte, 0);
    ASSERT_NE(reply, nullptr);
    kelmo_reply_free(reply);
}

TEST_F(CommandExecution, ReplyFunctions) {
    KelmoReply* reply = kelmo_runtime_command(instance, skeleton, R"({"op":"getTrack","track":0})", nullptr, 0);
    ASSERT_NE(reply, nullptr);
    // The reply outlives the instance and the skeleton.
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
    // Cleared so that nothing later in the fixture uses or frees the two released handles.
    instance = nullptr;
    skeleton = nullptr;
    EXPECT_EQ(std::string(kelmo_reply_json(reply)).substr(0, 9), "{\"alpha\":");
    // 99 is a marker: it shows below that the length is really written as 0 here, and that it is
    // left alone when the reply is null.
    size_t length = 99;
    // A reply without an image still gives a pointer that is not null, so callers have to go by
    // the length. Null is returned only for a null reply, as checked below.
    EXPECT_NE(kelmo_reply_pixels(reply, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_NE(kelmo_reply_pixels(reply, nullptr), nullptr);
    kelmo_reply_free(reply);

    EXPECT_EQ(kelmo_reply_json(nullptr), nullptr);
    length = 99;
    EXPECT_EQ(kelmo_reply_pixels(nullptr, &length), nullptr);
    EXPECT_EQ(length, 99u);
    // Freeing null must be accepted and do nothing.
    kelmo_reply_free(nullptr);
}

}  // namespace
