// Linked meshes (parent lookup, geometry sync, uv fitting) and the lookup of
// the attachment a slot shows under active skins.
#include "skeleton/attachments.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelmo {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const KeyList<Vec2> kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

MeshAttachment mesh(std::string name, KeyList<Vec2> vertices, KeyList<Vec2> uvs,
                    KeyList<std::uint32_t> indices = {}, VertexWeights weights = {}) {
    MeshAttachment m;
    m.name = std::move(name);
    m.vertices = std::move(vertices);
    m.uvs = std::move(uvs);
    m.indices = std::move(indices);
    m.weights = std::move(weights);
    return m;
}

MeshAttachment linked(std::string name, LinkedMeshRef ref, KeyList<Vec2> uvs = {}) {
    MeshAttachment m = mesh(std::move(name), {{9, 9}}, std::move(uvs), {0, 0, 0}, {{{0, 0.5f, {1, 2}}}});
    m.color = {0.1f, 0.2f, 0.3f, 0.4f};
    m.texture_id = 7;
    m.parent_mesh = std::move(ref);
    return m;
}

// Without a skin the reference is looked up among the slot's own attachments; with one, among that
// skin's entries for the slot.
LinkedMeshRef ref_to(std::size_t slot, std::string name, std::optional<std::string> skin = std::nullopt) {
    LinkedMeshRef r;
    r.slot_index = slot;
    r.skin = std::move(skin);
    r.attachment_name = std::move(name);
    return r;
}

// The parent used by most cases: a weighted quad with its own uvs.
MeshAttachment quad_parent(std::string name = "body") {
    // The third vertex has two weights, 0.25 and 0.75, so the lists differ in length and a copy
    // that assumes one weight per vertex would not compare equal.
    return mesh(std::move(name), {{10, 0}, {20, 0}, {20, 10}, {10, 10}}, kSquare, {0, 1, 2, 2, 3, 0},
                {{{0, 1, {1, 1}}}, {{0, 1, {2, 2}}}, {{0, 0.25f, {3, 3}}, {1, 0.75f, {4, 4}}}, {{1, 1, {5, 5}}}});
}

SlotData slot(std::optional<Attachment> own = std::nullopt, std::vector<Attachment> extras = {}) {
    SlotData s;
    s.name = "slot";
    s.attachment = std::move(own);
    s.extra_attachments = std::move(extras);
    return s;
}

Skin skin(std::string name, std::vector<SkinEntry> entries) {
    Skin k;
    k.name = std::move(name);
    k.entries = std::move(entries);
    return k;
}

// The simplest attachment that has a name, used where a kind other than a mesh is needed or where
// only the name matters.
Attachment point(std::string name) {
    PointAttachment p;
    p.name = std::move(name);
    return p;
}

// std::get throws when the attachment is of another kind, so a wrong index into the extras fails
// the test instead of reading something else.
const MeshAttachment& extra_mesh(const SkeletonData& s, std::size_t slot_index, std::size_t i) {
    return std::get<MeshAttachment>(s.slots[slot_index].extra_attachments[i]);
}

// Texture coordinates are left out, because they follow their own rules and need not equal the
// parent's.
void expect_geometry_of(const MeshAttachment& child, const MeshAttachment& parent) {
    EXPECT_EQ(child.vertices, parent.vertices);
    EXPECT_EQ(child.indices, parent.indices);
    EXPECT_EQ(child.weights, parent.weights);
}

// ---------------------------------------------------------------------------
// find_mesh_by_ref

TEST(FindMeshByRef, SearchesTheSlotThenOnlyTheFirstSkinOfTheName) {
    // Each mesh has a different x in its single vertex, from 1 to 7, so the number found tells
    // exactly which of the meshes sharing a name was chosen.
    SkeletonData s;
    RegionAttachment region;
    region.name = "m";
    s.slots.push_back(slot(Attachment{region}, {point("m"), mesh("m", {{1, 0}}, {}), mesh("m", {{2, 0}}, {})}));
    s.slots.push_back(slot(Attachment{mesh("own", {{3, 0}}, {})}));
    s.skins.push_back(skin("k", {{1, mesh("m", {{4, 0}}, {})}, {0, point("m")}, {0, mesh("m", {{5, 0}}, {})}}));
    s.skins.push_back(skin("k", {{0, mesh("late", {{6, 0}}, {})}}));
    s.skins.push_back(skin("other", {{0, mesh("late", {{7, 0}}, {})}}));

    struct Case {
        LinkedMeshRef ref;
        // Empty when the lookup has to return a null pointer.
        std::optional<float> found_x;  // vertex 0's x of the mesh found
    };
    // For "m" in slot 0 the region and the point of that name come first and are skipped, giving 1
    // rather than 2. Through skin "k" the entry for slot 1 is skipped as well as the point, giving
    // 5. "late" sits only in the second skin "k", so it is not found there. Names are matched with
    // regard to case, so "M" finds nothing.
    const std::vector<Case> cases = {
        // kinds other than Mesh are passed over, the first mesh wins
        {ref_to(0, "m"), 1},
        {ref_to(1, "own"), 3},
        {ref_to(1, "m"), std::nullopt},
        {ref_to(2, "m"), std::nullopt},
        // the skin's entries for the slot, in order
        {ref_to(0, "m", "k"), 5},
        {ref_to(1, "m", "k"), 4},
        // only the first skin named "k" is searched
        {ref_to(0, "late", "k"), std::nullopt},
        {ref_to(0, "late", "other"), 7},
        {ref_to(0, "m", "missing"), std::nullopt},
        {ref_to(0, "M"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref.attachment_name + " in slot " + std::to_string(c.ref.slot_index) + " skin " +
                     c.ref.skin.value_or("-"));
        const MeshAttachment* found = find_mesh_by_ref(s, c.ref);
        // Stops here on a mismatch, so neither the pointer nor the optional is read below unless
        // both are set.
        ASSERT_EQ(found != nullptr, c.found_x.has_value());
        if (found != nullptr) {
            EXPECT_EQ(found->vertices[0].x, *c.found_x);
        }
    }
}

// ---------------------------------------------------------------------------
// sync_linked_meshes

TEST(SyncLinkedMeshes, ExtraAttachmentTakesTheGeometryOfItsSlotsOwnMesh) {
    SkeletonData s;
    const MeshAttachment parent = quad_parent();
    s.slots.push_back(slot(Attachment{parent}, {linked("child", ref_to(0, "body"))}));
    sync_linked_meshes(s);

    const MeshAttachment& child = extra_mesh(s, 0, 0);
    expect_geometry_of(child, parent);
    EXPECT_EQ(child.uvs, kSquare);  // the child had none
    // the child's own fields stay
    EXPECT_EQ(child.name, "child");
    // These values come from linked(); the parent has its default colour and texture, so copying
    // the whole parent mesh would be noticed.
    EXPECT_EQ(child.color, (Color{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(child.texture_id, 7u);
    // The link is kept after the sync, so the mesh still counts as linked.
    EXPECT_EQ(child.parent_mesh, ref_to(0, "body"));
    // The parent is only read: it must come out equal to the copy taken before the sync.
    EXPECT_EQ(std::get<MeshAttachment>(*s.slots[0].attachment), parent);
}

TEST(SyncLinkedMeshes, UnresolvedReferencesLeaveTheMeshAsItWas) {
    RegionAttachment region;
    region.name = "flat";
    const std::vector<LinkedMeshRef> refs = {
        ref_to(5, "body"),            // slot past the last
        ref_to(0, "body", "nobody"),  // no skin of that name
        ref_to(0, "flat"),            // only a region has the name
        ref_to(0, "body", "dup"),     // the first skin "dup" lacks it, the second has it
    };
    for (const LinkedMeshRef& ref : refs) {
        SCOPED_TRACE(ref.attachment_name + " " + ref.skin.value_or("-"));
        // A new skeleton for each reference, so nothing done for one case can affect the next.
        SkeletonData s;
        s.slots.push_back(slot(Attachment{region}));
        s.skins.push_back(skin("dup", {}));
        s.skins.push_back(skin("dup", {{0, quad_parent()}}));
        // One texture coordinate of its own makes the check stricter: the comparison below covers
        // the whole mesh, so neither geometry nor coordinates may be cleared when the parent is
        // not found.
        const MeshAttachment child = linked("child", ref, {{0.5f, 0.5f}});
        s.slots[0].extra_attachments.push_back(child);
        sync_linked_meshes(s);
        EXPECT_EQ(extra_mesh(s, 0, 0), child);
    }
}

// A parent that is itself linked is refused, so the result for "a" cannot depend on whether "b"
// was filled before or after it. A mesh naming itself is refused by the same rule, which leaves no
// cycles to follow.
TEST(SyncLinkedMeshes, LinksDoNotChain) {
    SkeletonData s;
    const MeshAttachment d = quad_parent("d");
    const MeshAttachment a = linked("a", ref_to(0, "b"));
    MeshAttachment b = linked("b", ref_to(0, "d"));
    // Differs from the (9, 9) that linked() gives "a", so "a" taking over the old vertices of "b"
    // would show up as well.
    b.vertices = {{5, 5}};
    const MeshAttachment self = linked("self", ref_to(0, "self"));
    s.slots.push_back(slot(std::nullopt, {a, b, Attachment{d}, self}));
    sync_linked_meshes(s);

    expect_geometry_of(extra_mesh(s, 0, 1), d);  // B takes D's geometry
    EXPECT_EQ(extra_mesh(s, 0, 0), a);           // A's parent B is linked
    EXPECT_EQ(extra_mesh(s, 0, 3), self);
}

TEST(SyncLinkedMeshes, EachReferenceResolvesToItsOwnParent) {
    // The same slot and name, once without a skin and once through skin "s":
    // two different parents. Two children sharing a reference both fill.
    SkeletonData s;
    const MeshAttachment slot_parent = quad_parent("m");
    MeshAttachment skin_parent = quad_parent("m");
    // Only the vertices differ between the two parents, so they are what tells whether a child was
    // filled from the right one.
    skin_parent.vertices = {{-1, -1}, {-2, -2}, {-3, -3}, {-4, -4}};
    s.slots.push_back(slot(Attachment{slot_parent}));
    s.skins.push_back(skin("s", {{0, skin_parent},
                                 {0, linked("via_skin", ref_to(0, "m", "s"))},
                                 {0, linked("via_slot", ref_to(0, "m"))},
                                 {0, linked("via_slot_too", ref_to(0, "m"))}}));
    sync_linked_meshes(s);

    // Entry 0 is the skin's parent mesh; the three children follow it in the order in which they
    // were listed.
    const auto& entries = s.skins[0].entries;
    expect_geometry_of(std::get<MeshAttachment>(entries[1].attachment), skin_parent);
    expect_geometry_of(std::get<MeshAttachment>(entries[2].attachment), slot_parent);
    expect_geometry_of(std::get<MeshAttachment>(entries[3].attachment), slot_parent);
}

TEST(SyncLinkedMeshes, UvRules) {
    struct Case {
        const char* label;
        KeyList<Vec2> parent_uvs;
        KeyList<Vec2> child_uvs;
        KeyList<Vec2> expected;
    };
    const std::vector<Case> cases = {
        {"same count keeps the child's values",
         kSquare,
         {{0.2f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.3f}, {0.2f, 0.3f}},
         {{0.2f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.3f}, {0.2f, 0.3f}}},
        {"child without uvs copies the parent's", kSquare, {}, kSquare},
        {"parent without uvs empties the child's", {}, {{0.2f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.3f}, {0.2f, 0.3f}}, {}},
        {"fitted into the child's box",
         kSquare,
         {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.75f}},
         {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.75f}, {0.5f, 0.75f}}},
        {"zero width: every u is the child's smallest",
         {{0.3f, 0}, {0.3f, 1}, {0.3f, 0.5f}},
         {{0.6f, 0.2f}, {0.8f, 0.4f}},
         {{0.6f, 0.2f}, {0.6f, 0.4f}, {0.6f, 0.3f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SkeletonData s;
        MeshAttachment parent = quad_parent();
        parent.uvs = c.parent_uvs;
        s.slots.push_back(slot(Attachment{parent}, {linked("child", ref_to(0, "body"), c.child_uvs)}));
        sync_linked_meshes(s);
        const MeshAttachment& child = extra_mesh(s, 0, 0);
        EXPECT_EQ(child.uvs, c.expected);
        EXPECT_EQ(child.vertices, parent.vertices);
    }
}

TEST(SyncLinkedMeshes, UvFitIsSubtractDivideMultiplyAddInSingles) {
    SkeletonData s;
    MeshAttachment parent = quad_parent();
    parent.uvs = {{0.1f, 0.3f}, {0.7f, 0.9f}, {0.35f, 0.55f}};
    s.slots.push_back(slot(Attachment{parent}, {linked("child", ref_to(0, "body"), {{0.2f, 0.25f}, {0.45f, 0.65f}})}));
    sync_linked_meshes(s);
    const KeyList<Vec2>& uvs = extra_mesh(s, 0, 0).uvs;
    ASSERT_EQ(uvs.size(), 3u);
    const std::vector<std::uint32_t> expected = {0x3e4ccccd, 0x3e800000, 0x3ee66666,
                                                 0x3f266666, 0x3e9bbbbc, 0x3ed55556};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(uvs[i].x), expected[2 * i]) << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(uvs[i].y), expected[2 * i + 1]) << i;
    }
}

TEST(SyncLinkedMeshes, NaNsDoNotMoveTheBoxes) {
    SkeletonData s;
    MeshAttachment parent = quad_parent();
    parent.uvs = {{0, 0}, {kNaN, 0.5f}, {1, kNaN}, {0.5f, 1}};
    const KeyList<Vec2> child_uvs = {{0.5f, 0.5f}, {kNaN, kNaN}, {0.75f, 0.75f}};
    s.slots.push_back(slot(Attachment{parent}, {linked("child", ref_to(0, "body"), child_uvs)}));
    sync_linked_meshes(s);
    const KeyList<Vec2>& uvs = extra_mesh(s, 0, 0).uvs;
    ASSERT_EQ(uvs.size(), 4u);
    EXPECT_EQ(uvs[0].x, 0.5f);
    EXPECT_EQ(uvs[0].y, 0.5f);
    EXPECT_TRUE(std::isnan(uvs[1].x));
    EXPECT_EQ(uvs[1].y, 0.625f);
    EXPECT_EQ(uvs[2].x, 0.75f);
    EXPECT_TRUE(std::isnan(uvs[2].y));
    EXPECT_EQ(uvs[3].x, 0.625f);
    EXPECT_EQ(uvs[3].y, 0.75f);
}

TEST(SyncLinkedMeshes, WeightsAreReplacedByTheParents) {
    SkeletonData s;
    const MeshAttachment parent = quad_parent();
    MeshAttachment unweighted = quad_parent("bare");
    // An empty weight list is also taken over: the child's single weight must go, not stay behind
    // with the parent's vertices.
    unweighted.weights.clear();
    s.slots.push_back(slot(Attachment{parent}, {Attachment{unweighted}}));
    // The second child has the same name as its parent. The reference has no skin, so it is looked
    // up in slot 0 and finds the extra there, not the child itself.
    s.skins.push_back(skin("k", {{0, linked("weighted", ref_to(0, "body"))}, {0, linked("bare", ref_to(0, "bare"))}}));
    sync_linked_meshes(s);
    EXPECT_EQ(std::get<MeshAttachment>(s.skins[0].entries[0].attachment).weights, parent.weights);
    EXPECT_TRUE(std::get<MeshAttachment>(s.skins[0].entries[1].attachment).weights.empty());
}

// ---------------------------------------------------------------------------
// Attachment lookup

// Slot 3 has its own attachment "own" and extras "x0", "x1"; slot 2 has only
// an extra. Skin 0 has entries for slots 1, 3, 3; skin 1 for slots 0, 3.
SkeletonData lookup_skeleton() {
    SkeletonData s;
    s.slots = {slot(), slot(), slot(std::nullopt, {point("e")}), slot(point("own"), {point("x0"), point("x1")})};
    // Slot 3 has two entries here, and "x1" is also the name of one of the slot's extras, so a
    // lookup by name has to choose between the skin and the slot.
    s.skins.push_back(skin("a", {{1, point("a1")}, {3, point("a3")}, {3, point("x1")}}));
    s.skins.push_back(skin("b", {{0, point("b0")}, {3, point("b3")}}));
    return s;
}

// "Later" means the position in the active list, not the skin's index: with {1, 0} skin 0 is asked
// first. Within a skin the first fitting entry wins, so slot 3 gets "a3" and not "x1".
TEST(AttachmentLookup, LaterSkinsWinThenTheSlotsOwnAttachments) {
    const SkeletonData s = lookup_skeleton();
    using F = AttachmentFilter;
    struct Case {
        std::size_t slot;
        std::vector<std::size_t> active;
        AttachmentFilter filter;
        std::optional<AttachmentLocation> expected;
        std::string_view name;  // of the attachment it designates
    };
    // SkinLocation holds the skin and the position in its whole entry list, so "x1" in skin 0 is
    // {0, 2} even though it is only the second entry for slot 3. For "x1" under {0, 1}, skin 1
    // offers just "b3", so the search goes on to skin 0. Skin index 7 does not exist and is passed
    // over, which leaves the slot's own attachment.
    const std::vector<Case> cases = {
        {3, {0, 1}, F::setup(), SkinLocation{1, 1}, "b3"},
        {3, {1, 0}, F::setup(), SkinLocation{0, 1}, "a3"},
        {3, {1, 1}, F::setup(), SkinLocation{1, 1}, "b3"},
        {3, {7}, F::setup(), SlotLocation{3}, "own"},
        {3, {}, F::setup(), SlotLocation{3}, "own"},
        {2, {0, 1}, F::setup(), std::nullopt, ""},  // extras only count under a name
        {1, {1, 0}, F::setup(), SkinLocation{0, 0}, "a1"},
        {3, {}, F::named("x1"), SlotExtraLocation{3, 1}, "x1"},
        {3, {0}, F::named("x1"), SkinLocation{0, 2}, "x1"},
        // a skin entry with another name does not stop the search
        {3, {0, 1}, F::named("x1"), SkinLocation{0, 2}, "x1"},
        {3, {1}, F::named("own"), SlotLocation{3}, "own"},
        {3, {1}, F::named("x0"), SlotExtraLocation{3, 0}, "x0"},
        {2, {0, 1}, F::named("e"), SlotExtraLocation{2, 0}, "e"},
        {3, {0, 1}, F::named("nothing like it"), std::nullopt, ""},
        {3, {0, 1}, F::named(""), std::nullopt, ""},
        {3, {0, 1}, F::nothing(), std::nullopt, ""},
        {4, {0, 1}, F::setup(), std::nullopt, ""},
        {4, {0, 1}, F::named("own"), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + " " + std::string(c.filter.name()));
        const std::optional<AttachmentLocation> found = attachment_location_for_skins(s, c.slot, c.active, c.filter);
        // Must stop on a mismatch: the steps below resolve the location found, and c.name belongs
        // only to the expected one.
        ASSERT_EQ(found, c.expected);
        if (found.has_value()) {
            // Resolving the location ties the indices to an actual attachment, so numbers that
            // match but point at the wrong entry are caught by the name.
            const Attachment* attachment = found->get(s);
            ASSERT_NE(attachment, nullptr);
            EXPECT_EQ(attachment->name(), c.name);
        }
    }
}

TEST(AttachmentLookup, GetIsSafeForAnyLocation) {
    const SkeletonData s = lookup_skeleton();
    // Adding one to this index wraps to 0, so a bounds check written as index + 1 <= size would
    // let it through.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    // Most entries lie just past an end: slot 3 has extras 0 and 1, skin 0 has entries 0 to 2, and
    // there are two skins and four slots. Each has to give a null pointer.
    const std::vector<AttachmentLocation> nowhere = {
        SlotLocation{0},  // a slot without its own attachment
        SlotLocation{4},         SlotLocation{huge},      SlotExtraLocation{3, 2},
        SlotExtraLocation{0, 0}, SlotExtraLocation{4, 0}, SlotExtraLocation{huge, huge},
        SkinLocation{0, 3},      SkinLocation{2, 0},      SkinLocation{huge, 0},
    };
    for (const AttachmentLocation& location : nowhere) {
        EXPECT_EQ(location.get(s), nullptr) << "tag " << location.index();
    }
    EXPECT_EQ(SlotLocation{3}, AttachmentLocation{SlotLocation{3}});
    // The kind of location is part of its identity: the slot's own attachment and its first extra
    // differ even though both name slot 3.
    EXPECT_NE((AttachmentLocation{SlotLocation{3}}), (AttachmentLocation{SlotExtraLocation{3, 0}}));
}

}  // namespace
}  // namespace kelmo
