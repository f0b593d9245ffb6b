// The reference of the command protocol, docs/command-protocol.md, generated
// from the request reader's field tables (kelmo-ffi/src/command_fields.hpp):
// every op with its fields in array order, their types and whether they may
// be left out, beside the hand-written notes below (what the op does, what a
// left-out field means, the reply, the errors). Every example exchange is
// run through kelmo_runtime_command on the sample skeleton while the
// document is made, so the replies and messages shown are the library's
// own. A test compares the committed document with this program's output;
// a note for a field the tables do not have, or a field without a note,
// fails the generation.
//
//   kelmo_command_doc              prints the document
//   kelmo_command_doc --check F    fails unless file F holds the document
//   kelmo_command_doc --write F    writes the document to F
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "command_fields.hpp"
#include "doc_tool.hpp"
#include "kelmo_ffi.h"

namespace {

using namespace kelmo_ffi::command;

// ---------------------------------------------------------------------------
// The hand-written notes.

struct FieldNote {
    std::string_view key;
    std::string_view meaning;
    std::string_view absent = {};  // optional fields only: what leaving it out means
};

// One line of an example exchange: a command (with a number of pixel bytes
// for "packAtlas"), or an update of the instance by `update` seconds.
struct Step {
    std::string_view command = {};
    std::size_t pixels = 0;
    float update = 0.0f;
};

struct RecordNote {
    std::string_view name;  // the op, or the nested record's heading
    std::string_view summary;
    std::vector<FieldNote> fields;
    std::string_view reply = {};
    std::vector<std::string_view> errors = {};
    std::vector<Step> example = {};
};

Step update(float seconds) { return Step{{}, 0, seconds}; }

const std::vector<RecordNote>& notes() {
    static const std::vector<RecordNote> list = {
        {"queue",
         "Queues a clip on a track. It starts when the clip playing there reaches the end of its range (of the "
         "current lap, for a looping clip) plus `delay` seconds, crossfading from it over `mix` seconds; on a "
         "track that plays nothing and has no queue, a clip whose delay is 0 or less starts at once (its "
         "\"start\" event comes with the next update). A clip queued behind others waits its turn: its delay "
         "counts from the end of the clip before it.",
         {{"track", "the track; any number, tracks are layered in ascending order"},
          {"animation", "the animation to play"},
          {"looping", "whether the clip loops once it plays"},
          {"alpha", "its weight, from 0 to 1"},
          {"mix", "the crossfade in seconds, finite and not negative (0.0001 or less: none)"},
          {"delay", "seconds after the end of the clip before it (finite; a negative delay starts it earlier)"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such animation.",
          "`队列动作或混合参数无效`: `alpha` outside 0 to 1, `mix` negative or not finite, or `delay` not finite."},
         {{R"({"op":"queue","track":1,"animation":"attack","looping":false,"alpha":1,"mix":0,"delay":0})"},
          {R"(["queue",1,"idle",true,1,0.2,0.5])"},
          {R"({"op":"getQueue","track":1})"},
          {R"({"op":"queue","track":1,"animation":"jump","looping":false,"alpha":1,"mix":0,"delay":0})"},
          {R"({"op":"queue","track":1,"animation":0,"looping":false,"alpha":2,"mix":0,"delay":0})"}}},
        {"getTrack",
         "Reads the clip playing on a track.",
         {{"track", "the track"}},
         "`null` when the track plays nothing; otherwise an object: `alpha` (the weight), `animation` (its "
         "index), `end` (the end of the played range, seconds), `entry` (the serial number of this clip on the "
         "track, the one its events carry), `looping`, `mixDuration` (the length of the crossfade into it), "
         "`mixTime` (the time spent in that crossfade), `queued` (the number of clips waiting on the track), "
         "`speed`, `start` (the start of the played range), `time` (its clock, seconds into the animation) and "
         "`track`.",
         {},
         {{R"(["getTrack",0])"},
          update(0.25f),
          {R"({"op":"getTrack","track":0})"},
          {R"({"op":"getTrack","track":5})"},
          {R"({"op":"getTrack","track":"0"})"}}},
        {"setTrackOptions",
         "Changes the clip playing on a track; options left out stay as they are. A new `time`, `start` or "
         "`end` moves the clock (to `time`, or into the new range) and lets the clip complete again. Re-poses "
         "the instance.",
         {{"track", "the track"}, {"options", "the changes"}},
         "`null`.",
         {"`轨道没有正在播放的动作`: the track plays nothing.",
          "`轨道范围、时间、速度或权重无效`: the range is not 0 ≤ `start` ≤ `end` ≤ the animation's duration, "
          "`time` lies outside it, `speed` is negative or not finite, or `alpha` lies outside 0 to 1."},
         {{R"({"op":"setTrackOptions","track":0,"options":{"speed":0.5,"time":1.5}})"},
          {R"(["getTrack",0])"},
          {R"(["setTrackOptions",0,[null,null,0.5,1.5,null,false]])"},
          {R"(["getTrack",0])"},
          {R"({"op":"setTrackOptions","track":3,"options":{}})"},
          {R"({"op":"setTrackOptions","track":0,"options":{"end":9}})"},
          {R"({"op":"setTrackOptions","track":0,"options":{"loop":true}})"}}},
        {"getQueue",
         "Reads the clips waiting on a track, the next one first.",
         {{"track", "the track"}},
         "an array, empty when nothing waits, of objects with the clip's `alpha`, `animation` (its index), "
         "`delay`, `looping` and `mix`.",
         {},
         {{R"({"op":"queue","track":0,"animation":"attack","looping":false,"alpha":1,"mix":0.1,"delay":0})"},
          {R"({"op":"getQueue","track":0})"},
          {R"({"op":"getQueue","track":4})"}}},
        {"clearQueue",
         "Drops the clips waiting on a track (the playing clip plays on).",
         {{"track", "the track"}},
         "`null`, also when nothing was queued.",
         {},
         {{R"({"op":"queue","track":0,"animation":"attack","looping":false,"alpha":1,"mix":0.1,"delay":0})"},
          {R"({"op":"clearQueue","track":0})"},
          {R"({"op":"getQueue","track":0})"}}},
        {"events",
         "Reads the playback events of the last update, in the order they were raised. The object form "
         "ignores every other member; the array form takes no elements.",
         {},
         "an array, empty when the last update raised nothing, of objects: `animation` (its index), `entry` "
         "(the serial number of the clip concerned), `kind` (\"start\", \"interrupt\", \"end\", \"dispose\", "
         "\"complete\" or \"event\"), `time` (the clip's time) and `track`; an \"event\" also has `marker`, "
         "the event key that fired, with its `float_value`, `int_value`, `name`, `string_value` and `time`.",
         {},
         {{R"({"op":"queue","track":1,"animation":"attack","looping":false,"alpha":1,"mix":0,"delay":0})"},
          update(0.25f),
          {R"({"op":"events"})"},
          {R"(["events",0])"}}},
        {"boneChannels",
         "Replaces a bone's local scale and shear after the animations are applied (the values are written as "
         "given, not mixed). A command with neither removes the bone's override. Re-poses the instance.",
         {{"bone", "the bone"},
          {"scale", "the local scale [x, y]", "the animated scale stays"},
          {"shear", "the local shear [x, y] in degrees", "the animated shear stays"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such bone.",
          "`骨骼或局部姿态值无效`: a value is not finite."},
         {{R"({"op":"boneChannels","bone":"head","scale":[1.5,1.5]})"},
          {R"(["boneChannels","head",null,null])"},
          {R"({"op":"boneChannels","bone":"head","scale":[1.5]})"},
          {R"({"op":"boneChannels","bone":99,"scale":[1,1]})"},
          {R"({"op":"boneChannels","bone":"head","shear":[1e39,0]})"}}},
        {"boneTarget",
         "Pins a bone in world space after inheritance, its children following. A command with neither "
         "`position` nor `rotation` removes the bone's target. Re-poses the instance.",
         {{"bone", "the bone"},
          {"position", "the world position [x, y]", "the position is not pinned"},
          {"rotation", "the world rotation in degrees", "the rotation is not pinned"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such bone.", "`无效的骨骼目标`: a value is not finite."},
         {{R"({"op":"boneTarget","bone":"weapon","position":[120,80],"rotation":45})"},
          {R"({"op":"boneTarget","bone":"weapon"})"},
          {R"({"op":"boneTarget","bone":"weapon","rotation":1e39})"}}},
        {"constraintMix",
         "Overrides the mix of a constraint: the mix of an IK, physics or slider constraint, all four mixes "
         "of a transform constraint, the position and rotation mixes of a path constraint. Re-poses the "
         "instance.",
         {{"constraint", "the constraint (of any kind, by its index or name)"},
          {"mix", "the mix, from 0 to 1", "the override is removed"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such constraint.",
          "`约束编号或混合量无效`: `mix` outside 0 to 1."},
         {{R"({"op":"constraintMix","constraint":"leg_ik_l","mix":0.5})"},
          {R"({"op":"constraintMix","constraint":"leg_ik_l"})"},
          {R"({"op":"constraintMix","constraint":"lean","mix":1.5})"}}},
        {"slotTint",
         "Tints a slot: its colour is multiplied by `color`, channel by channel and alpha included, when the "
         "render buffers are built (the dark colour is not tinted). Re-poses the instance.",
         {{"slot", "the slot"}, {"color", "the tint [r, g, b, a], each from 0 to 1", "the tint is removed"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such slot.",
          "`插槽或 RGBA 颜色无效`: a channel outside 0 to 1."},
         {{R"({"op":"slotTint","slot":"torso","color":[1,0.5,0.5,1]})"},
          {R"(["slotTint","torso",null])"},
          {R"({"op":"slotTint","slot":"torso","color":[1,1,1]})"},
          {R"({"op":"slotTint","slot":"torso","color":[2,1,1,1]})"}}},
        {"slotAttachment",
         "Overrides the attachment a slot shows, over whatever its animations key. Re-poses the instance.",
         {{"slot", "the slot"},
          {"attachment",
           "the name of an attachment the slot can show under the active skins; \"\" hides the slot",
           "the override is removed"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such slot.",
          "`当前装扮中找不到该附件`: the active skins give the slot no attachment of that name."},
         {{R"({"op":"slotAttachment","slot":"head","attachment":""})"},
          {R"({"op":"slotAttachment","slot":"head","attachment":"helmet"})"},
          {R"({"op":"slotAttachment","slot":"head"})"}}},
        {"remap",
         "Re-textures one attachment of a slot (a region or a mesh, found by name under the active skins) "
         "onto a page: the texture coordinates inside `sourceUv` map linearly onto `uv` of `page`, and the "
         "attachment's draw commands name `page` as their texture. Without `page` it removes the slot's "
         "mapping of that attachment (nothing happens when there is none). The page may be any texture id but "
         "0: a runtime atlas page or a texture of the host's own. Takes effect at the next render build.",
         {{"slot", "the slot"},
          {"attachment", "the name of the attachment"},
          {"page", "the texture id to draw it with", "the mapping is removed"},
          {"uv", "the target rectangle [u0, v0, u1, v1] on the page", "the whole page, [0, 0, 1, 1]"},
          {"sourceUv", "the source rectangle [u0, v0, u1, v1] in the attachment's texture coordinates",
           "the region's `uv`, or the box around the mesh's `uvs`"}},
         "`null`.",
         {"`索引越界：<index>` or `找不到：<name>`: no such slot.",
          "`当前装扮中找不到指定的模板附件`: the active skins give the slot no attachment of that name.",
          "`只能给可绘制的区域或网格换图`: the attachment is not a region or a mesh.",
          "`图集编号或 UV 区域无效`: `page` is 0, or a rectangle is not finite or has no width or no height."},
         {{R"({"op":"remap","slot":"weapon","attachment":"sword","page":7,"uv":[0,0,0.5,1]})"},
          {R"({"op":"remap","slot":"weapon","attachment":"sword"})"},
          {R"({"op":"remap","slot":"weapon","attachment":"bow","page":7})"},
          {R"({"op":"remap","slot":"hitbox","attachment":"body_hitbox","page":7})"},
          {R"(["remap","weapon","sword",0,null,null])"}}},
        {"packAtlas",
         "Packs RGBA images into a runtime atlas page and re-textures a slot attachment onto each image, as "
         "\"remap\" does with the image's rectangle as the target. The images come in the `pixels` buffer of "
         "`kelmo_runtime_command`, one after another in part order, each `width` × `height` × 4 bytes, row by "
         "row from the top. They are placed on shelves, tallest first, each with `padding` pixels around it "
         "that repeat its edge pixels; the page is as wide and as high as the shelves need, at most `maxSize` "
         "on each side. Every part is checked before anything changes; then the mappings of an earlier page "
         "with the same number are dropped and the page replaces it. The host uploads the reply's pixels as "
         "the texture of id `page`.",
         {{"page", "the page's texture id: not 0 and not the id of a skeleton texture"},
          {"maxSize", "the largest side of the page in pixels, at most 16384"},
          {"padding", "the pixels around each image, at most half of `maxSize`"},
          {"parts", "the images, in the order of their pixels"}},
         "an object: `height` and `width` (the page's size in pixels), `page`, and `regions`, one object per "
         "part in part order: `height`, `width`, `x` and `y` (the image's rectangle on the page in pixels, "
         "padding excluded) and `uv` (the same rectangle in texture coordinates). The reply's pixels "
         "(`kelmo_reply_pixels`) are the page, `width` × `height` × 4 bytes of straight RGBA, row by row from "
         "the top; what no image covers is transparent black.",
         {"`运行时图集需使用独立的非零纹理编号`: `page` is 0 or the id of a skeleton texture.",
          "`图集尺寸无效`: no parts, `maxSize` 0 or above 16384, or `padding` above half of `maxSize`.",
          "`图块超过图集边长`: an image of width or height 0, or wider or higher than `maxSize` less twice "
          "`padding`.",
          "`图块过大`, `图块过多`, `图集过大`: sizes whose byte counts overflow 64 bits.",
          "`图块 RGBA 字节数与尺寸不符`: the pixel buffer's length is not the sum of the images' sizes.",
          "`指定尺寸放不下全部换装图块`: the images do not fit on a page of `maxSize`.",
          "`无法分配图集`: no memory for the page.",
          "`索引越界：<index>` or `找不到：<name>`: a part names no slot.",
          "`图集中同一插槽的附件重复`: two parts name the same slot and attachment.",
          "The messages of \"remap\" for a part's attachment and `sourceUv`."},
         {{R"({"op":"packAtlas","page":9,"maxSize":64,"padding":1,"parts":[)"
           R"({"slot":"weapon","attachment":"sword","width":4,"height":4},)"
           R"({"slot":"eyes","attachment":"eyes","width":4,"height":4}]})",
           128},
          {R"({"op":"packAtlas","page":1,"maxSize":64,"padding":1,"parts":[["weapon","sword",4,4,null]]})", 64},
          {R"({"op":"packAtlas","page":9,"maxSize":64,"padding":1,"parts":[["weapon","sword",4,4,null]]})", 60}}},
        {"TrackOptions",
         "The changes of \"setTrackOptions\": an object or an array of its six fields; every field may be left "
         "out of the object (or be null), and what is left out stays as it is.",
         {{"speed", "the clock's rate, finite and not negative", "unchanged"},
          {"alpha", "the weight, from 0 to 1", "unchanged"},
          {"start", "the start of the played range, seconds into the animation", "unchanged"},
          {"end", "the end of the played range; 0 ≤ `start` ≤ `end` ≤ the animation's duration", "unchanged"},
          {"time", "the clock, within the range", "unchanged, or moved into a new range"},
          {"looping", "whether the clip loops", "unchanged"}}},
        {"Part",
         "One image of \"packAtlas\": an object or an array of its five fields. Members of other names are "
         "ignored in the object form.",
         {{"slot", "the slot to re-texture"},
          {"attachment", "the name of the slot's attachment to re-texture"},
          {"width", "the image's width in pixels"},
          {"height", "the image's height in pixels"},
          {"sourceUv", "as in \"remap\"", "as in \"remap\""}}},
    };
    return list;
}

[[noreturn]] void broken(const std::string& why) {
    std::cerr << "kelmo_command_doc: " << why << "\n";
    std::exit(1);
}

std::set<std::string_view>& used_notes() {
    static std::set<std::string_view> used;
    return used;
}

const RecordNote& note_of(std::string_view name) {
    for (const RecordNote& n : notes()) {
        if (n.name == name) {
            used_notes().insert(n.name);
            return n;
        }
    }
    broken("no note for " + std::string(name));
}

// ---------------------------------------------------------------------------
// Types of the field tables.

template <class T>
struct IsOptionalType : std::false_type {};
template <class T>
struct IsOptionalType<std::optional<T>> : std::true_type {};

template <class T>
std::string type_text() {
    if constexpr (std::is_same_v<T, bool>) {
        return "bool";
    } else if constexpr (std::is_same_v<T, float>) {
        return "f32";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::is_same_v<T, std::size_t>) {
        return "usize";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, Id>) {
        return "[Id](#field-types)";
    } else if constexpr (std::is_same_v<T, Pair>) {
        return "array of 2 f32";
    } else if constexpr (std::is_same_v<T, Quad>) {
        return "array of 4 f32";
    } else if constexpr (std::is_same_v<T, kelmo::TrackOptions>) {
        return "[TrackOptions](#trackoptions)";
    } else if constexpr (std::is_same_v<T, std::vector<Part>>) {
        return "array of [Part](#part)";
    } else {
        static_assert(IsOptionalType<T>::value, "a field type the reference does not know");
        return type_text<typename T::value_type>() + " or null";
    }
}

// ---------------------------------------------------------------------------
// Example exchanges, run on a fresh instance of the sample skeleton.

struct Sample {
    KelmoSkeleton* skeleton = nullptr;
    Sample() {
        const std::optional<std::string> text = kelmo_tools::read_file(KELMO_SAMPLES_DIR "/hero.json");
        if (!text) broken("cannot read the sample skeleton");
        skeleton = kelmo_skeleton_load_json(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        if (!skeleton) broken(std::string("the sample skeleton does not load: ") + kelmo_last_error());
    }
    ~Sample() { kelmo_skeleton_free(skeleton); }
};

std::string exchange(const std::vector<Step>& steps) {
    static Sample sample;
    KelmoInstance* instance = kelmo_instance_create(sample.skeleton);
    std::string out = "```\n";
    for (const Step& step : steps) {
        if (step.command.empty()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(step.update));
            kelmo_instance_update(instance, sample.skeleton, step.update);
            out += std::string("(update ") + seconds + " s)\n";
            continue;
        }
        // Images of one colour each, as many bytes as the step gives.
        std::vector<std::uint8_t> pixels(step.pixels, 0x80);
        const std::string command(step.command);
        KelmoReply* reply = kelmo_runtime_command(instance, sample.skeleton, command.c_str(),
                                                  pixels.empty() ? nullptr : pixels.data(), pixels.size());
        out += "> " + command;
        if (step.pixels > 0) out += "   (pixels: " + std::to_string(step.pixels) + " bytes)";
        out += "\n";
        if (reply == nullptr) {
            out += std::string("! ") + kelmo_last_error() + "\n";
            continue;
        }
        out += std::string("< ") + kelmo_reply_json(reply);
        std::size_t length = 0;
        kelmo_reply_pixels(reply, &length);
        if (length > 0) out += "   (pixels: " + std::to_string(length) + " bytes)";
        out += "\n";
        kelmo_reply_free(reply);
    }
    kelmo_instance_free(instance);
    return out + "```\n";
}

// ---------------------------------------------------------------------------
// The sections.

template <class R, std::size_t... I>
std::string record_section(std::string_view name, bool op, std::index_sequence<I...>) {
    const RecordNote& note = note_of(name);
    [[maybe_unused]] const auto& fields = Record<R>::fields;
    std::set<std::string_view> keys;
    ((keys.insert(std::get<I>(fields).key)), ...);
    for (const FieldNote& f : note.fields) {
        if (!keys.contains(f.key)) broken("the note of " + std::string(name) + " names no field " + std::string(f.key));
    }

    std::string s = "\n### " + std::string(name) + "\n\n" + std::string(note.summary) + "\n\n";
    std::string array_form = op ? "\"" + std::string(name) + "\"" : "";
    ((array_form += std::string(op || I > 0 ? ", " : "") + std::string(std::get<I>(fields).key)), ...);
    s += "Array form: `[" + array_form + "]`.\n";
    if constexpr (sizeof...(I) > 0) {
        s += "\n| Field | Type | Presence | Left out or null | Meaning |\n|---|---|---|---|---|\n";
        const auto row = [&](const auto& field) {
            using Member = std::remove_cvref_t<decltype(std::declval<R&>().*(field.member))>;
            const FieldNote* found = nullptr;
            for (const FieldNote& f : note.fields) {
                if (f.key == field.key) found = &f;
            }
            if (found == nullptr) broken("no note for field " + std::string(field.key) + " of " + std::string(name));
            if (field.required != found->absent.empty()) {
                broken("field " + std::string(field.key) + " of " + std::string(name) +
                       (field.required ? " is required but its note says what leaving it out means"
                                       : " is optional but its note does not say what leaving it out means"));
            }
            s += "| `" + std::string(field.key) + "` | " + type_text<Member>() + " | " +
                 (field.required ? "required" : "optional") + " | " +
                 (field.required ? std::string() : std::string(found->absent)) + " | " + std::string(found->meaning) +
                 " |\n";
        };
        (row(std::get<I>(fields)), ...);
    }
    if (!note.reply.empty()) s += "\nReply: " + std::string(note.reply) + "\n";
    if (!note.errors.empty()) {
        s += "\nErrors, besides the reader's:\n\n";
        for (std::string_view e : note.errors) s += "- " + std::string(e) + "\n";
    }
    if (!note.example.empty()) s += "\nExample:\n\n" + exchange(note.example);
    return s;
}

template <class R>
std::string section(std::string_view name, bool op) {
    return record_section<R>(name, op,
                             std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(Record<R>::fields)>>>());
}

template <std::size_t... I>
std::string op_sections(std::index_sequence<I...>) {
    std::string s;
    ((s += section<std::variant_alternative_t<I, Request>>(kOps[I], true)), ...);
    return s;
}

template <std::size_t... I>
std::string op_table(std::index_sequence<I...>) {
    std::string s = "| Op | Array form | Re-poses |\n|---|---|---|\n";
    const auto row = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
        using R = std::variant_alternative_t<J, Request>;
        const std::string_view op = kOps[J];
        std::string form = "\"" + std::string(op) + "\"";
        std::apply([&](const auto&... f) { ((form += ", " + std::string(f.key)), ...); }, Record<R>::fields);
        constexpr std::string_view reposing[] = {"setTrackOptions", "boneChannels", "boneTarget",
                                                 "constraintMix",   "slotTint",     "slotAttachment"};
        bool reposes = false;
        for (std::string_view r : reposing) reposes = reposes || r == op;
        s += "| [" + std::string(op) + "](#" + kelmo_tools::anchor(op) + ") | `[" + form + "]` | " + (reposes ? "yes" : "no") +
             " |\n";
    };
    (row(std::integral_constant<std::size_t, I>()), ...);
    return s;
}

std::string document_text() {
    std::string s = R"(# The command protocol

<!-- Generated by tools/command_protocol_doc.cpp from the request reader's
field tables (kelmo-ffi/src/command_fields.hpp), with the notes kept in the
generator; every example exchange is run on samples/hero.json while the
document is made. Do not edit; regenerate with
`cmake --build build/release --target command_protocol_doc`. -->

`kelmo_runtime_command(instance, skeleton, json, pixels, pixels_len)` reads
one command, a NUL-terminated JSON text, carries it out against the instance
and its skeleton and returns a `KelmoReply`: the answer as compact JSON text
(`kelmo_reply_json`) and, for "packAtlas", the pixels of the page it packed
(`kelmo_reply_pixels`). Release the reply with `kelmo_reply_free`; it refers
to neither the instance nor the skeleton and may outlive both. A rejected
command returns NULL with its message in `kelmo_last_error()` and has changed
nothing.

In the examples, `>` is a command sent, `<` its reply, `!` the message of a
rejected command, and `(update 0.25 s)` a call of `kelmo_instance_update`
between commands. Each example starts from a new instance of the sample
skeleton (`samples/hero.json`, whose track 0 plays its animation 0, "idle",
looping):

)";
    s += exchange({{R"({"op":"queue","track":1,"animation":"attack","looping":false,"alpha":1,"mix":0,"delay":0})"},
                   update(0.25f),
                   {R"({"op":"events"})"},
                   {R"(["getTrack",1])"},
                   {R"({"op":"getTrack","track":"1"})"}});
    s += R"(
## Reading a command

- A command is an object that names its op by the key "op", anywhere among
  its members (`{"op": "getTrack", "track": 0}`), or an array with the op
  first and the fields after it in the order of the op's table
  (`["getTrack", 0]`). Op names and keys are compared exactly (case
  matters).
- Object form: every field of the op's table must be given once, except the
  optional ones; a key the op does not have is an error (the members of
  "events" and unknown members of a part of "packAtlas" are ignored).
  Optional fields may be left out or be `null`, which means the same.
- Array form: every field needs its element, optional ones included (`null`
  to leave one out); more elements than fields are an error.
- The text must be one JSON value (no comments, no trailing commas, no NaN or
  infinity), followed by nothing but whitespace. Arrays and objects nest at
  most 127 levels deep, the command's own bracket counting as the first;
  values under ignored keys count too.
- Errors of the JSON text and of the op's name end with the position of the
  fault, ` at line L column C` (C counts bytes); errors of the fields have no
  position. A field error is reported even when the text has trailing
  characters after the command. Every message is listed with an English gloss
  in [messages.md](messages.md).

## Field types

- `usize`: an unsigned integer (0 to 18446744073709551615); `u32`: an
  unsigned integer up to 4294967295. A number with a fraction or an
  exponent (`1.0`, `1e2`, `-0`) is not an integer.
- `f32`: any number, read as the nearest single-precision value (beyond its
  range, an infinity of the same sign, which the op then refuses where it
  needs a finite value).
- `bool`: `true` or `false`; `string`: a string, UTF-8.
- `array of N f32`: exactly N numbers: a pair `[x, y]`, or a quad: a colour
  `[r, g, b, a]` or a rectangle `[u0, v0, u1, v1]` of texture coordinates.
- `Id`: an element of one of the skeleton's lists (the animations, bones,
  constraints or slots): an index (an unsigned integer, which must be below
  the list's length: else `索引越界：<index>`) or a name (a string, which
  selects the first element of exactly that name: else `找不到：<name>`).
  The string `"3"` is a name, not an index.

## Replies

A reply is compact JSON: `null` for the ops that answer nothing, objects
with their keys in ascending byte order, integers for indices, counts and
sizes, and single-precision values widened to double in their shortest form
(0.1 is written `0.10000000149011612`, 1 is `1.0`; an infinity or NaN is
`null`). The JSON text stays valid until `kelmo_reply_free`.

## Ops

)";
    s += op_table(std::make_index_sequence<kOps.size()>());
    s += R"(
"Re-poses": the op poses the instance again before it returns, so world
transforms, queries and the next render build show the change at once. The
other ops take effect at the next update, evaluation, refresh or render
build.
)";
    s += op_sections(std::make_index_sequence<kOps.size()>());
    s += "\n## Records inside ops\n";
    s += section<kelmo::TrackOptions>("TrackOptions", false);
    s += section<Part>("Part", false);
    for (const RecordNote& n : notes()) {
        if (!used_notes().contains(n.name)) broken("the note of " + std::string(n.name) + " belongs to no op or record");
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    return kelmo_tools::run_doc_tool(argc, argv, document_text(), "the request reader's field tables",
                                     "command_protocol_doc");
}
