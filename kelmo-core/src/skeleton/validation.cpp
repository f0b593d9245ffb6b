#include "skeleton/validation.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

namespace {

// "{prefix}'{name}'{suffix}"
Failure named_failure(std::string_view prefix, std::string_view name, std::string_view suffix) {
    std::string text;
    // The extra 2 counts the two quote characters, so the appends fit the reserved capacity.
    text.reserve(prefix.size() + name.size() + suffix.size() + 2);
    text.append(prefix).append("'").append(name).append("'").append(suffix);
    return fail(std::move(text));
}

// Finite and not below zero; -0.0 passes, every negative number (subnormals
// included) does not.
bool not_negative(float v) { return std::isfinite(v) && !(v < 0.0f); }

// Needs pick_alpha_edges to hold a value; the caller tests that first. The list must be strictly
// ascending with each entry below the pixel count; an empty list passes as long as the area itself
// is acceptable.
bool alpha_edges_valid(const TextureAsset& texture) {
    const std::vector<std::uint32_t>& edges = *texture.pick_alpha_edges;
    // Widening one factor first makes the product 64-bit: in 32 bits, 65536 * 65536 would wrap to
    // 0, whereas here it is 4294967296 and the next line rejects it as too large for a 32-bit
    // index.
    const std::uint64_t area = static_cast<std::uint64_t>(texture.width) * texture.height;
    if (area == 0 || area > std::numeric_limits<std::uint32_t>::max()) return false;
    // Testing the last entry is enough because the loop below proves it is the largest. With area
    // 16, {3, 7, 15} passes and {3, 7, 16} fails here, while {20, 5} gets past this line and fails
    // in the loop.
    if (!edges.empty() && edges.back() >= area) return false;
    // Starts at 1 to compare neighbours, so lists of zero or one entry need no comparison. Equal
    // neighbours fail too, which rules out duplicates.
    for (std::size_t i = 1; i < edges.size(); ++i) {
        if (edges[i - 1] >= edges[i]) return false;
    }
    return true;
}

// Rejects NaN and infinity only; zero and negative lengths or scales pass.
bool bone_finite(const BoneData& bone) {
    const BonePose& s = bone.setup;
    return finite(bone.length) && finite(s.x) && finite(s.y) && finite(s.rotation) && finite(s.scale_x) &&
           finite(s.scale_y) && finite(s.shear_x) && finite(s.shear_y);
}

// An empty list passes, and repeated indices are accepted.
bool all_below(const std::vector<std::size_t>& indices, std::size_t count) {
    for (const std::size_t i : indices) {
        if (i >= count) return false;
    }
    return true;
}

// Points finite; weights either empty or one list per point, each influence
// on an existing bone with a weight not below zero and a finite position.
bool vertices_valid(std::span<const Vec2> points, const VertexWeights& weights, std::size_t bone_count) {
    for (const Vec2& p : points) {
        if (!finite(p)) return false;
    }
    if (weights.empty()) return true;
    if (weights.size() != points.size()) return false;
    for (const auto& influences : weights) {
        for (const BoneWeight& w : influences) {
            if (w.bone_index >= bone_count || !not_negative(w.weight) || !finite(w.local_pos)) return false;
        }
    }
    return true;
}

class AttachmentCheck {
public:
    explicit AttachmentCheck(const SkeletonData& skeleton) : skeleton_(skeleton) {}

    Status operator()(const RegionAttachment& a) const {
        const bool ok = finite(a.x) && finite(a.y) && finite(a.rotation) && finite(a.width) && finite(a.height) &&
                        finite(a.uv[0]) && finite(a.uv[1]) && finite(a.uv[2]) && finite(a.uv[3]);
        if (!ok) return named_failure("图像 ", a.name, " 含有无效坐标");
        return success();
    }
    Status operator()(const MeshAttachment& a) const {
        // One UV per vertex and whole triangles. Both loops below test ok first, so they are
        // skipped or end at the first mismatch: with 4 vertices, 4 UVs and 6 indices, an index of
        // 3 passes and 4 fails.
        bool ok = a.uvs.size() == a.vertices.size() && a.indices.size() % 3 == 0;
        for (std::size_t i = 0; ok && i < a.indices.size(); ++i) ok = a.indices[i] < a.vertices.size();
        for (std::size_t i = 0; ok && i < a.uvs.size(); ++i) ok = finite(a.uvs[i]);
        if (!ok) return named_failure("网格 ", a.name, " 的顶点、UV 或三角形索引不匹配");
        // Runs only once the mesh's own lists agree, so bad positions or weights get the separate
        // message of vertex_check.
        return vertex_check(a.name, a.vertices, a.weights);
    }
    Status operator()(const ClippingAttachment& a) const {
        // A missing end slot is valid; has_value is tested first because the optional is
        // dereferenced right after.
        if (a.end_slot.has_value() && *a.end_slot >= skeleton_.slots.size()) {
            return named_failure("遮罩 ", a.name, " 的结束插槽越界");
        }
        return vertex_check(a.name, a.polygon, a.weights);
    }
    Status operator()(const PathAttachment& a) const { return vertex_check(a.name, a.points, a.weights); }
    Status operator()(const BoundingBoxAttachment& a) const { return vertex_check(a.name, a.polygon, a.weights); }
    Status operator()(const PointAttachment& a) const {
        if (!(finite(a.x) && finite(a.y) && finite(a.rotation))) return named_failure("挂点 ", a.name, " 含有无效坐标");
        return success();
    }

private:
    Status vertex_check(std::string_view name, std::span<const Vec2> points, const VertexWeights& weights) const {
        if (!vertices_valid(points, weights, skeleton_.bones.size())) {
            return named_failure("附件 ", name, " 的坐标或蒙皮权重无效");
        }
        return success();
    }

    const SkeletonData& skeleton_;
};

// The list that a slider target of this kind addresses, by its length.
std::size_t target_range(const SkeletonData& skeleton, PropertyTargetKind kind) {
    switch (kind) {
        case PropertyTargetKind::BoneTranslateX:
        case PropertyTargetKind::BoneTranslateY:
        case PropertyTargetKind::BoneRotation:
        case PropertyTargetKind::BoneScaleX:
        case PropertyTargetKind::BoneScaleY:
        case PropertyTargetKind::BoneShearX:
            return skeleton.bones.size();
        case PropertyTargetKind::SlotAlpha:
            return skeleton.slots.size();
        case PropertyTargetKind::IkMix:
        case PropertyTargetKind::PhysicsWind:
        case PropertyTargetKind::PhysicsStrength:
        case PropertyTargetKind::PhysicsMix:
        case PropertyTargetKind::PathPosition:
        case PropertyTargetKind::TransformMix:
            return skeleton.constraints.size();
    }
    // Reached only for a kind value outside the cases above. A length of 0 makes the caller refuse
    // it, since no index is below 0.
    return 0;
}

// Visitor that answers only yes or no; validate_geometry adds the constraint's name to the
// message. The list lengths are copied at construction.
class ConstraintCheck {
public:
    explicit ConstraintCheck(const SkeletonData& skeleton)
        : skeleton_(skeleton),
          bones_(skeleton.bones.size()),
          slots_(skeleton.slots.size()),
          animations_(skeleton.animations.size()) {}

    bool operator()(const IkConstraint& c) const { return c.target_bone < bones_ && all_below(c.bones, bones_); }
    bool operator()(const TransformConstraint& c) const {
        return c.source_bone < bones_ && all_below(c.target_bones, bones_);
    }
    bool operator()(const PathConstraint& c) const { return c.path_slot < slots_ && all_below(c.bones, bones_); }
    bool operator()(const PhysicsConstraint& c) const { return c.bone_index < bones_; }
    bool operator()(const SliderConstraint& c) const {
        // The animation index is ignored when the slider drives properties only, so it may hold
        // any value then.
        if (!c.drive_properties_only && c.animation_index >= animations_) return false;
        if (c.driver_bone.has_value() && *c.driver_bone >= bones_) return false;
        for (const PropertyDriverTarget& t : c.targets) {
            if (!finite(t.min_value) || !finite(t.max_value)) return false;
            // The same index can be valid for one kind and not another: with 6 bones and 5 slots,
            // index 5 passes for BoneRotation and fails for SlotAlpha.
            if (t.target_index >= target_range(skeleton_, t.kind)) return false;
        }
        return true;
    }

private:
    const SkeletonData& skeleton_;
    std::size_t bones_;
    std::size_t slots_;
    std::size_t animations_;
};

// A template because the track lists may differ in element type; each element only needs a
// constraint_index. The range test must precede the kind test, which uses that index to read the
// constraint list.
template <class Tracks>
bool tracks_address(const SkeletonData& skeleton, const Tracks& tracks, ConstraintKind kind) {
    for (const auto& track : tracks) {
        if (track.constraint_index >= skeleton.constraints.size()) return false;
        if (skeleton.constraints[track.constraint_index].kind() != kind) return false;
    }
    return true;
}

}  // namespace

Status validate_geometry(const SkeletonData& skeleton) {
    if (skeleton.bones.empty()) return fail("工程至少需要一根骨骼");

    for (const TextureAsset& texture : skeleton.textures) {
        if (texture.pick_alpha_edges.has_value() && !alpha_edges_valid(texture)) {
            return named_failure("图集 ", texture.name, " 的透明度索引无效");
        }
    }

    for (const BoneData& bone : skeleton.bones) {
        if (!bone_finite(bone)) return named_failure("骨骼 ", bone.name, " 含有无效数值");
    }

    // Settles the indices of every skin before any attachment's contents are examined.
    for (const Skin& skin : skeleton.skins) {
        for (const SkinEntry& entry : skin.entries) {
            if (entry.slot_index >= skeleton.slots.size()) {
                return named_failure("皮肤附件 ", entry.attachment.name(), " 引用了不存在的插槽");
            }
        }
        if (!all_below(skin.bones, skeleton.bones.size())) {
            return named_failure("皮肤 ", skin.name, " 引用了不存在的骨骼");
        }
        if (!all_below(skin.constraints, skeleton.constraints.size())) {
            return named_failure("皮肤 ", skin.name, " 引用了不存在的约束");
        }
    }

    const AttachmentCheck check_attachment(skeleton);
    const auto check = [&](const Attachment& attachment) {
        return std::visit(check_attachment, attachment.as_variant());
    };
    for (const SlotData& slot : skeleton.slots) {
        if (slot.attachment.has_value()) {
            // A failed Status is passed on unchanged, since the visitor has already put the
            // attachment's name in it.
            if (Status s = check(*slot.attachment); !s) return s;
        }
        for (const Attachment& extra : slot.extra_attachments) {
            if (Status s = check(extra); !s) return s;
        }
    }
    // A second walk over the skins, so a bad attachment on a slot is reported before one in a
    // skin.
    for (const Skin& skin : skeleton.skins) {
        for (const SkinEntry& entry : skin.entries) {
            if (Status s = check(entry.attachment); !s) return s;
        }
    }

    const ConstraintCheck check_constraint(skeleton);
    for (const Constraint& constraint : skeleton.constraints) {
        if (!std::visit(check_constraint, constraint.as_variant())) {
            return named_failure("约束 ", constraint.name(), " 引用了不存在的资源");
        }
    }

    for (const Animation& animation : skeleton.animations) {
        // Each track list must point at constraints of its own kind: an ik track whose index leads
        // to a path constraint fails even though the index is in range.
        const bool ok = tracks_address(skeleton, animation.ik_tracks, ConstraintKind::Ik) &&
                        tracks_address(skeleton, animation.transform_tracks, ConstraintKind::Transform) &&
                        tracks_address(skeleton, animation.path_tracks, ConstraintKind::Path) &&
                        tracks_address(skeleton, animation.physics_tracks, ConstraintKind::Physics);
        if (!ok) return named_failure("动画 ", animation.name, " 的轨道与目标约束类型不匹配");
    }

    return success();
}

}  // namespace kelmo
