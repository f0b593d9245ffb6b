#include "skeleton/attachments.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelmo {

namespace {

// Null covers both a different name and an attachment that is not a mesh, so callers search on
// past a non-mesh of the same name.
const MeshAttachment* mesh_named(const Attachment& attachment, std::string_view name) {
    const auto* mesh = std::get_if<MeshAttachment>(&attachment);
    return mesh != nullptr && mesh->name == name ? mesh : nullptr;
}

// Calls `visit` for every mesh with a parent reference, in the order slots
// (own attachment, then extras), then skins (entries in order).
template <class Visit>
void for_each_linked_mesh(SkeletonData& skeleton, Visit&& visit) {
    // Visitors may dereference parent_mesh unchecked, because meshes without one are filtered out
    // here.
    const auto consider = [&](Attachment& attachment) {
        auto* mesh = std::get_if<MeshAttachment>(&attachment);
        if (mesh != nullptr && mesh->parent_mesh.has_value()) visit(*mesh);
    };
    for (SlotData& slot : skeleton.slots) {
        if (slot.attachment.has_value()) consider(*slot.attachment);
        for (Attachment& extra : slot.extra_attachments) consider(extra);
    }
    for (Skin& skin : skeleton.skins) {
        for (SkinEntry& entry : skin.entries) consider(entry.attachment);
    }
}

// (slot index, skin given, skin name, attachment name); the views point into
// the linked meshes' references, which the sync never changes.
using RefKey = std::tuple<std::size_t, bool, std::string_view, std::string_view>;

// The flag keeps a reference without a skin apart from one whose skin name is empty. The key owns
// no text, so ref must outlive it.
RefKey key_of(const LinkedMeshRef& ref) {
    return RefKey{ref.slot_index, ref.skin.has_value(), ref.skin ? std::string_view(*ref.skin) : std::string_view{},
                  ref.attachment_name};
}

struct AxisBox {
    // The box starts inverted so that the first ordinary value sets both ends; with no usable
    // values it stays inverted.
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
};

// Smallest and largest component of one axis, NaNs ignored.
AxisBox axis_box(std::span<const Vec2> uvs, float Vec2::*axis) {
    AxisBox box;
    for (const Vec2& uv : uvs) {
        const float v = uv.*axis;
        if (std::isnan(v)) continue;
        if (v < box.min) box.min = v;
        if (v > box.max) box.max = v;
    }
    return box;
}

// The parent's uvs mapped from the parent's uv box into the child's.
KeyList<Vec2> fit_uvs(const KeyList<Vec2>& parent, const KeyList<Vec2>& child) {
    KeyList<Vec2> fitted = parent;
    for (float Vec2::*axis : {&Vec2::x, &Vec2::y}) {
        const AxisBox p = axis_box(parent, axis);
        const AxisBox c = axis_box(child, axis);
        float parent_extent = p.max - p.min;
        if (std::isnan(parent_extent) || parent_extent < 1e-5f) parent_extent = 1e-5f;
        const float child_extent = c.max - c.min;
        for (Vec2& uv : fitted) {
            const float offset = uv.*axis - p.min;
            const float unit = offset / parent_extent;
            const float scaled = unit * child_extent;
            uv.*axis = scaled + c.min;
        }
    }
    return fitted;
}

// The parent's lists are copied into new heap lists and moved in, so that
// compilation never grows the blocks the child's lists were read into.
void apply_parent(MeshAttachment& child, const MeshAttachment& parent) {
    if (child.uvs.size() == parent.uvs.size()) {
        // kept as they are
    } else if (parent.uvs.empty()) {
        child.uvs.clear();
    } else if (child.uvs.empty()) {
        child.uvs = KeyList<Vec2>(parent.uvs);
    } else {
        child.uvs = fit_uvs(parent.uvs, child.uvs);
    }
    child.vertices = KeyList<Vec2>(parent.vertices);
    child.indices = KeyList<std::uint32_t>(parent.indices);
    child.weights = VertexWeights(parent.weights);
}

}  // namespace

// A reference with a skin never falls back to the slot's own attachments, and one without a skin
// never looks in skins. The result points into the skeleton.
const MeshAttachment* find_mesh_by_ref(const SkeletonData& skeleton, const LinkedMeshRef& ref) {
    if (ref.skin.has_value()) {
        for (const Skin& skin : skeleton.skins) {
            if (skin.name != *ref.skin) continue;
            // Only the first skin of that name is searched.
            for (const SkinEntry& entry : skin.entries) {
                if (entry.slot_index != ref.slot_index) continue;
                if (const MeshAttachment* mesh = mesh_named(entry.attachment, ref.attachment_name)) return mesh;
            }
            return nullptr;
        }
        return nullptr;
    }
    if (ref.slot_index >= skeleton.slots.size()) return nullptr;
    const SlotData& slot = skeleton.slots[ref.slot_index];
    if (slot.attachment.has_value()) {
        if (const MeshAttachment* mesh = mesh_named(*slot.attachment, ref.attachment_name)) return mesh;
    }
    for (const Attachment& extra : slot.extra_attachments) {
        if (const MeshAttachment* mesh = mesh_named(extra, ref.attachment_name)) return mesh;
    }
    return nullptr;
}

void sync_linked_meshes(SkeletonData& skeleton) {
    // Each distinct reference is resolved once; null records a reference that
    // does not resolve (no parent, or a parent that is linked itself). A
    // parent is never linked, so no step below changes one and the pointers
    // stay valid.
    std::map<RefKey, const MeshAttachment*> parents;
    std::size_t resolved = 0;
    for_each_linked_mesh(skeleton, [&](MeshAttachment& mesh) {
        const RefKey key = key_of(*mesh.parent_mesh);
        // Failed lookups are stored as null and count as present, so they are not repeated either.
        if (parents.contains(key)) return;
        const MeshAttachment* parent = find_mesh_by_ref(skeleton, *mesh.parent_mesh);
        // Chains are not followed: if A refers to B and B to C, A keeps its geometry while B takes
        // C's.
        if (parent != nullptr && parent->parent_mesh.has_value()) parent = nullptr;
        parents.emplace(key, parent);
        if (parent != nullptr) ++resolved;
    });
    if (resolved == 0) return;
    // The keys still match here because apply_parent leaves parent_mesh alone.
    for_each_linked_mesh(skeleton, [&](MeshAttachment& mesh) {
        const auto found = parents.find(key_of(*mesh.parent_mesh));
        if (found != parents.end() && found->second != nullptr) apply_parent(mesh, *found->second);
    });
}

const Attachment* AttachmentLocation::get(const SkeletonData& skeleton) const {
    struct Fetch {
        const SkeletonData& skeleton;
        const Attachment* operator()(const SlotLocation& at) const {
            if (at.slot >= skeleton.slots.size()) return nullptr;
            const auto& own = skeleton.slots[at.slot].attachment;
            return own.has_value() ? &*own : nullptr;
        }
        const Attachment* operator()(const SlotExtraLocation& at) const {
            if (at.slot >= skeleton.slots.size()) return nullptr;
            const auto& extras = skeleton.slots[at.slot].extra_attachments;
            return at.index < extras.size() ? &extras[at.index] : nullptr;
        }
        const Attachment* operator()(const SkinLocation& at) const {
            if (at.skin >= skeleton.skins.size()) return nullptr;
            const auto& entries = skeleton.skins[at.skin].entries;
            return at.entry < entries.size() ? &entries[at.entry].attachment : nullptr;
        }
    };
    // The pointer refers to the attachment stored in the skeleton, not a copy, so it lasts only
    // while the lists holding it are not changed.
    return std::visit(Fetch{skeleton}, as_variant());
}

// Returning a location rather than a pointer lets apply_deform_tracks see which skin supplied the
// attachment.
std::optional<AttachmentLocation> attachment_location_for_skins(const SkeletonData& skeleton, std::size_t slot,
                                                                std::span<const std::size_t> active_skins,
                                                                const AttachmentFilter& filter) {
    using Mode = AttachmentFilter::Mode;
    if (slot >= skeleton.slots.size()) return std::nullopt;
    if (filter.mode() == Mode::Nothing) return std::nullopt;
    const bool named = filter.mode() == Mode::Named;

    // Later skins win: with active_skins {0, 2}, skin 2 is searched first, then skin 0, then the
    // slot itself.
    for (auto it = active_skins.rbegin(); it != active_skins.rend(); ++it) {
        const std::size_t skin_index = *it;
        if (skin_index >= skeleton.skins.size()) continue;
        const auto& entries = skeleton.skins[skin_index].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (entries[e].slot_index != slot) continue;
            // Without a name, the skin's first entry for the slot is taken, whatever it is called.
            if (named && entries[e].attachment.name() != filter.name()) continue;
            return SkinLocation{skin_index, e};
        }
    }

    const SlotData& data = skeleton.slots[slot];
    // Extras can be reached only by name, so an unnamed filter ends with the slot's own attachment
    // or nothing.
    if (!named) {
        if (data.attachment.has_value()) return SlotLocation{slot};
        return std::nullopt;
    }
    if (data.attachment.has_value() && data.attachment->name() == filter.name()) return SlotLocation{slot};
    for (std::size_t i = 0; i < data.extra_attachments.size(); ++i) {
        if (data.extra_attachments[i].name() == filter.name()) return SlotExtraLocation{slot, i};
    }
    return std::nullopt;
}

}  // namespace kelmo
