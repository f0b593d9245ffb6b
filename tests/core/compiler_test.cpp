// Loading and compiling skeletons: every load message, the order in which
// checks win, the bone update order, topology identities and the keyframe
// sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/loader.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo {
namespace {

// ---------------------------------------------------------------------------
// Skeleton texts: a minimal valid skeleton, changed one part at a time.

const std::string kRoot = R"([{"name":"root","length":0,"setup":[0,0,0,1,1]}])";

// Each member holds the raw JSON text of one top-level array, so a test can put in anything, valid
// or not, for one part while the defaults keep the rest loadable: one root bone and nothing else.
// Tests fill it with designated initializers, which C++ requires in declaration order, so
// reordering the members breaks those initializers.
struct Doc {
    std::string bones = kRoot;
    std::string slots = "[]";
    std::string animations = "[]";
    std::string skins = "[]";
    std::string constraints = "[]";
    std::string textures = "[]";

    // Splices the parts in as they stand, with no escaping or checking. A part must therefore be a
    // complete JSON array, unless the case is meant to fail in the reader.
    std::string text() const {
        return R"({"name":"t","bones":)" + bones + R"(,"slots":)" + slots + R"(,"animations":)" + animations +
               R"(,"skins":)" + skins + R"(,"constraints":)" + constraints + R"(,"textures":)" + textures + "}";
    }
};

// Bones b0, b1, ... with the given parents ("null" for a root).
std::string bones_with_parents(const std::vector<std::string>& parents) {
    std::string out = "[";
    for (std::size_t i = 0; i < parents.size(); ++i) {
        if (i > 0) out += ",";
        // The parent text goes in unquoted, so "null" and "0" become a JSON null and a number.
        // {"null", "0"} gives b0 as a root and b1 as its child; an index past the end, such as
        // "9", is passed on for the loader to reject.
        out +=
            R"({"name":"b)" + std::to_string(i) + R"(","parent":)" + parents[i] + R"(,"length":1,"setup":[0,0,0,1,1]})";
    }
    return out + "]";
}

// The arguments are JSON text rather than values: `attachment` is null or one attachment object,
// `extras` an array of them, `bone` a bare number. Slots built here share the name "s", so in a
// list of several only the index in a message such as 插槽[1] tells them apart.
std::string slot(const std::string& attachment = "null", const std::string& extras = "[]",
                 const std::string& bone = "0") {
    return R"({"name":"s","bone_index":)" + bone + R"(,"color":[1,1,1,1],"blend_mode":"Normal","attachment":)" +
           attachment + R"(,"extra_attachments":)" + extras + "}";
}

// Puts the attachment in slot 0 on bone 0, which the default root bone satisfies, so the
// attachment is the only part left that can fail.
std::string one_slot(const std::string& attachment) { return "[" + slot(attachment) + "]"; }

// `x` is text so that a case can pass 1e39. That is above the largest finite float, about 3.4e38,
// but the reader accepts it, so the value gets as far as the geometry checks instead of failing as
// a syntax error.
std::string region(const std::string& x) { return R"({"Region":["r",)" + x + R"(,0,0,1,1,[1,1,1,1],0,[0,0,1,1]]})"; }

// Four points of two numbers each, the shape of both a vertex list and a UV list, so the same text
// serves as either and the two counts match.
const std::string kQuad = "[[0,0],[1,0],[1,1],[0,1]]";

// Fields of a mesh are positional, so the order here has to match the loader's. `weights` is an
// array with one list per vertex, or empty for none; `parent` is null or an object with a slot
// index and an attachment name, which makes the mesh a linked one.
std::string mesh(const std::string& name, const std::string& vertices, const std::string& uvs,
                 const std::string& indices, const std::string& weights = "[]", const std::string& parent = "null") {
    return R"({"Mesh":[")" + name + R"(",)" + vertices + "," + uvs + "," + indices + "," + weights + ",[1,1,1,1],0," +
           parent + "]}";
}

// The geometry is valid (four vertices, four UVs, one triangle), so the result of loading depends
// on the weights alone.
std::string quad_mesh_weighted(const std::string& weights) { return mesh("m", kQuad, kQuad, "[0,1,2]", weights); }

// One weight list per quad vertex, each with one influence of `weight`.
std::string quad_weights(const std::string& weight) {
    // The same influence is repeated four times because the quad has four vertices, and a
    // non-empty weight array with fewer lists than vertices is rejected.
    const std::string w = R"([{"bone_index":0,"weight":)" + weight + R"(,"local_pos":[0,0]}])";
    return "[" + w + "," + w + "," + w + "," + w + "]";
}

// `more` is appended straight after the bone tracks, so it is either empty or starts with a comma,
// as in ,"events":[...]. The name comes last among the parameters because only cases with two
// animations need to tell them apart.
std::string animation(const std::string& more = "", const std::string& duration = "1",
                      const std::string& bone_tracks = "[]", const std::string& name = "a") {
    return R"({"name":")" + name + R"(","duration":)" + duration + R"(,"bone_tracks":)" + bone_tracks + more + "}";
}

std::string one_animation(const std::string& more = "", const std::string& duration = "1",
                          const std::string& bone_tracks = "[]") {
    return "[" + animation(more, duration, bone_tracks) + "]";
}

// Sizes are passed as text like the other numbers. `edges` is written even when it is "[]", which
// matters: an empty list on a zero-sized texture fails, while a texture without that member loads.
std::string texture(const std::string& width, const std::string& height, const std::string& edges) {
    return R"([{"id":1,"name":"atlas","path":"atlas.png","width":)" + width + R"(,"height":)" + height +
           R"(,"pick_alpha_edges":)" + edges + "}]";
}

// Refers only to bone 0, so it is valid in the default document. Timeline cases use it as
// constraint 0 to check a track against a constraint of the same or another kind.
const std::string kTransform = R"({"Transform":["tc",0,[0],1,1,1,1]})";

// A constraint list holding one slider with the given members.
std::string slider(const std::string& members) {
    // `members` is the inside of a JSON object without braces or a leading comma. The result is a
    // whole array; a case that needs another constraint in front of the slider cuts the opening
    // bracket off with substr(1).
    return R"([{"Slider":{"name":"sl","value":0,"mix":1,)" + members + "}}]";
}

// Slider members with one target of `kind` addressing index 0.
std::string slider_target(const std::string& kind, const std::string& max_value = "1") {
    // Driving properties only lets the slider name animation 0 in a document without animations,
    // so the target itself is what the case tests.
    return R"("animation_index":0,"drive_properties_only":true,"targets":[{"kind":")" + kind +
           R"(","target_index":0,"min_value":0,"max_value":)" + max_value + "}]";
}

// Folds success and failure into one string, so a table can list "ok" next to the error messages
// and compare them all in the same way.
std::string load_result(const std::string& text) {
    const Result<SkeletonData> loaded = from_json_str(text);
    return loaded ? "ok" : loaded.error();
}

struct LoadCase {
    const char* label;
    std::string text;
    std::string expected;  // "ok" or the message
};

// Uses EXPECT rather than ASSERT, so one failing case does not hide those after it; the trace adds
// the label to the failure output.
void run(const std::vector<LoadCase>& cases) {
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(load_result(c.text), c.expected);
    }
}

// This helper and the two after it replace one part and leave the others at their defaults. They
// return a Doc rather than text, so the caller still has to call text().
Doc with_bones(std::string bones) {
    Doc d;
    d.bones = std::move(bones);
    return d;
}
Doc with_slots(std::string slots) {
    Doc d;
    d.slots = std::move(slots);
    return d;
}
Doc with_animations(std::string animations) {
    Doc d;
    d.animations = std::move(animations);
    return d;
}

// ---------------------------------------------------------------------------

TEST(Load, EveryMessage) {
    // Exactly 50 characters, which is why a brace added after it is reported at column 51. It has
    // no bones and would fail the bone count too, so the trailing-character cases also show that
    // the reader's errors come before the checks on content.
    const std::string valid_min = R"({"name":"t","bones":[],"slots":[],"animations":[]})";
    // Most cases break one thing by the smallest step: with one bone, index 1 is the first out of
    // range; a 2x2 texture has pixels 0 to 3, so edge 4 is the first bad one. Messages are
    // compared in full, including the quoted name and index, so rewording one means changing it
    // here as well. The missing-field error points at column 12, the closing brace of that short
    // text, because only there is it known that no bones follow.
    run({
        {"trailing brace", valid_min + "}", "解析 JSON 失败: trailing characters at line 1 column 51"},
        {"trailing on a later line", valid_min + "\n }", "解析 JSON 失败: trailing characters at line 2 column 2"},
        {"reader error", R"({"name":"t"})", "解析 JSON 失败: missing field `bones` at line 1 column 12"},
        {"no bones", with_bones("[]").text(), "工程至少需要一根骨骼"},
        {"alpha edges", Doc{.textures = texture("2", "2", "[0,4]")}.text(), "图集 'atlas' 的透明度索引无效"},
        {"bone length", with_bones(R"([{"name":"root","length":1e39,"setup":[0,0,0,1,1]}])").text(),
         "骨骼 'root' 含有无效数值"},
        {"skin entry slot",
         Doc{.skins = R"([{"name":"k","entries":[{"slot_index":0,"attachment":{"Point":["pt",0,0]}}]}])"}.text(),
         "皮肤附件 'pt' 引用了不存在的插槽"},
        {"skin bones", Doc{.skins = R"([{"name":"k","entries":[],"bones":[0,1]}])"}.text(),
         "皮肤 'k' 引用了不存在的骨骼"},
        {"skin constraints", Doc{.skins = R"([{"name":"k","entries":[],"constraints":[0]}])"}.text(),
         "皮肤 'k' 引用了不存在的约束"},
        {"region", with_slots(one_slot(region("1e39"))).text(), "图像 'r' 含有无效坐标"},
        {"mesh", with_slots(one_slot(mesh("m", kQuad, "[[0,0]]", "[0,1,2]"))).text(),
         "网格 'm' 的顶点、UV 或三角形索引不匹配"},
        {"clipping end slot", with_slots(one_slot(R"({"Clipping":["c",[[0,0],[1,0],[0,1]],1]})")).text(),
         "遮罩 'c' 的结束插槽越界"},
        {"point", with_slots(one_slot(R"({"Point":["p",0,-1e39]})")).text(), "挂点 'p' 含有无效坐标"},
        {"vertices", with_slots(one_slot(R"({"BoundingBox":["bb",[[0,0],[1e39,0]]]})")).text(),
         "附件 'bb' 的坐标或蒙皮权重无效"},
        {"constraint", Doc{.constraints = R"([{"Ik":["ik",[0],1,1,true]}])"}.text(), "约束 'ik' 引用了不存在的资源"},
        {"constraint timeline",
         Doc{.animations = one_animation(R"(,"ik_tracks":[{"constraint_index":1,"keys":[]}])"),
             .constraints = "[" + kTransform + "]"}
             .text(),
         "动画 'a' 的轨道与目标约束类型不匹配"},
        {"cycle", with_bones(bones_with_parents({"1", "0"})).text(), "骨骼 'b0' 存在父子循环依赖"},
        {"parent index", with_bones(bones_with_parents({"null", "0", "9"})).text(), "骨骼 'b2' 的父骨骼索引 9 越界"},
        {"slot bone", with_slots("[" + slot("null", "[]", "0") + "," + slot("null", "[]", "1") + "]").text(),
         "插槽[1] 's' 引用的骨骼索引 1 越界"},
        {"duration", with_animations(one_animation("", "-0.001")).text(), "动画 'a' 的时长不能为负数"},
        {"bone track",
         with_animations(one_animation("", "1", R"([{"bone_index":1,"translate":[],"rotate":[],"scale":[]}])")).text(),
         "动画 'a' 骨骼轨道引用的索引 1 越界"},
        {"slot track", with_animations(one_animation(R"(,"slot_tracks":[{"slot_index":0}])")).text(),
         "动画 'a' 插槽轨道引用的索引 0 越界"},
        {"deform track", with_animations(one_animation(R"(,"deform_tracks":[{"slot_index":3,"keys":[]}])")).text(),
         "动画 'a' FFD 变形轨道引用的插槽索引 3 越界"},
        {"event time", with_animations(one_animation(R"(,"events":[{"time":-1e39,"name":"e"}])")).text(),
         "动画 'a' 包含无效的事件时间"},
    });
}

// Names reach the message without escaping. The first name holds an apostrophe, braces and a
// quote: the quote is escaped in the JSON and arrives as a plain character, and the braces would
// be lost or fail if the finished message were used as a format string again. The length 1e39 and
// the bone index 4 are there only to provoke a message with the name in it.
TEST(Load, NamesAreInsertedAsTheyAre) {
    run({
        {"quote and braces in a bone name",
         with_bones(R"([{"name":"a'b {}\"","length":1e39,"setup":[0,0,0,1,1]}])").text(),
         "骨骼 'a'b {}\"' 含有无效数值"},
        {"unicode in a slot name",
         with_slots(R"([{"name":"左手","bone_index":4,"color":[1,1,1,1],"blend_mode":"Normal"}])").text(),
         "插槽[0] '左手' 引用的骨骼索引 4 越界"},
    });
}

// Documents here have two or more faults, and the expected message belongs to the check that must
// run first. Together they put textures before bone values; attachments before constraints;
// constraints before timeline kinds; then the bone order before slot bones, and those before each
// animation's own checks. Moving a check in the compiler changes which message a broken file
// gives, and shows up here.
TEST(Load, FirstFailingCheckWins) {
    // A width of 0 leaves no pixels, which is enough to fail although the edge list is empty.
    const std::string bad_texture = texture("0", "1", "[]");
    // Bone 5 is out of range in the one-bone documents, and is still the later fault where the
    // bones themselves are broken.
    const std::string bad_slot = "[" + slot("null", "[]", "5") + "]";
    // Timeline kinds are checked over all animations before any duration: the second animation's
    // wrong track is reported although the first has duration -1. The other per-animation checks
    // finish one animation before starting the next, so there the bad event time in the first wins
    // over the negative duration in the second. Skins likewise go one at a time, entries before
    // bone and constraint lists.
    run({
        {"no bones before everything",
         Doc{.bones = "[]", .slots = bad_slot, .animations = one_animation("", "-1"), .textures = bad_texture}.text(),
         "工程至少需要一根骨骼"},
        {"textures before bones",
         Doc{.bones = R"([{"name":"root","length":1e39,"setup":[0,0,0,1,1]}])", .textures = bad_texture}.text(),
         "图集 'atlas' 的透明度索引无效"},
        {"skin entries before skin bones",
         Doc{.skins = R"([{"name":"k","entries":[{"slot_index":0,"attachment":{"Point":["pt",0,0]}}],"bones":[9]}])"}
             .text(),
         "皮肤附件 'pt' 引用了不存在的插槽"},
        {"one skin fully before the next",
         Doc{.slots = "[" + slot() + "]",
             .skins = R"([{"name":"k1","entries":[],"constraints":[0]},)"
                      R"({"name":"k2","entries":[{"slot_index":1,"attachment":{"Point":["pt",0,0]}}]}])"}
             .text(),
         "皮肤 'k1' 引用了不存在的约束"},
        {"slot attachments before skin attachments",
         Doc{.slots = "[" + slot("null", "[" + region("1e39") + "]") + "]",
             .skins = R"([{"name":"k","entries":[{"slot_index":0,"attachment":{"Point":["pt",1e39,0]}}]}])"}
             .text(),
         "图像 'r' 含有无效坐标"},
        {"clipping end slot before its vertices", with_slots(one_slot(R"({"Clipping":["c",[[1e39,0]],7]})")).text(),
         "遮罩 'c' 的结束插槽越界"},
        {"mesh shape before its vertices",
         with_slots(one_slot(mesh("m", "[[1e39,0],[0,0],[0,1]]", "[[0,0],[0,0],[0,1]]", "[0,1]"))).text(),
         "网格 'm' 的顶点、UV 或三角形索引不匹配"},
        {"attachments before constraints",
         Doc{.slots = one_slot(region("1e39")),
             .constraints =
                 R"([{"Physics":{"name":"ph","bone_index":3,"inertia":0,"strength":0,"damping":0,"gravity":0,"wind":0,"rotate_mix":0,"translate_mix":0}}])"}
             .text(),
         "图像 'r' 含有无效坐标"},
        {"constraints before timelines",
         Doc{.animations = one_animation(R"(,"physics_tracks":[{"constraint_index":0,"keys":[]}])"),
             .constraints = R"([{"Ik":["ik",[0],4,1,true]}])"}
             .text(),
         "约束 'ik' 引用了不存在的资源"},
        {"timeline kinds before every duration",
         Doc{.animations = "[" + animation("", "-1", "[]", "first") + "," +
                           animation(R"(,"transform_tracks":[{"constraint_index":0,"keys":[]}])", "1", "[]", "second") +
                           "]",
             .constraints = R"([{"Ik":["ik",[0],0,1,true]}])"}
             .text(),
         "动画 'second' 的轨道与目标约束类型不匹配"},
        {"geometry before the bone order",
         Doc{.bones = bones_with_parents({"0"}), .slots = one_slot(region("1e39"))}.text(), "图像 'r' 含有无效坐标"},
        {"a cycle before a bad parent index", with_bones(bones_with_parents({"1", "0", "9"})).text(),
         "骨骼 'b0' 存在父子循环依赖"},
        {"a bad parent index before slots", Doc{.bones = bones_with_parents({"9"}), .slots = bad_slot}.text(),
         "骨骼 'b0' 的父骨骼索引 9 越界"},
        {"slots before animations", Doc{.slots = bad_slot, .animations = one_animation("", "-1")}.text(),
         "插槽[0] 's' 引用的骨骼索引 5 越界"},
        {"one animation fully before the next",
         with_animations("[" + animation(R"(,"events":[{"time":1e39,"name":"e"}])", "1", "[]", "first") + "," +
                         animation("", "-1", "[]", "second") + "]")
             .text(),
         "动画 'first' 包含无效的事件时间"},
        {"bone tracks before slot tracks",
         with_animations(one_animation(R"(,"slot_tracks":[{"slot_index":0}])", "1",
                                       R"([{"bone_index":2,"translate":[],"rotate":[],"scale":[]}])"))
             .text(),
         "动画 'a' 骨骼轨道引用的索引 2 越界"},
        {"a slot-track index before an event time",
         with_animations(one_animation(R"(,"slot_tracks":[{"slot_index":0}],"events":[{"time":1e39,"name":"e"}])"))
             .text(),
         "动画 'a' 插槽轨道引用的索引 0 越界"},
        {"slot tracks before deform tracks",
         with_animations(
             one_animation(R"(,"slot_tracks":[{"slot_index":1}],"deform_tracks":[{"slot_index":2,"keys":[]}])"))
             .text(),
         "动画 'a' 插槽轨道引用的索引 1 越界"},
    });
}

// Pairs of values on either side of a limit. The texture area must fit in 32 bits: 65536 * 65536
// is 2^32 and fails, while 65535 * 65537 is 2^32 - 1 = 4294967295, whose last pixel index
// 4294967294 is accepted. Edges must strictly increase, so a repeat fails like a decrease.
TEST(Load, ChecksAtTheirBoundaries) {
    const std::string ok = "ok";
    // Some cases pin down what is let through: an infinite control size, an event before time 0,
    // infinite keyframe times, and a slider target of kind IkMix that points at a Transform
    // constraint, where only the index has to exist. The sign tests are numeric: -0.0 equals zero
    // and passes as a weight or a duration, while -1e-40, too small for a normal float but still
    // below zero, fails as a weight.
    run({
        {"whitespace after the value", Doc{}.text() + " \n\r\t \n", ok},
        // textures
        {"no edges on a zero-sized texture",
         Doc{.textures = R"([{"id":1,"name":"atlas","path":"","width":0,"height":0}])"}.text(), ok},
        {"empty edges on a zero-sized texture", Doc{.textures = texture("0", "4", "[]")}.text(),
         "图集 'atlas' 的透明度索引无效"},
        {"area overflows 32 bits", Doc{.textures = texture("65536", "65536", "[]")}.text(),
         "图集 'atlas' 的透明度索引无效"},
        {"largest area", Doc{.textures = texture("65535", "65537", "[4294967294]")}.text(), ok},
        {"edges 0 1 3 in 2x2", Doc{.textures = texture("2", "2", "[0,1,3]")}.text(), ok},
        {"edge 4 in 2x2", Doc{.textures = texture("2", "2", "[0,4]")}.text(), "图集 'atlas' 的透明度索引无效"},
        {"repeated edge", Doc{.textures = texture("2", "2", "[1,1]")}.text(), "图集 'atlas' 的透明度索引无效"},
        {"decreasing edges", Doc{.textures = texture("2", "2", "[2,1]")}.text(), "图集 'atlas' 的透明度索引无效"},
        // bones
        {"infinite control size",
         with_bones(R"([{"name":"root","length":0,"setup":[0,0,0,1,1],"control":{"size":1e39}}])").text(), ok},
        {"infinite shear", with_bones(R"([{"name":"root","length":0,"setup":[0,0,0,1,1,0,-1e39]}])").text(),
         "骨骼 'root' 含有无效数值"},
        {"a parent after its child", with_bones(bones_with_parents({"1", "null"})).text(), ok},
        {"own parent", with_bones(bones_with_parents({"null", "1"})).text(), "骨骼 'b1' 存在父子循环依赖"},
        // meshes and weights
        {"indices not a multiple of 3", with_slots(one_slot(mesh("m", kQuad, kQuad, "[0,1,2,2,3]"))).text(),
         "网格 'm' 的顶点、UV 或三角形索引不匹配"},
        {"index past the vertices", with_slots(one_slot(mesh("m", kQuad, kQuad, "[0,1,4]"))).text(),
         "网格 'm' 的顶点、UV 或三角形索引不匹配"},
        {"infinite uv", with_slots(one_slot(mesh("m", kQuad, "[[0,0],[1,0],[1,1e39],[0,1]]", "[0,1,3]"))).text(),
         "网格 'm' 的顶点、UV 或三角形索引不匹配"},
        {"weight -0.0", with_slots(one_slot(quad_mesh_weighted(quad_weights("-0.0")))).text(), ok},
        {"negative subnormal weight", with_slots(one_slot(quad_mesh_weighted(quad_weights("-1e-40")))).text(),
         "附件 'm' 的坐标或蒙皮权重无效"},
        {"empty weights", with_slots(one_slot(quad_mesh_weighted("[]"))).text(), ok},
        {"fewer weight lists than vertices", with_slots(one_slot(quad_mesh_weighted("[[],[],[]]"))).text(),
         "附件 'm' 的坐标或蒙皮权重无效"},
        {"weight on a missing bone",
         with_slots(one_slot(quad_mesh_weighted(R"([[],[],[],[{"bone_index":1,"weight":1,"local_pos":[0,0]}]])")))
             .text(),
         "附件 'm' 的坐标或蒙皮权重无效"},
        {"infinite weight position",
         with_slots(one_slot(quad_mesh_weighted(R"([[],[],[],[{"bone_index":0,"weight":1,"local_pos":[0,1e39]}]])")))
             .text(),
         "附件 'm' 的坐标或蒙皮权重无效"},
        {"infinite path point", with_slots(one_slot(R"({"Path":["path",[[0,0],[0,1e39]],false]})")).text(),
         "附件 'path' 的坐标或蒙皮权重无效"},
        {"clipping end slot in range", with_slots(one_slot(R"({"Clipping":["c",[[0,0],[1,0],[0,1]],0]})")).text(), ok},
        // constraints
        {"slider driving properties only",
         Doc{.constraints = slider(R"("animation_index":3,"drive_properties_only":true)")}.text(), ok},
        {"slider animation", Doc{.constraints = slider(R"("animation_index":0)")}.text(),
         "约束 'sl' 引用了不存在的资源"},
        {"slider driver bone",
         Doc{.constraints = slider(R"("animation_index":0,"drive_properties_only":true,"driver_bone":1)")}.text(),
         "约束 'sl' 引用了不存在的资源"},
        {"SlotAlpha target at the slot count", Doc{.constraints = slider(slider_target("SlotAlpha"))}.text(),
         "约束 'sl' 引用了不存在的资源"},
        {"constraint target of another kind passes",
         Doc{.constraints = "[" + kTransform + "," + slider(slider_target("IkMix")).substr(1)}.text(), ok},
        {"infinite target bound", Doc{.constraints = slider(slider_target("BoneRotation", "1e39"))}.text(),
         "约束 'sl' 引用了不存在的资源"},
        {"path constraint slot", Doc{.constraints = R"([{"Path":["pc",0,[0],0,0,1,1]}])"}.text(),
         "约束 'pc' 引用了不存在的资源"},
        {"transform target bones", Doc{.constraints = R"([{"Transform":["tc",0,[0,1],1,1,1,1]}])"}.text(),
         "约束 'tc' 引用了不存在的资源"},
        {"IkTrack on a Transform constraint",
         Doc{.animations = one_animation(R"(,"ik_tracks":[{"constraint_index":0,"keys":[]}])"),
             .constraints = "[" + kTransform + "]"}
             .text(),
         "动画 'a' 的轨道与目标约束类型不匹配"},
        {"TransformTrack on its own kind",
         Doc{.animations = one_animation(R"(,"transform_tracks":[{"constraint_index":0,"keys":[]}])"),
             .constraints = "[" + kTransform + "]"}
             .text(),
         ok},
        // animations
        {"duration -0.0", with_animations(one_animation("", "-0.0")).text(), ok},
        {"infinite duration", with_animations(one_animation("", "1e39")).text(), "动画 'a' 的时长不能为负数"},
        {"negative infinite duration", with_animations(one_animation("", "-1e39")).text(), "动画 'a' 的时长不能为负数"},
        {"event time -5", with_animations(one_animation(R"(,"events":[{"time":-5,"name":"e"}])")).text(), ok},
        {"infinite event time", with_animations(one_animation(R"(,"events":[{"time":1e39,"name":"e"}])")).text(),
         "动画 'a' 包含无效的事件时间"},
        {"keyframe times are not checked",
         with_animations(
             one_animation(
                 "", "1",
                 R"([{"bone_index":0,"translate":[],"rotate":[{"time":1e39,"value":0,"curve":"Linear"}],"scale":[]}])"))
             .text(),
         ok},
    });
}

// JSON has no NaN, so the value is set on a loaded skeleton, which is then compiled again. NaN
// compares false with everything, so a check written as `duration < 0` would let it through; the
// test requires it to fail with the same message as a negative duration.
TEST(Load, DurationNaNFails) {
    Result<SkeletonData> loaded = from_json_str(with_animations(one_animation()).text());
    ASSERT_TRUE(loaded) << loaded.error();
    SkeletonData s = std::move(loaded).value();
    s.animations[0].duration = std::numeric_limits<float>::quiet_NaN();
    const Status compiled = compile_skeleton(s);
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error(), "动画 'a' 的时长不能为负数");
}

// A reference is looked up by slot index and attachment name. The parent is the main attachment of
// slot 0 and the child one of the same slot's extras, so links within a slot have to resolve, and
// they must do so before the geometry is checked.
TEST(Load, LinkedMeshesAreCheckedWithTheirParentsGeometry) {
    const std::string parent = mesh("body", kQuad, kQuad, "[0,1,2,2,3,0]");
    const std::string ref = R"({"slot_index":0,"attachment_name":"body"})";
    // Own geometry that would fail; the parent's replaces it.
    const std::string child = mesh("child", "[[1e39,0]]", "[[0.5,0.5],[0.75,0.75]]", "[0,1,7]", "[]", ref);
    // No attachment has this name, so the mesh keeps its own geometry.
    const std::string orphan_ref = R"({"slot_index":0,"attachment_name":"nobody"})";
    // Four vertices against one UV: without a parent to take geometry from, this fails the count
    // check.
    const std::string orphan = mesh("orphan", kQuad, "[[0,0]]", "[]", "[]", orphan_ref);
    run({
        {"resolved", with_slots("[" + slot(parent, "[" + child + "]") + "]").text(), "ok"},
        {"unresolved", with_slots("[" + slot(parent, "[" + orphan + "]") + "]").text(),
         "网格 'orphan' 的顶点、UV 或三角形索引不匹配"},
    });
}

// ---------------------------------------------------------------------------
// Bone update order

TEST(BoneOrder, ParentsBeforeChildren) {
    // `parents` is JSON text for bones_with_parents; `order` lists bone indices in the order they
    // must be updated.
    struct Case {
        std::vector<std::string> parents;
        std::vector<std::size_t> order;
    };
    // The expected orders follow from taking bones by index and placing any missing ancestors
    // first. For {3, 3, null, 2}, bone 0 needs 3, which needs 2, giving 2, 3, 0; bone 1 then finds
    // its parent placed and is added last. The exact order is tested, not just that parents come
    // first, so another valid ordering fails.
    const std::vector<Case> cases = {
        {{"null", "2", "0", "1"}, {0, 2, 1, 3}}, {{"null"}, {0}},
        {{"1", "2", "null"}, {2, 1, 0}},         {{"null", "null", "0", "1", "2"}, {0, 1, 2, 3, 4}},
        {{"3", "3", "null", "2"}, {2, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        const Result<SkeletonData> loaded = from_json_str(with_bones(bones_with_parents(c.parents)).text());
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->update_order, c.order);
    }
}

TEST(BoneOrder, UpdateOrderFromTheTextIsReplaced) {
    // Written out by hand because Doc has no member for update_order. The indices 5 do not exist
    // among three bones, so keeping any part of the list would show.
    const std::string text = R"({"name":"t","bones":)" + bones_with_parents({"null", "2", "0"}) +
                             R"(,"slots":[],"animations":[],"update_order":[5,5,5]})";
    const Result<SkeletonData> loaded = from_json_str(text);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->update_order, (std::vector<std::size_t>{0, 2, 1}));
}

TEST(BoneOrder, DeepChainWithTheRootLast) {
    // Bone i's parent is bone i + 1: one walk of the whole chain.
    const std::size_t n = 200000;
    // Built directly rather than from text. The length rules out two simple methods: one nested
    // call per ancestor would go 200000 deep, and walking up to the root again for each bone would
    // take about 2 * 10^10 steps.
    SkeletonData s;
    s.bones.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) s.bones[i].parent = i + 1;
    // A leftover entry: the order has to be replaced, not appended to, or the size below would be
    // n + 1.
    s.update_order = {7};
    ASSERT_TRUE(compile_skeleton(s));
    ASSERT_EQ(s.update_order.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(s.update_order[i], n - 1 - i);

    // The walk from bone 0 climbs through 0 to 99999, enters the loop at bone 100000, reaches bone
    // 199999 and comes back to 100000. The message must name that first bone met twice, not bone 0
    // where the walk began, which is outside the loop.
    s.bones[n - 1].parent = n / 2;  // a cycle through the upper half, met from bone 0
    s.bones[n / 2].name = "loop";
    const Status cycle = compile_skeleton(s);
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error(), "骨骼 'loop' 存在父子循环依赖");
}

// ---------------------------------------------------------------------------
// Topology identities

TEST(Topology, EveryCompilationReachingTheBoneOrderTakesANumber) {
    // The exact differences below hold because the numbers come from one counter for the whole
    // process and nothing else compiles while this test runs.
    const std::string valid = Doc{}.text();
    const Result<SkeletonData> first = from_json_str(valid);
    ASSERT_TRUE(first);
    EXPECT_NE(first->topology, 0u);

    // Failing before the bone order takes nothing.
    EXPECT_FALSE(from_json_str(Doc{.bones = bones_with_parents({"0"})}.text()));
    const Result<SkeletonData> second = from_json_str(valid);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->topology, first->topology + 1);

    // Failing at the slot check takes one.
    Result<SkeletonData> bad = from_json_str(with_slots("[]").text());
    ASSERT_TRUE(bad);
    SkeletonData s = std::move(bad).value();
    // The document has one bone, so index 1 is out of range. Loading it took second + 1, the
    // failing compilation below takes second + 2 and stores it in the skeleton despite the error,
    // and the next load gets second + 3.
    s.slots.emplace_back().bone_index = 1;
    ASSERT_FALSE(compile_skeleton(s));
    EXPECT_EQ(s.topology, second->topology + 2);
    const Result<SkeletonData> third = from_json_str(valid);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->topology, second->topology + 3);
}

TEST(TopologyDeathTest, AFreshProcessStartsAtOne) {
    // The default style may fork the running test process, and the child would then inherit a
    // counter already moved on by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs in a new process image
    // Only texts are built before the death statement. The child runs these lines too, so a load
    // here would use up the first number.
    const std::string valid = Doc{}.text();
    const std::string bad_slot = with_slots("[" + slot("null", "[]", "1") + "]").text();
    // Numbers 1 and 2 go to the valid loads and 3 to the one that fails at its slot, which leaves
    // 4 for the last. The result travels back as the exit code, since the child's own state is not
    // visible to the parent process.
    EXPECT_EXIT(
        {
            const Result<SkeletonData> first = from_json_str(valid);
            const Result<SkeletonData> second = from_json_str(valid);
            const Result<SkeletonData> failed = from_json_str(bad_slot);
            const Result<SkeletonData> after = from_json_str(valid);
            const bool ok = first && first->topology == 1 && second && second->topology == 2 && !failed && after &&
                            after->topology == 4;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Topology, DistinctAcrossThreads) {
    const std::string valid = Doc{}.text();
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    // Sized before any thread starts and not resized afterwards, so each thread can hold a
    // reference to its own list and write to it without a lock.
    std::vector<std::vector<std::uint64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Binds the list by reference when the lambda is created. Capturing `t` by reference
        // instead would read a loop variable that goes on changing.
        threads.emplace_back([&valid, &ids = seen[t]] {
            for (int i = 0; i < kEach; ++i) {
                const Result<SkeletonData> loaded = from_json_str(valid);
                // A failed load is recorded as 0, an identity no valid load may have, so it is
                // caught by the last expectation instead of being asserted inside a worker thread.
                ids.push_back(loaded ? loaded->topology : 0);
            }
        });
    }
    // All threads must finish before their lists are read below.
    for (std::thread& t : threads) t.join();
    std::set<std::uint64_t> all;
    for (const auto& ids : seen) all.insert(ids.begin(), ids.end());
    // A set drops duplicates, so any identity handed out twice makes it smaller than the 8 * 200 =
    // 1600 loads.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(all.count(0), 0u);
}

// Compiling must be idempotent apart from the identity. The document gives each step something to
// change on the first pass: bones whose order is 1, 2, 0, a linked mesh without vertices of its
// own, and keyframes listed with the later time first.
TEST(Topology, RecompilingGivesANewIdentityAndNothingElse) {
    const std::string child = mesh("child", "[]", "[[0.5,0.5],[0.75,0.5],[0.75,0.75]]", "[]", "[]",
                                   R"({"slot_index":0,"attachment_name":"body"})");
    const std::string keys = R"([{"time":1,"value":1,"curve":"Linear"},{"time":0,"value":2,"curve":"Step"}])";
    Result<SkeletonData> loaded =
        from_json_str(Doc{.bones = bones_with_parents({"2", "null", "1"}),
                          .slots = "[" + slot(mesh("body", kQuad, kQuad, "[0,1,2]"), "[" + child + "]") + "]",
                          .animations = one_animation(
                              "", "1", R"([{"bone_index":0,"translate":[],"rotate":)" + keys + R"(,"scale":[]}])")}
                          .text());
    ASSERT_TRUE(loaded) << loaded.error();
    // A copy, so that the loaded skeleton stays as the reference for the comparison.
    SkeletonData again = loaded.value();
    ASSERT_TRUE(compile_skeleton(again));
    EXPECT_GT(again.topology, loaded->topology);
    // Evens out the one field that is meant to differ, so the comparison below covers all the
    // others.
    again.topology = loaded->topology;
    EXPECT_EQ(again, loaded.value());
}

// ---------------------------------------------------------------------------
// Keyframe order

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The values serve as tags for the keys a to e, in text order. Times are 1, 0, 1, -0.0, 0: the
// total order puts -0.0 before 0, so d comes first, then b and e, then a and c, with equal times
// keeping their text order. A stable sort using plain `<` would treat -0.0 and 0 as equal and give
// 2, 4, 5, 1, 3.
TEST(KeyframeSort, StableInTheTotalOrderOfFloats) {
    const std::string rotate = R"([{"time":1,"value":1,"curve":"Linear"},{"time":0,"value":2,"curve":"Linear"},)"
                               R"({"time":1,"value":3,"curve":"Linear"},{"time":-0.0,"value":4,"curve":"Linear"},)"
                               R"({"time":0,"value":5,"curve":"Linear"}])";
    const Result<SkeletonData> loaded = from_json_str(
        with_animations(
            one_animation("", "1", R"([{"bone_index":0,"translate":[],"rotate":)" + rotate + R"(,"scale":[]}])"))
            .text());
    ASSERT_TRUE(loaded) << loaded.error();
    std::vector<float> values;
    for (const KeyframeF32& k : loaded->animations[0].bone_tracks[0].rotate) values.push_back(k.value);
    EXPECT_EQ(values, (std::vector<float>{4, 2, 5, 1, 3}));  // d, b, e, a, c
}

TEST(KeyframeSort, NaNsAndInfinitiesTakeTheirPlaces) {
    const float inf = std::numeric_limits<float>::infinity();
    // The NaNs are built from bit patterns to control sign and payload, which decide their place:
    // negative ones sort below -infinity, positive ones above +infinity, and a larger payload lies
    // further out on either side.
    const float nan = std::bit_cast<float>(0x7fc00000u);
    const float minus_nan = std::bit_cast<float>(0xffc00000u);
    const float big_nan = std::bit_cast<float>(0x7fffffffu);
    const float minus_big_nan = std::bit_cast<float>(0xffffffffu);
    const std::vector<float> shuffled = {2.0f,      nan,    -0.0f, -inf, big_nan,       0.0f,
                                         minus_nan, 1e-40f, -1.0f, inf,  minus_big_nan, -1e-40f};
    const std::vector<float> order = {minus_big_nan, minus_nan, -inf, -1.0f, -1e-40f, -0.0f,
                                      0.0f,          1e-40f,    2.0f, inf,   nan,     big_nan};
    // Built directly because JSON cannot express NaN. One bone is the least a skeleton needs to
    // compile, and draw-order times are not checked for being finite.
    SkeletonData s;
    s.bones.emplace_back();
    // The reference is used again after compiling, which is valid as long as s.animations does not
    // reallocate; add further animations before taking it.
    Animation& a = s.animations.emplace_back();
    for (const float t : shuffled) a.draw_order.push_back(DrawOrderKeyframe{.time = t});
    ASSERT_TRUE(compile_skeleton(s));

    // Compared as bits because as floats NaN differs from itself, so a correct result would fail,
    // and -0.0 equals 0.0, so a swap of the two would pass.
    std::vector<std::uint32_t> got;
    for (const DrawOrderKeyframe& k : a.draw_order) got.push_back(bits(k.time));
    std::vector<std::uint32_t> want;
    for (const float t : order) want.push_back(bits(t));
    EXPECT_EQ(got, want);
}

TEST(KeyframeSort, EveryListIsSorted) {
    SkeletonData s;
    s.bones.emplace_back();
    s.slots.emplace_back();
    // One constraint of each kind that has tracks, at indices 0 to 3. The tracks below use these
    // same indices, since a track on a constraint of another kind makes the compilation fail.
    s.constraints = {IkConstraint{}, TransformConstraint{}, PathConstraint{}, PhysicsConstraint{}};
    Animation& a = s.animations.emplace_back();
    // Fills a list with two keys in the wrong order. It is generic because the lists hold
    // different key types; all it needs is resize() and a `time` member.
    const auto two = [](auto& list) {
        list.resize(2);
        list[0].time = 1.0f;
        list[1].time = 0.5f;
    };
    // The references to tracks stay valid because each track list gets a single element and is not
    // appended to afterwards.
    BoneTrack& bone = a.bone_tracks.emplace_back();
    two(bone.translate);
    two(bone.rotate);
    two(bone.scale);
    two(bone.shear);
    SlotTrack& slot_track = a.slot_tracks.emplace_back();
    two(slot_track.color);
    two(slot_track.dark_color);
    two(slot_track.visible);
    two(slot_track.attachment);
    two(a.deform_tracks.emplace_back().keys);
    a.ik_tracks.emplace_back().constraint_index = 0;
    two(a.ik_tracks[0].keys);
    a.transform_tracks.emplace_back().constraint_index = 1;
    two(a.transform_tracks[0].keys);
    PathTrack& path = a.path_tracks.emplace_back();
    path.constraint_index = 2;
    two(path.position);
    two(path.spacing);
    two(path.mix);
    a.physics_tracks.emplace_back().constraint_index = 3;
    two(a.physics_tracks[0].keys);
    two(a.draw_order);
    two(a.events);
    ASSERT_TRUE(compile_skeleton(s));

    // The lists hold the same two times, so a failure alone would not say which one is unsorted;
    // the running number in the message does, counting the calls below from 1.
    int lists = 0;
    const auto sorted = [&lists](const auto& list) {
        ++lists;
        EXPECT_EQ(list[0].time, 0.5f) << "list " << lists;
    };
    sorted(bone.translate);
    sorted(bone.rotate);
    sorted(bone.scale);
    sorted(bone.shear);
    sorted(slot_track.color);
    sorted(slot_track.dark_color);
    sorted(slot_track.visible);
    sorted(slot_track.attachment);
    sorted(a.deform_tracks[0].keys);
    sorted(a.ik_tracks[0].keys);
    sorted(a.transform_tracks[0].keys);
    sorted(path.position);
    sorted(path.spacing);
    sorted(path.mix);
    sorted(a.physics_tracks[0].keys);
    sorted(a.draw_order);
    sorted(a.events);
    // Counts the calls above, so dropping one by accident fails here. A newly added keyframe list
    // is not noticed by itself: it needs a call to `two`, a call to `sorted` and a higher number.
    EXPECT_EQ(lists, 17);
}

}  // namespace
}  // namespace kelmo
