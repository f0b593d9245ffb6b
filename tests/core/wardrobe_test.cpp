// Region maps: building and checking them, editing the wardrobe, and drawing
// re-textured slots onto a page.
#include "render/wardrobe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "drawn_instance.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
using Rect = std::array<float, 4>;

// The centre lies at half the size, so the region spans 0 to size on both axes: with the default 4
// it is centred on (2, 2) and reaches from 0 to 4. The clipping test relies on this to derive uvs
// from positions. Texture 1 is what a slot draws from while no map applies.
RegionAttachment region(const char* name, Rect uv, float size = 4.0f) {
    RegionAttachment r;
    r.name = name;
    r.x = size * 0.5f;
    r.y = size * 0.5f;
    r.width = size;
    r.height = size;
    r.color = kWhite;
    r.texture_id = 1;
    r.uv = uv;
    return r;
}

MeshAttachment mesh(const char* name, std::vector<Vec2> uvs) {
    MeshAttachment m;
    m.name = name;
    m.vertices.assign(uvs.size(), Vec2{});
    m.uvs.assign(uvs.begin(), uvs.end());
    m.color = kWhite;
    m.texture_id = 1;
    return m;
}

// Slot 0 shows "body" (a region) with a mesh and a path among its extra
// attachments; slot 1 shows "cap". Skin "basic" replaces the cap, skin "fancy"
// adds a "crest" region to slot 1.
SkeletonData dressable() {
    SkeletonData s;
    s.name = "dressable";
    BoneData root;
    root.name = "root";
    s.bones.push_back(root);
    SlotData body;
    body.name = "body";
    body.color = kWhite;
    body.attachment = region("body", {0.25f, 0.5f, 0.5f, 1.0f});
    // The finite uvs span u 0.1 to 0.4 and v 0.2 to 0.9. Two points have one NaN coordinate each;
    // their other coordinates, 0.5 and 0.3, lie inside that box and do not widen it.
    body.extra_attachments.push_back(mesh("cloth", {{0.1f, 0.9f}, {0.4f, 0.2f}, {kNaN, 0.5f}, {0.3f, kNaN}}));
    body.extra_attachments.push_back(PathAttachment{"path", {{0, 0}, {1, 1}}});
    body.extra_attachments.push_back(mesh("bare", {}));
    s.slots.push_back(body);
    // Copied for the colour and the remaining settings. The extra attachments are cleared below,
    // so "cloth", "path" and "bare" can be found in slot 0 alone.
    SlotData cap = body;
    cap.name = "cap";
    cap.attachment = region("cap", {0.0f, 0.0f, 0.5f, 0.5f});
    cap.extra_attachments.clear();
    s.slots.push_back(cap);
    // The 1 in a SkinEntry is the slot index. This cap shares its name with the slot's own one but
    // has other uvs, so a test can tell which of the two was found.
    s.skins.push_back(Skin{"basic", {SkinEntry{1, region("cap", {0.5f, 0.5f, 0.75f, 0.75f})}}, {}, {}});
    s.skins.push_back(Skin{"fancy", {SkinEntry{1, region("crest", {0.0f, 0.5f, 0.5f, 1.0f})}}, {}, {}});
    s.update_order = {0};
    return s;
}

// Holds either a map and an empty error, or no map and the message of the refusal.
struct Made {
    std::optional<RegionMap> map;
    std::string error;
};

Made make(const DrawnInstance& instance, const SkeletonData& skeleton, std::size_t slot, const char* name,
          std::uint32_t page, std::optional<Rect> source, Rect target) {
    Result<RegionMap> r = region_map(skeleton, instance.pose, slot, name, page, source, target);
    if (!r) return {std::nullopt, r.error()};
    return {r.value(), ""};
}

TEST(WardrobeRegionMap, SourceRectangleByKind) {
    const SkeletonData skeleton = dressable();
    DrawnInstance instance(skeleton);  // skin "basic" active
    const Rect target{0.0f, 0.0f, 1.0f, 1.0f};
    struct Case {
        const char* what;
        std::size_t slot;
        const char* name;
        std::optional<Rect> source;
        Rect expected;
    };
    const Case cases[] = {
        {"a region's uv", 0, "body", std::nullopt, {0.25f, 0.5f, 0.5f, 1.0f}},
        {"a mesh's uv box, NaN ignored", 0, "cloth", std::nullopt, {0.1f, 0.2f, 0.4f, 0.9f}},
        {"an override", 0, "body", Rect{0.5f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f}},
        {"an override rescues a bare mesh", 0, "bare", Rect{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"the active skin before the slot's own", 1, "cap", std::nullopt, {0.5f, 0.5f, 0.75f, 0.75f}},
    };
    for (const Case& c : cases) {
        const Made made = make(instance, skeleton, c.slot, c.name, 5, c.source, target);
        ASSERT_TRUE(made.map) << c.what << ": " << made.error;
        EXPECT_EQ(*made.map, (RegionMap{c.expected, target, 5})) << c.what;
    }
}

TEST(WardrobeRegionMap, RefusalsInCheckOrder) {
    const SkeletonData skeleton = dressable();
    DrawnInstance instance(skeleton);
    const std::string not_found = "当前装扮中找不到指定的模板附件";
    const std::string not_drawable = "只能给可绘制的区域或网格换图";
    const std::string invalid = "图集编号或 UV 区域无效";
    ASSERT_EQ(not_found.size(), 45u);
    ASSERT_EQ(not_drawable.size(), 42u);
    ASSERT_EQ(invalid.size(), 31u);
    const Rect good{0.0f, 0.0f, 1.0f, 1.0f};
    struct Case {
        const char* what;
        std::size_t slot;
        const char* name;
        std::uint32_t page;
        std::optional<Rect> source;
        Rect target;
        const std::string& error;
    };
    const Case cases[] = {
        {"slot out of range", 2, "body", 5, std::nullopt, good, not_found},
        {"name only in an inactive skin", 1, "crest", 5, std::nullopt, good, not_found},
        {"name of another slot", 1, "body", 5, std::nullopt, good, not_found},
        {"a path", 0, "path", 5, std::nullopt, good, not_drawable},
        {"a path with an override", 0, "path", 5, good, good, not_drawable},
        {"a path on page 0", 0, "path", 0, std::nullopt, good, not_drawable},
        {"page 0", 0, "body", 0, std::nullopt, good, invalid},
        {"a mesh without uvs", 0, "bare", 5, std::nullopt, good, invalid},
        {"target u0 = u1", 0, "body", 5, std::nullopt, {0.5f, 0.0f, 0.5f, 1.0f}, invalid},
        {"target v0 = v1", 0, "body", 5, std::nullopt, {0.0f, 0.5f, 1.0f, 0.5f}, invalid},
        {"NaN in the target", 0, "body", 5, std::nullopt, {0.0f, 0.0f, kNaN, 1.0f}, invalid},
        {"infinity in the target", 0, "body", 5, std::nullopt, {0.0f, 0.0f, 1.0f, INFINITY}, invalid},
        {"NaN in the source", 0, "body", 5, Rect{kNaN, 0.0f, 1.0f, 1.0f}, good, invalid},
        {"source u0 = u1", 0, "body", 5, Rect{0.5f, 0.0f, 0.5f, 1.0f}, good, invalid},
        {"source v0 = v1", 0, "body", 5, Rect{0.0f, 0.25f, 1.0f, 0.25f}, good, invalid},
        // Finite and distinct, but the target over the source is not finite.
        {"a source of the smallest extent", 0, "body", 5, Rect{0.0f, 0.0f, 1e-45f, 1e-45f}, good, invalid},
        {"a source tiny on v only", 0, "body", 5, Rect{0.0f, 0.0f, 1.0f, 1e-40f}, good, invalid},
        {"a target extent that overflows", 0, "body", 5, std::nullopt, {-3e38f, 0.0f, 3e38f, 1.0f}, invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(instance, skeleton, c.slot, c.name, c.page, c.source, c.target).error, c.error) << c.what;
    }
    // With "fancy" active the crest is found, also while the slot shows another
    // attachment.
    instance.pose.set_skins(skeleton, std::vector<std::size_t>{1, 0});
    EXPECT_TRUE(make(instance, skeleton, 1, "crest", 5, std::nullopt, good).map);
    instance.pose.set_skin(skeleton, std::nullopt);
    EXPECT_EQ(make(instance, skeleton, 1, "cap", 5, std::nullopt, good).map->source_uv, (Rect{0.0f, 0.0f, 0.5f, 0.5f}));
}

// Looks up with find, which inserts nothing, so checking for a map does not disturb the slot
// counts the tests compare. Returns null when either the slot or the name is absent. The pointer
// leads into the wardrobe and must not be used after its entry is removed.
const RegionMap* held(const Wardrobe& w, std::size_t slot, const std::string& name) {
    const auto s = w.slots.find(slot);
    if (s == w.slots.end()) return nullptr;
    const auto m = s->second.find(name);
    return m == s->second.end() ? nullptr : &m->second;
}

TEST(WardrobeEdits, AssignReplacesAndRemoves) {
    Wardrobe w;
    const RegionMap first{{0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}, 3};
    const RegionMap second{{0, 0, 1, 1}, {0.5f, 0.5f, 1, 1}, 4};
    w.assign(2, "hat", first);
    w.assign(2, "hat", second);
    ASSERT_NE(held(w, 2, "hat"), nullptr);
    EXPECT_EQ(*held(w, 2, "hat"), second);
    EXPECT_EQ(w.slots.at(2).size(), 1u);
    w.assign(2, "hat", std::nullopt);
    EXPECT_EQ(held(w, 2, "hat"), nullptr);
    EXPECT_TRUE(w.slots.at(2).empty());  // the slot's entry stays
    // Removing from a slot that was never assigned must not create an entry for it.
    w.assign(9, "nothing", std::nullopt);
    EXPECT_EQ(w.slots.count(9), 0u);
}

TEST(WardrobeEdits, ClearPageForgetsItsMapsAndEmptySlots) {
    Wardrobe w;
    const RegionMap on5{{0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}, 5};
    const RegionMap on6{{0, 0, 1, 1}, {0.5f, 0, 1, 0.5f}, 6};
    w.assign(0, "a", on5);
    w.assign(0, "b", on6);
    w.assign(1, "a", on5);
    w.assign(2, "x", on6);
    w.assign(2, "x", std::nullopt);  // emptied earlier
    w.pages[5] = TextureAsset{std::vector<std::uint32_t>{}, 5, "runtime-5", "", 4, 4};
    w.pages[6] = TextureAsset{std::vector<std::uint32_t>{}, 6, "runtime-6", "", 4, 4};
    // Slot 0 loses "a" and keeps "b", which is on page 6. Slot 1 loses its only map and slot 2 was
    // already empty, so both entries go and one slot is left.
    w.clear_page(5);
    EXPECT_EQ(w.slots.size(), 1u);
    EXPECT_EQ(held(w, 0, "a"), nullptr);
    ASSERT_NE(held(w, 0, "b"), nullptr);
    EXPECT_EQ(*held(w, 0, "b"), on6);
    EXPECT_EQ(w.pages.count(5), 0u);
    EXPECT_EQ(w.pages.count(6), 1u);
    w.clear_page(77);  // unknown page: nothing to do
    EXPECT_EQ(w.slots.size(), 1u);
}

// ---------------------------------------------------------------------------
// Drawing through the wardrobe

TEST(WardrobeDraw, RemappedRegionUsesThePageAndTheMappedUvs) {
    const SkeletonData skeleton = dressable();
    DrawnInstance instance(skeleton);
    const Result<RegionMap> map =
        region_map(skeleton, instance.pose, 0, "body", 12, std::nullopt, {0.0f, 0.0f, 1.0f, 1.0f});
    ASSERT_TRUE(map.ok());
    instance.wardrobe.assign(0, "body", *map);  // page 12 is not among the pages: still drawn with it
    build_render_data(skeleton, instance);
    const auto& v = *instance.render.vertices;
    ASSERT_EQ(v.size(), 12u);
    // Corners P0 (u0, v1), P1 (u1, v1), P2 (u1, v0), P3 (u0, v0).
    EXPECT_EQ((std::array<float, 8>{v[0].u, v[0].v, v[1].u, v[1].v, v[2].u, v[2].v, v[5].u, v[5].v}),
              (std::array<float, 8>{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(v[6].u, 0.5f);  // the cap keeps its own texture coordinates
    EXPECT_EQ(*instance.render.commands, (std::vector<RenderCommand>{{12, 0, 0, 6}, {1, 0, 6, 6}}));

    // Without its map the slot is drawn with its own texture again.
    instance.wardrobe.assign(0, "body", std::nullopt);
    build_render_data(skeleton, instance);
    EXPECT_EQ(*instance.render.commands, (std::vector<RenderCommand>{{1, 0, 0, 12}}));
    EXPECT_EQ((*instance.render.vertices)[0].u, 0.25f);
}

TEST(WardrobeDraw, MapsFollowTheAttachmentShownAndMirrorBackwardRectangles) {
    const SkeletonData skeleton = dressable();
    DrawnInstance instance(skeleton);
    // A map for an attachment the slot does not show has no effect.
    instance.wardrobe.assign(0, "cloth", RegionMap{{0, 0, 1, 1}, {0, 0, 1, 1}, 30});
    // A target running backwards mirrors the image.
    instance.wardrobe.assign(1, "cap", RegionMap{{0.5f, 0.5f, 0.75f, 0.75f}, {1.0f, 0.0f, 0.5f, 0.5f}, 31});
    build_render_data(skeleton, instance);
    EXPECT_EQ(*instance.render.commands, (std::vector<RenderCommand>{{1, 0, 0, 6}, {31, 0, 6, 6}}));
    const auto& v = *instance.render.vertices;
    // The skin's cap has uv [0.5, 0.5, 0.75, 0.75]: P0 (0.5, 0.75) maps to (1, 0.5).
    EXPECT_EQ((std::array<float, 4>{v[6].u, v[6].v, v[8].u, v[8].v}), (std::array<float, 4>{1.0f, 0.5f, 0.5f, 0.0f}));
}

TEST(WardrobeDraw, ClippedVerticesAreRemappedToo) {
    SkeletonData skeleton = dressable();
    ClippingAttachment window;
    window.name = "window";
    window.polygon = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    SlotData clip_slot;
    clip_slot.name = "window";
    clip_slot.color = kWhite;
    clip_slot.attachment = window;
    skeleton.slots.insert(skeleton.slots.begin(), clip_slot);
    skeleton.skins.clear();  // slot indices moved; the skins are not needed here
    DrawnInstance instance(skeleton);
    instance.wardrobe.assign(1, "body", RegionMap{{0.25f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 8});
    build_render_data(skeleton, instance);
    const SlotRange body = instance.render.slot_ranges[1];
    ASSERT_GT(body.index_count, 0u);
    // The body spans 0 to 4 with u = x / 4 and v = 1 - y / 4 after the map.
    for (std::uint32_t k = body.first_index; k < body.first_index + body.index_count; ++k) {
        const RenderVertex& p = (*instance.render.vertices)[(*instance.render.indices)[k]];
        EXPECT_NEAR(p.u, p.x / 4.0f, 1e-5f);
        EXPECT_NEAR(p.v, 1.0f - p.y / 4.0f, 1e-5f);
        EXPECT_TRUE(p.x >= 1.0f - 1e-5f && p.x <= 3.0f + 1e-5f);
    }
    EXPECT_EQ((*instance.render.commands)[0].texture_id, 8u);
}

}  // namespace
}  // namespace kelmo
