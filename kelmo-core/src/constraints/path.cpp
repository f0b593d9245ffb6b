// The path constraint: resolving the path's world points, flattening curves,
// cumulative lengths, placing the bones in the three spacing modes, and
// carrying the placed bones down to the world transforms, deferred.
// Single precision, one operation at a time, as the pass elsewhere.
#include "constraints/path.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "constraints/constraints.hpp"
#include "pose/deform.hpp"
#include "pose/world.hpp"

namespace kelmo {
namespace {

constexpr float kMinTotal = 1e-4f;
constexpr float kMinScale = 1e-4f;
constexpr float kMinSegment = 1e-5f;
constexpr float kMinDeterminant = 1e-8f;
constexpr int kPointsPerCurve = 8;
// The parent transform of a root bone, for the arc tangent found beside its own.
constexpr WorldTransform kIdentity{};

// Cubic Bezier points of one curve at t = j / 8, j = 0..7. The weights are
// exact multiples of 1/512.
void flatten_curve(Vec2 q0, Vec2 q1, Vec2 q2, Vec2 q3, std::vector<Vec2>& out) {
    for (int j = 0; j < kPointsPerCurve; ++j) {
        const int u = kPointsPerCurve - j;
        const float w0 = static_cast<float>(u * u * u) / 512.0f;
        const float w1 = static_cast<float>(3 * u * u * j) / 512.0f;
        const float w2 = static_cast<float>(3 * u * j * j) / 512.0f;
        const float w3 = static_cast<float>(j * j * j) / 512.0f;
        const float x = q0.x * w0 + q1.x * w1 + q2.x * w2 + q3.x * w3;
        const float y = q0.y * w0 + q1.y * w1 + q2.y * w2 + q3.y * w3;
        out.push_back(Vec2{x, y});
    }
}

// The polyline of the path: the flattened curves of a Bezier path whose
// vertex count is at least 6 and a multiple of 3, else its world points (the
// first once more when closed).
std::span<const Vec2> polyline(const PathAttachment& path, PathScratch& scratch) {
    std::vector<Vec2>& points = scratch.world_points;
    const std::size_t n = points.size();
    if (path.is_bezier && n >= 6 && n % 3 == 0) {
        // Points come in threes: the handle before a knot, the knot, the handle after it. Curve i
        // thus runs from point 3i+1 to the knot of the next group, which wraps to the first on a
        // closed path. Six points make one curve when open and two when closed.
        const std::size_t knots = n / 3;
        const std::size_t curves = path.closed ? knots : knots - 1;
        std::vector<Vec2>& out = scratch.curve_points;
        out.clear();
        for (std::size_t i = 0; i < curves; ++i) {
            const std::size_t j = (i + 1) % knots;
            flatten_curve(points[3 * i + 1], points[3 * i + 2], points[3 * j], points[3 * j + 1], out);
        }
        // flatten_curve stops at t = 7/8, since the next curve supplies the shared knot; the last
        // curve has no successor, so its end is added here.
        out.push_back(path.closed ? points[1] : points[3 * knots - 2]);
        return out;
    }
    if (path.closed) {
        const Vec2 first = points[0];
        points.push_back(first);
    }
    return points;
}

// How the placed bones reach the world transforms. Placing each bone and
// then recomputing everything below it recomputes a chain's bones once per
// placed bone above them. A bone's world transform is a function of its
// parent's, its local pose and its target alone, so the same transforms
// come from recomputing before each placement only what it reads (the bone
// and its parent), and every bone still behind once, parents first, before
// the solver returns; later readers see a whole, current world list.
//
// The bones behind are all below one placed bone, `root`. The descendants
// cache lists its subtree depth first at positions [position(root),
// end(root)); those up to `frontier` (the last placed bone's position) are
// current, the later ones may be behind, and every bone outside the subtree
// is current. A bone is recomputed at most once per placed bone above or at
// it, where the eager order recomputes it exactly once per such bone: never
// more work than that order, and for a chain placed from its base one pass
// over the chain.
class Propagation {
public:
    Propagation(ConstraintContext& context, PathPropagation mode)
        : context_(context),
          ranges_(context.descendant_ranges),
          order_(context.descendant_order),
          // The positions need every bone in the cache, as the instance
          // builds it for a compiled skeleton.
          deferred_(mode == PathPropagation::Deferred && ranges_.size() == context.skeleton.bones.size() &&
                    order_.size() == ranges_.size()) {}

    // Makes the world transform of `bone`'s parent current and gives the x
    // axis and origin of `bone`'s own, all its placement reads: a bone that
    // is behind is not written, as placing it recomputes it anyway.
    WorldAxisX before_placing(std::size_t bone) {
        if (deferred_ && pending_) {
            const std::size_t at = position(bone);
            if (position(root_) <= at && at < end(root_)) {
                if (at > frontier_) {
                    recompute(frontier_ + 1, at);
                    return behind(bone);
                }
                // At or above the last placed bone: current, and what it
                // leaves behind lies in its own subtree.
                if (frontier_ >= end(bone)) finish();
            } else if (at < position(root_) && position(root_) < end(bone)) {
                // Above the root: current, and its subtree holds the root's.
                root_ = bone;
            } else {
                // Beside the subtree, or in it before the frontier but not
                // above the last placed bone: the bones behind go first, so
                // that no current bone is recomputed again, and `bone`
                // starts anew.
                finish();
            }
        }
        const WorldTransform& w = context_.world[bone];
        return WorldAxisX{w.a, w.c, w.x, w.y};
    }

    // After `bone`'s local pose was written.
    void placed(std::size_t bone) {
        if (!deferred_) {
            context_.propagate(bone);
            return;
        }
        context_.update_bone(bone);
        if (!pending_) root_ = bone;
        pending_ = true;
        frontier_ = position(bone);
    }

    // Recomputes every bone still behind.
    void finish() {
        if (!pending_) return;
        recompute(frontier_ + 1, end(root_));
        pending_ = false;
    }

private:
    // The x axis and origin of a bone that is behind, as recomputing it
    // would give them.
    WorldAxisX behind(std::size_t bone) const {
        const BoneData& data = context_.skeleton.bones[bone];
        if (plain_normal_bone(data, context_.world.size(), context_.bone_targets, bone)) {
            const BonePose& p = context_.local_pose[bone];
            return normal_axis_x(context_.world[*data.parent], p, sincos_f32(axis_x_angle(p)));
        }
        return bone_world_axis_x(context_.skeleton.bones, context_.local_pose, context_.bone_targets, context_.world,
                                 bone);
    }

    std::size_t position(std::size_t bone) const { return ranges_[bone].first - 1; }
    std::size_t end(std::size_t bone) const { return ranges_[bone].second; }
    void recompute(std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last && k < order_.size(); ++k) context_.update_bone(order_[k]);
    }

    ConstraintContext& context_;
    std::span<const std::pair<std::size_t, std::size_t>> ranges_;
    std::span<const std::uint32_t> order_;
    bool deferred_;
    bool pending_ = false;
    std::size_t root_ = 0;
    std::size_t frontier_ = 0;
};

}  // namespace

PathValues effective_values(const PathConstraint& constraint, const PathState& state) {
    // Filled by order, and all four are floats: a swapped pair would still compile.
    return PathValues{state.position.value_or(constraint.position), state.spacing.value_or(constraint.spacing),
                      state.rotate_mix.value_or(constraint.mix_rotate),
                      state.position_mix.value_or(constraint.mix_position)};
}

void solve_path(ConstraintContext& context, std::size_t index, const PathConstraint& constraint,
                PathPropagation mode) {
    const SkeletonData& skeleton = context.skeleton;
    const std::size_t slot = constraint.path_slot;
    if (slot >= skeleton.slots.size()) return;
    const Attachment* shown = context.shown_attachment(slot);
    const PathAttachment* path = shown ? std::get_if<PathAttachment>(&shown->as_variant()) : nullptr;
    if (path == nullptr || path->points.size() < 2) return;
    const std::size_t slot_bone = skeleton.slots[slot].bone_index;
    if (slot_bone >= context.world.size()) return;
    std::span<const Vec2> deform;
    if (slot < context.deform_offsets.size()) deform = context.deform_offsets[slot];
    const PathValues values =
        effective_values(constraint, index < context.path_states.size() ? context.path_states[index] : PathState{});
    PathScratch& scratch = context.path_scratch;

    const WorldTransform& slot_world = context.world[slot_bone];
    const float scale = std::max(x_axis_length(slot_world), kMinScale);

    scratch.world_points.clear();
    world_vertices(path->points, path->weights, deform, slot_world, context.world, scratch.world_points);
    const std::span<const Vec2> line = polyline(*path, scratch);
    const std::size_t count = line.size();

    std::vector<float>& lengths = scratch.lengths;
    lengths.resize(count);
    lengths[0] = 0.0f;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const float dx = line[k + 1].x - line[k].x;
        const float dy = line[k + 1].y - line[k].y;
        lengths[k + 1] = lengths[k] + std::sqrt(dx * dx + dy * dy);
    }
    const float total = lengths[count - 1];
    // A total that is not finite (from non-finite world positions) leaves
    // no valid range to place bones in: the constraint waits for a sane pose.
    if (!(total >= kMinTotal) || !std::isfinite(total)) return;

    const float position_mix = std::clamp(values.position_mix, 0.0f, 1.0f);
    const float rotate_mix = std::clamp(values.rotate_mix, 0.0f, 1.0f);
    float pos = values.position * (constraint.position_percent ? total : scale);
    float step = 0.0f;
    if (constraint.spacing_mode == PathSpacingMode::Fixed) step = values.spacing * scale;
    if (constraint.spacing_mode == PathSpacingMode::Percent) step = values.spacing * total;

    // A segment's direction, in degrees, once found (NaN before): bones in
    // a row often share a segment, and a long chain goes round a closed
    // path many times.
    std::vector<float>& directions = scratch.directions;
    directions.assign(count, NAN);
    Lap lap(total);
    SegmentCursor cursor;

    Propagation propagation(context, mode);
    bool first = true;
    for (const std::size_t bone : constraint.bones) {
        if (bone >= context.skeleton.bones.size()) continue;
        const WorldAxisX w = propagation.before_placing(bone);
        if (!first) pos += step;
        first = false;

        float p = 0.0f;
        if (path->closed) {
            p = lap.remainder(pos);
            if (p < 0.0f) p += std::fabs(total);
        } else {
            p = std::clamp(pos, 0.0f, total);
        }
        const std::size_t seg = std::clamp<std::size_t>(cursor.find(lengths, p), 1, count - 1);
        const Vec2 p0 = line[seg - 1];
        const Vec2 p1 = line[seg];
        const float l0 = lengths[seg - 1];
        const float l1 = lengths[seg];
        const float t = std::clamp((p - l0) / std::max(l1 - l0, kMinSegment), 0.0f, 1.0f);
        const float px = p0.x + (p1.x - p0.x) * t;
        const float py = p0.y + (p1.y - p0.y) * t;

        float direction = directions[seg];
        if (std::isnan(direction)) {
            direction = atan2_f32(p1.y - p0.y, p1.x - p0.x) * kRadToDeg;
            directions[seg] = direction;
        }
        const std::optional<std::size_t>& parent = context.skeleton.bones[bone].parent;
        const bool parented = parent && *parent < context.world.size();
        // The bone's rotation and its parent's, found together.
        const WorldTransform& q = parented ? context.world[*parent] : kIdentity;
        const Atan2Pair turns = atan2x2_f32(w.c, w.a, q.c, q.a);
        const float aim = direction + constraint.offset_rotation;
        const float current = turns.first * kRadToDeg;
        const float r = fold_degrees(aim - current) * rotate_mix;
        const float wx = w.x + (px - w.x) * position_mix;
        const float wy = w.y + (py - w.y) * position_mix;
        const float rotation = current + r;

        BonePose& local = context.local_pose[bone];
        if (parented) {
            const float det = q.a * q.d - q.b * q.c;
            // A collapsed parent has no inverse: the bone keeps its pose but
            // still takes its place in the chain.
            if (std::fabs(det) >= kMinDeterminant) {
                local.x = (q.d * (wx - q.x) - q.b * (wy - q.y)) / det;
                local.y = (q.a * (wy - q.y) - q.c * (wx - q.x)) / det;
                local.rotation = rotation - turns.second * kRadToDeg;
            }
        } else {
            local.x = wx;
            local.y = wy;
            local.rotation = rotation;
        }
        propagation.placed(bone);

        if (constraint.spacing_mode == PathSpacingMode::Length) {
            const float placed = std::max(x_axis_length(context.world[bone]), kMinScale);
            step = placed * context.skeleton.bones[bone].length + values.spacing * scale;
        }
    }
    propagation.finish();
}

}  // namespace kelmo
