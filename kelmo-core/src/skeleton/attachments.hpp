// Where attachments live in a skeleton: resolving a linked mesh's parent,
// filling linked meshes with their parents' geometry, and finding the
// attachment that a slot shows under a list of active skins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "skeleton/model.hpp"

namespace kelmo {

// ---------------------------------------------------------------------------
// Linked meshes

// The parent mesh a reference names, or null. With a skin name only the first
// skin of that name is searched (its entries for the slot, in order); without
// one, the slot's own attachment and then its extra attachments. Only meshes
// with exactly the referenced name match; other kinds are passed over.
const MeshAttachment* find_mesh_by_ref(const SkeletonData& skeleton, const LinkedMeshRef& ref);

// Gives every linked mesh whose parent resolves (and is not itself linked)
// the parent's vertices, indices and weights, and fits the parent's uvs into
// the child's own uv box. Unresolved links are left as they are.
void sync_linked_meshes(SkeletonData& skeleton);

// ---------------------------------------------------------------------------
// Attachment locations

// The slot's own attachment.
struct SlotLocation {
    std::size_t slot = 0;
    friend bool operator==(const SlotLocation&, const SlotLocation&) = default;
};

// Element `index` of the slot's extra attachments.
struct SlotExtraLocation {
    std::size_t slot = 0;
    std::size_t index = 0;
    friend bool operator==(const SlotExtraLocation&, const SlotExtraLocation&) = default;
};

// The attachment of element `entry` of the skin's entries (counting every
// entry of the skin, not only the slot's).
struct SkinLocation {
    std::size_t skin = 0;
    std::size_t entry = 0;
    friend bool operator==(const SkinLocation&, const SkinLocation&) = default;
};

using AttachmentLocationVariant = std::variant<SlotLocation, SlotExtraLocation, SkinLocation>;

// Where an attachment lives in one skeleton; its variant number is its tag
// (Slot 0, SlotExtra 1, Skin 2). A plain value: it refers into the skeleton
// by indices only.
struct AttachmentLocation : AttachmentLocationVariant {
    using AttachmentLocationVariant::AttachmentLocationVariant;

    // The designated attachment, or null when an index is out of range for
    // `skeleton` or a slot location names a slot without its own attachment.
    const Attachment* get(const SkeletonData& skeleton) const;

    const AttachmentLocationVariant& as_variant() const { return *this; }
    friend bool operator==(const AttachmentLocation&, const AttachmentLocation&) = default;
};

// What a slot's state asks for when its attachment is looked up.
class AttachmentFilter {
public:
    enum class Mode : std::uint8_t {
        Setup,    // no filter: the first skin entry for the slot, else its own attachment
        Nothing,  // the slot is switched to no attachment
        Named,    // the slot is switched to the attachment with this name
    };

    static constexpr AttachmentFilter setup() { return AttachmentFilter(Mode::Setup, {}); }
    static constexpr AttachmentFilter nothing() { return AttachmentFilter(Mode::Nothing, {}); }
    // The view must outlive the lookup.
    static constexpr AttachmentFilter named(std::string_view name) { return AttachmentFilter(Mode::Named, name); }

    constexpr Mode mode() const { return mode_; }
    constexpr std::string_view name() const { return name_; }

private:
    constexpr AttachmentFilter(Mode mode, std::string_view name) : mode_(mode), name_(name) {}
    Mode mode_;
    std::string_view name_;
};

// The attachment a slot shows: the active skins are searched from the last to
// the first (indices past the skins are skipped), then the slot's own
// attachments. None for a slot index out of range and for the Nothing filter.
std::optional<AttachmentLocation> attachment_location_for_skins(const SkeletonData& skeleton, std::size_t slot,
                                                                std::span<const std::size_t> active_skins,
                                                                const AttachmentFilter& filter);

}  // namespace kelmo
