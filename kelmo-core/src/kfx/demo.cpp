/*
 * Builds a demo character from fixed tables and literals and compiles it before handing it out.
 * create_demo_skeleton turns kBones and kSlots into bone and slot lists, adds three animations,
 * two skins and two constraints, then passes the whole to compile_builtin_or_abort. The parts
 * refer to one another by position: slots and bone tracks hold bone indices, skin entries and slot
 * tracks hold slot indices, and the slider holds an animation index. Reordering a table or list
 * therefore means updating each number that points into it.
 */
#include "kfx/demo.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/compiler.hpp"

namespace kelmo::demo {

namespace {

// ---------------------------------------------------------------------------
// Bones: every one has setup scale (1, 1), no shear, inherit mode Normal.

struct BoneRow {
    const char* name;
    // Otherwise the position of the parent's row in kBones. Each parent stands before its children
    // in the table.
    int parent;  // -1: a root
    float length;
    float x;
    float y;
    float rotation;
};

// A row's position is its bone index, used by kSlots, the cape constraint and the animation
// tracks. Rows 6 to 8 are the cape chain, 10 and 11 the sword arm and sword, and 12 the sword arc.
// A row inserted in the middle shifts the later indices, so new bones are easiest to add at the
// end.
constexpr BoneRow kBones[] = {
    {"根骨骼", -1, 32, 0, -70, 0},
    {"躯干", 0, 50, 0, 56, 90},
    {"头部", 1, 42, 52, 0, 0},
    {"头顶光环", 2, 20, 50, 0, 45},
    {"后腿", 0, 52, -11, 56, -104},
    {"前腿", 0, 52, 11, 56, -76},
    {"丝带披风_1", 1, 44, 44, 14, 118},
    {"丝带披风_2", 6, 42, 44, 0, 16},
    {"丝带披风_3", 7, 38, 42, 0, 18},
    {"后臂", 1, 36, 42, 16, 146},
    {"持剑臂", 1, 36, 42, -16, -128},
    {"光剑", 10, 94, 36, 0, 52},
    {"剑气弧光", 1, 64, 26, -36, -65},
};

// ---------------------------------------------------------------------------
// Flat-coloured rectangles: texture 0 and its full rectangle.

struct RegionRow {
    std::size_t owner;  // the slot's bone for slots, the slot for skin entries
    const char* name;
    // Red skin rows fill this in too, but skins() does not read it; slots() does.
    BlendMode blend;  // slots only
    float x;
    float y;
    float rotation;
    float width;
    float height;
    Color color;
};

constexpr BlendMode N = BlendMode::Normal;
constexpr BlendMode A = BlendMode::Additive;

// The slots in setup draw order, each showing the region of its own name.
constexpr RegionRow kSlots[] = {
    {6, "披风节1", N, 22, 0, 0, 48, 18, {0.2f, 0.62f, 0.96f, 0.94f}},
    {7, "披风节2", N, 21, 0, 0, 46, 14, {0.36f, 0.78f, 1, 0.88f}},
    {8, "披风尾光", A, 19, 0, 0, 44, 10, {0.55f, 0.92f, 1, 0.78f}},
    {9, "后臂甲", N, 18, 0, 0, 38, 12, {0.34f, 0.4f, 0.5f, 1}},
    {4, "后腿甲", N, 26, 0, 0, 50, 14, {0.25f, 0.3f, 0.38f, 1}},
    {5, "前腿甲", N, 26, 0, 0, 50, 14, {0.34f, 0.4f, 0.5f, 1}},
    {1, "躯干主体", N, 25, 0, 0, 50, 32, {0.84f, 0.88f, 0.94f, 1}},
    {1, "胸口护甲", N, 30, -3, 0, 28, 26, {0.22f, 0.27f, 0.36f, 1}},
    {1, "核心晶石", A, 30, -5, 45, 12, 12, {0.32f, 0.86f, 1, 0.95f}},
    {2, "头盔主体", N, 21, 0, 0, 40, 44, {0.92f, 0.94f, 0.98f, 1}},
    {2, "暗色面罩", N, 21, -8, 0, 20, 30, {0.11f, 0.14f, 0.2f, 1}},
    {2, "左发光眼", A, 22, -3, 0, 9, 6, {0.38f, 0.92f, 1, 0.98f}},
    {2, "右发光眼", A, 22, -15, 0, 9, 6, {0.38f, 0.92f, 1, 0.98f}},
    {3, "光环外焰", A, 0, 0, 0, 22, 22, {1, 0.72f, 0.22f, 0.65f}},
    {3, "光环内核", N, 0, 0, 0, 11, 11, {1, 0.86f, 0.42f, 1}},
    {10, "前臂甲", N, 18, 0, 0, 38, 13, {0.56f, 0.63f, 0.74f, 1}},
    {11, "剑柄", N, 4, 0, 0, 18, 8, {0.18f, 0.21f, 0.27f, 1}},
    {11, "金护手", N, 13, 0, 0, 6, 24, {0.95f, 0.74f, 0.28f, 1}},
    {11, "光剑刃光晕", A, 56, 0, 0, 96, 24, {0.24f, 0.76f, 1, 0.62f}},
    {11, "光剑刃心", N, 55, 0, 0, 88, 9, {0.92f, 0.99f, 1, 0.98f}},
    {12, "剑气外焰", A, 34, 0, 0, 118, 30, {0.32f, 0.84f, 1, 0.68f}},
    {12, "剑气金芒", A, 38, 0, 0, 96, 12, {1, 0.84f, 0.36f, 0.82f}},
};

// The red cape and blade of the second skin.
constexpr RegionRow kRedEntries[] = {
    {0, "赤焰披风1", N, 22, 0, 0, 48, 18, {0.95f, 0.28f, 0.18f, 0.94f}},
    {1, "赤焰披风2", N, 21, 0, 0, 46, 14, {1, 0.5f, 0.2f, 0.9f}},
    {2, "赤焰尾光", N, 19, 0, 0, 44, 10, {1, 0.78f, 0.3f, 0.85f}},
    {18, "赤焰剑光晕", N, 56, 0, 0, 96, 24, {1, 0.35f, 0.16f, 0.7f}},
    {19, "赤焰刃心", N, 55, 0, 0, 88, 9, {1, 0.95f, 0.82f, 0.98f}},
};

// Shared by slots and skin entries. The row's owner and blend mode are not part of the attachment,
// so the caller has to place them itself.
Attachment region(const RegionRow& row) {
    RegionAttachment r;
    r.name = row.name;
    r.x = row.x;
    r.y = row.y;
    r.rotation = row.rotation;
    r.width = row.width;
    r.height = row.height;
    r.color = row.color;
    r.texture_id = 0;
    // The full texture rectangle, matching a region that shows flat colour only.
    r.uv = {0, 0, 1, 1};
    return Attachment{std::move(r)};
}

std::vector<BoneData> bones() {
    std::vector<BoneData> out;
    for (const BoneRow& row : kBones) {
        BoneData bone;
        bone.name = row.name;
        // The cast runs only for real indices, so -1 never becomes a huge unsigned value; a root
        // keeps the parent field as BoneData initialises it.
        if (row.parent >= 0) bone.parent = static_cast<std::size_t>(row.parent);
        bone.length = row.length;
        // Position and rotation come from the row; the rest is unit scale and zero shear.
        // Animation scale keys of (1, 1) and rotation keys of 0 therefore leave a bone in this
        // pose.
        bone.setup = BonePose{row.x, row.y, row.rotation, 1, 1, 0, 0};
        out.push_back(std::move(bone));
    }
    return out;
}

// Keeps the table order, so a slot's index equals its row in kSlots; kRedEntries and the arc_fade
// calls rely on that.
std::vector<SlotData> slots() {
    std::vector<SlotData> out;
    for (const RegionRow& row : kSlots) {
        SlotData slot;
        slot.name = row.name;
        slot.bone_index = row.owner;
        // The row's tint is stored on the region, while the slot itself starts white and opaque.
        // The arc_fade keys also use white and vary alpha alone.
        slot.color = Color{1, 1, 1, 1};
        slot.dark_color = Color{0, 0, 0, 0};
        slot.blend_mode = row.blend;
        slot.visible = true;
        slot.attachment = region(row);
        out.push_back(std::move(slot));
    }
    return out;
}

// The first skin has a name and no entries; its look comes from the attachments that slots() puts
// on the slots. The red skin lists five slots only: 0 to 2 for the cape, and 18 and 19 for the
// blade's glow and core.
std::vector<Skin> skins() {
    Skin red{.name = "炽焰赤刃"};
    for (const RegionRow& row : kRedEntries) red.entries.push_back(SkinEntry{row.owner, region(row)});
    std::vector<Skin> out;
    out.push_back(Skin{.name = "苍蓝光刃（默认）"});
    out.push_back(std::move(red));
    return out;
}

// Returns the cape physics first and the spin slider second.
std::vector<Constraint> constraints() {
    PhysicsConstraint cape;
    cape.name = "披风尾物理飘动";
    // Bone 8 is the last link of the cape chain 6, 7, 8. The animations also key its rotation, so
    // this bone has both keyed and simulated motion.
    cape.bone_index = 8;
    cape.inertia = 0.75f;
    cape.strength = 26;
    cape.damping = 0.86f;
    cape.gravity = 0.35f;
    cape.wind = 0.45f;
    cape.wind_angle = 0;
    cape.wind_turbulence = 0.35f;
    cape.gravity_angle = -90;
    cape.rotate_mix = 0.85f;
    cape.translate_mix = 0.2f;
    cape.translate_y_mix = std::nullopt;
    cape.scale_x_mix = 0;
    cape.shear_x_mix = 0;
    cape.mass = 1;
    cape.limit = 500;
    cape.max_angle = 65;
    cape.mix = 1;
    cape.step = 1.0f / 60.0f;
    cape.enabled = true;

    SliderConstraint spin;
    spin.name = "旋舞混合滑块";
    // Index 2 is the third animation pushed in create_demo_skeleton, the one built by spin().
    // Inserting an animation before it would point the slider at another clip.
    spin.animation_index = 2;
    spin.value = 0;
    spin.mix = 0;
    spin.driver_bone = std::nullopt;
    spin.driver_min_x = -60;
    spin.driver_max_x = 60;
    // No driver bone is set, and value and mix both start at 0.
    spin.driver_source = DriverSource::Manual;
    spin.drive_properties_only = false;

    std::vector<Constraint> out;
    out.emplace_back(std::move(cape));
    out.emplace_back(std::move(spin));
    return out;
}

// ---------------------------------------------------------------------------
// Animations. Keys are relative to the setup pose; a key's curve shapes the
// segment to the next key.

constexpr Curve kLinear{CurveKind::Linear};
// Used where a value must hold until the next key, as with the hidden sword arc.
constexpr Curve kStep{CurveKind::Step};
constexpr Curve kEaseInOut{CurveKind::Bezier, 0.42f, 0, 0.58f, 1};
constexpr Curve kEaseOut{CurveKind::Bezier, 0.16f, 1, 0.3f, 1};
constexpr Curve kOvershoot{CurveKind::Bezier, 0.34f, 1.35f, 0.64f, 1};

// Serves both translate and scale tracks, whose neutral values differ: (0, 0) leaves the position
// alone, (1, 1) leaves the size alone.
KeyframeVec2 pair_key(float time, float x, float y, Curve curve) { return KeyframeVec2{time, x, y, curve}; }
KeyframeF32 angle_key(float time, float degrees, Curve curve) { return KeyframeF32{time, degrees, curve}; }

// The same alpha fade for both sword-arc slots.
SlotTrack arc_fade(std::size_t slot) {
    // Alpha rises from 0 at 0.54 to 1 at 0.64 and is back to 0 at 0.94. This sits almost exactly
    // on the window from 0.55 to 0.95 in which leap_and_slash scales bone 12 up, so the two have
    // to be retimed together.
    return SlotTrack{.slot_index = slot,
                     .color = {KeyframeColor{0.54f, {1, 1, 1, 0}, kEaseOut},
                               KeyframeColor{0.64f, {1, 1, 1, 1}, kEaseInOut},
                               KeyframeColor{0.94f, {1, 1, 1, 0}, kLinear}}};
}

// The root dips to -8 at 0.32, peaks at 56 at 0.68 and settles by 1.8. The sword arm and sword
// wind up to 152 and 58 degrees at 0.54, then swing to -44 and -52 by 0.74. Tracks end on their
// starting pose so the clip can repeat without a jump; the halo ends a full 360 degrees on, and
// the arc's rotation differs at the ends only while it is scaled to almost nothing.
Animation leap_and_slash() {
    Animation a{.name = "跃起挥斩", .duration = 1.8f};
    // The cape bones follow one another down the chain: their first swings peak at 0.35, 0.45 and
    // 0.55 and the opposite ones at 0.75, 0.88 and 1.02, with growing angles. That delay makes the
    // cape trail like cloth, so retiming one of the three affects the whole wave. For bone 12, a
    // scale of 0.001 shrinks the 118-wide arc to about 0.12 units, which hides it outside the
    // slash.
    a.bone_tracks = {
        {.bone_index = 0,
         .translate = {pair_key(0, 0, 0, kEaseInOut), pair_key(0.32f, -6, -8, kEaseOut),
                       pair_key(0.68f, 18, 56, kEaseInOut), pair_key(1.08f, 22, 6, kOvershoot),
                       pair_key(1.28f, 12, -6, kEaseInOut), pair_key(1.8f, 0, 0, kLinear)}},
        {.bone_index = 1,
         .translate = {pair_key(0, 0, 0, kEaseInOut), pair_key(0.32f, 0, -10, kEaseOut),
                       pair_key(0.68f, 0, 4, kEaseInOut), pair_key(1.22f, 0, -12, kOvershoot),
                       pair_key(1.8f, 0, 0, kLinear)},
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.32f, 16, kEaseOut), angle_key(0.62f, -22, kEaseOut),
                    angle_key(0.92f, -30, kEaseInOut), angle_key(1.25f, -10, kOvershoot),
                    angle_key(1.8f, 0, kLinear)},
         .scale = {pair_key(0, 1, 1, kEaseInOut), pair_key(0.32f, 0.9f, 1.12f, kEaseOut),
                   pair_key(0.6f, 1.1f, 0.92f, kEaseInOut), pair_key(1.22f, 0.88f, 1.14f, kOvershoot),
                   pair_key(1.8f, 1, 1, kLinear)}},
        {.bone_index = 2,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.32f, -10, kEaseInOut), angle_key(0.65f, 16, kEaseOut),
                    angle_key(1.25f, 6, kEaseInOut), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 3,
         .rotate = {angle_key(0, 0, kLinear), angle_key(1.8f, 360, kLinear)},
         .scale = {pair_key(0, 1, 1, kEaseInOut), pair_key(0.66f, 1.32f, 1.32f, kEaseOut),
                   pair_key(1.15f, 0.96f, 0.96f, kEaseInOut), pair_key(1.8f, 1, 1, kLinear)}},
        {.bone_index = 4,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.32f, -26, kEaseOut), angle_key(0.68f, -42, kEaseInOut),
                    angle_key(1.22f, -18, kOvershoot), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 5,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.32f, 24, kEaseOut), angle_key(0.68f, 34, kEaseInOut),
                    angle_key(1.22f, 20, kOvershoot), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 6,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.35f, -24, kEaseInOut), angle_key(0.75f, 42, kEaseOut),
                    angle_key(1.28f, -16, kEaseInOut), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 7,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.45f, -34, kEaseInOut), angle_key(0.88f, 48, kEaseOut),
                    angle_key(1.4f, -24, kEaseInOut), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 8,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.55f, -42, kEaseInOut), angle_key(1.02f, 56, kEaseOut),
                    angle_key(1.52f, -28, kEaseInOut), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 9,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.32f, -32, kEaseInOut), angle_key(0.72f, 46, kEaseOut),
                    angle_key(1.25f, -14, kEaseInOut), angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 10,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.34f, 138, kEaseOut), angle_key(0.54f, 152, kEaseOut),
                    angle_key(0.74f, -44, kOvershoot), angle_key(1.18f, -28, kEaseInOut),
                    angle_key(1.8f, 0, kLinear)}},
        {.bone_index = 11,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.36f, 48, kEaseOut), angle_key(0.54f, 58, kEaseOut),
                    angle_key(0.74f, -52, kOvershoot), angle_key(1.18f, -22, kEaseInOut),
                    angle_key(1.8f, 0, kLinear)},
         .scale = {pair_key(0, 1, 1, kEaseInOut), pair_key(0.54f, 1.05f, 1, kEaseOut),
                   pair_key(0.68f, 1.32f, 1.38f, kEaseOut), pair_key(0.96f, 1, 1, kEaseInOut),
                   pair_key(1.8f, 1, 1, kLinear)}},
        {.bone_index = 12,
         .rotate = {angle_key(0, 95, kStep), angle_key(0.56f, 95, kEaseOut), angle_key(0.84f, -68, kEaseInOut),
                    angle_key(1.8f, -68, kLinear)},
         .scale = {pair_key(0, 0.001f, 0.001f, kStep), pair_key(0.55f, 0.001f, 0.001f, kEaseOut),
                   pair_key(0.64f, 1.25f, 1.45f, kEaseOut), pair_key(0.82f, 1.05f, 0.7f, kEaseInOut),
                   pair_key(0.95f, 0.001f, 0.001f, kStep), pair_key(1.8f, 0.001f, 0.001f, kLinear)}},
    };
    // Slots 20 and 21 are the last two rows of kSlots, both attached to bone 12.
    a.slot_tracks = {arc_fade(20), arc_fade(21)};
    // The hit fires at 0.64, the moment the arc reaches its largest scale and full alpha. The
    // landing fires at 1.22, on the torso's lowest translate key and the matching leg keys, so
    // moving those poses means moving the events.
    a.events = {
        EventKeyframe{0.64f, "slash_hit", 1, 1, "剑气命中判定"},
        EventKeyframe{1.22f, "land", 0, 0.6f, "落地尘埃"},
    };
    return a;
}

// A two-second loop: apart from the halo, the moving tracks end on the value they start with. The
// halo turns only 180 degrees, yet still joins up, because its two regions are squares centred on
// the bone and look the same after half a turn. Bone 12 has a single key at scale 0.001; without
// it the arc would stand at its setup scale of 1 and be visible throughout.
Animation idle_breathing() {
    Animation a{.name = "待机呼吸", .duration = 2};
    a.bone_tracks = {
        {.bone_index = 1,
         .translate = {pair_key(0, 0, 0, kEaseInOut), pair_key(1, 0, 6, kEaseInOut), pair_key(2, 0, 0, kLinear)},
         .scale = {pair_key(0, 1, 1, kEaseInOut), pair_key(1, 1.04f, 0.98f, kEaseInOut),
                   pair_key(2, 1, 1, kLinear)}},
        {.bone_index = 2,
         .rotate = {angle_key(0, -3, kEaseInOut), angle_key(1, 4, kEaseInOut), angle_key(2, -3, kLinear)}},
        {.bone_index = 3, .rotate = {angle_key(0, 0, kLinear), angle_key(2, 180, kLinear)}},
        {.bone_index = 6,
         .rotate = {angle_key(0, -10, kEaseInOut), angle_key(1, 14, kEaseInOut), angle_key(2, -10, kLinear)}},
        {.bone_index = 7,
         .rotate = {angle_key(0, 12, kEaseInOut), angle_key(0.5f, -16, kEaseInOut), angle_key(1.5f, 22, kEaseInOut),
                    angle_key(2, 12, kLinear)}},
        {.bone_index = 8,
         .rotate = {angle_key(0, 18, kEaseInOut), angle_key(0.75f, -24, kEaseInOut),
                    angle_key(1.75f, 26, kEaseInOut), angle_key(2, 18, kLinear)}},
        {.bone_index = 10,
         .rotate = {angle_key(0, -6, kEaseInOut), angle_key(1, 8, kEaseInOut), angle_key(2, -6, kLinear)}},
        {.bone_index = 12, .scale = {pair_key(0, 0.001f, 0.001f, kStep)}},
    };
    return a;
}

// Turning the torso by -360 degrees carries the head, arms, cape and arc with it, while the legs
// hang from the root and do not turn. The arc adds -720 of its own, three full turns in all
// relative to the root. Whole turns bring the last pose back to the first.
Animation spin() {
    Animation a{.name = "流光旋舞", .duration = 1.5f};
    a.bone_tracks = {
        {.bone_index = 0,
         .translate = {pair_key(0, 0, 0, kEaseInOut), pair_key(0.75f, 0, 42, kEaseInOut),
                       pair_key(1.5f, 0, 0, kLinear)}},
        {.bone_index = 1, .rotate = {angle_key(0, 0, kEaseInOut), angle_key(1.5f, -360, kLinear)}},
        {.bone_index = 10,
         .rotate = {angle_key(0, 0, kEaseInOut), angle_key(0.75f, 75, kEaseInOut), angle_key(1.5f, 0, kLinear)}},
        {.bone_index = 12,
         .rotate = {angle_key(0, 0, kLinear), angle_key(1.5f, -720, kLinear)},
         .scale = {pair_key(0, 0.001f, 0.001f, kEaseInOut), pair_key(0.75f, 1.15f, 1.15f, kEaseInOut),
                   pair_key(1.5f, 0.001f, 0.001f, kLinear)}},
    };
    // At half the duration, together with the root's highest point (42) and the arc's largest
    // scale (1.15).
    a.events = {EventKeyframe{0.75f, "spin_burst", 1, 1, "旋舞爆发"}};
    return a;
}

}  // namespace

// Takes the skeleton by value, compiles that object in place and returns it, so a caller should
// move its skeleton in and use only the result.
SkeletonData compile_builtin_or_abort(SkeletonData skeleton) {
    const Status compiled = compile_skeleton(skeleton);
    if (!compiled) {
        std::fprintf(stderr, "内置演示骨架编译失败: %s\n", compiled.error().c_str());
        // abort() ends the process without unwinding, so no caller sees a half-compiled skeleton.
        std::abort();
    }
    return skeleton;
}

// Compilation comes last because the indices in slots, tracks, skins and constraints have their
// targets only once the lists are filled.
SkeletonData create_demo_skeleton() {
    SkeletonData skeleton;
    skeleton.name = "青铜偶人 · 跃起挥斩";
    skeleton.bones = bones();
    skeleton.slots = slots();
    // This order fixes the animation indices: 0 leap, 1 idle, 2 spin. The slider built in
    // constraints() depends on the last of them.
    skeleton.animations.push_back(leap_and_slash());
    skeleton.animations.push_back(idle_breathing());
    skeleton.animations.push_back(spin());
    skeleton.skins = skins();
    skeleton.constraints = constraints();
    skeleton.auto_mesh_settings = AutoMeshSettings{1, 4, 8, 20, 8};
    return compile_builtin_or_abort(std::move(skeleton));
}

}  // namespace kelmo::demo
