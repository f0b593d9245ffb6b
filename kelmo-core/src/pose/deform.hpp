// World positions of the vertices of a vertex attachment (mesh, clipping
// polygon, bounding box, path) for the current pose: deform offsets added,
// then each vertex transformed by its slot's bone or blended over several
// bones by weight. Never fails.
//
// Deform offsets for an attachment of V vertices: entries 0 to V - 1 offset
// one vertex each (an unweighted vertex's position, or every local position
// of a weighted one); when the list holds at least V entries, the entries from
// V on are one extra offset per weight entry, vertex 0's entries first. Missing
// offsets are (0, 0).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/math.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Calls visit(i, position) for every vertex in order. The loop behind
// world_vertices, for callers that write each position straight into their
// own records.
template <class Transform, class Visit>
void for_each_world_vertex(std::span<const Vec2> vertices, std::span<const WeightList> weights,
                           std::span<const Vec2> deform, const Transform& slot_bone, std::span<const Transform> bones,
                           Visit&& visit) {
    const std::size_t count = vertices.size();
    // The extra-offset stream exists only when every vertex has its own offset.
    std::size_t extra = deform.size() >= count ? count : deform.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec2 offset = i < deform.size() ? deform[i] : Vec2{};
        if (i >= weights.size() || weights[i].empty()) {
            visit(i, transform_point(slot_bone, vertices[i].x + offset.x, vertices[i].y + offset.y));
            continue;
        }
        Vec2 position{};
        for (const BoneWeight& entry : weights[i]) {
            // Consumed even when the entry's bone is out of range, so that the
            // next entries keep their own offsets.
            const Vec2 more = extra < deform.size() ? deform[extra++] : Vec2{};
            if (entry.bone_index >= bones.size()) continue;
            const float px = (entry.local_pos.x + offset.x) + more.x;
            const float py = (entry.local_pos.y + offset.y) + more.y;
            const Vec2 p = transform_point(bones[entry.bone_index], px, py);
            position.x += entry.weight * p.x;
            position.y += entry.weight * p.y;
        }
        visit(i, position);
    }
}

// The same loop over a mesh's compiled skinning, giving the same positions
// bit for bit. Only for a skinning built for vertices.size() vertices whose
// bone_limit is at most bones.size(), so no influence needs a range check.
template <class Transform, class Visit>
void for_each_skinned_vertex(std::span<const Vec2> vertices, const MeshSkinning& skinning,
                             std::span<const Vec2> deform, const Transform& slot_bone,
                             std::span<const Transform> bones, Visit&& visit) {
    const std::size_t count = vertices.size();
    const auto unweighted = [&](std::size_t i, Vec2 offset) {
        visit(i, transform_point(slot_bone, vertices[i].x + offset.x, vertices[i].y + offset.y));
    };
    if (skinning.first.empty()) {
        for (std::size_t i = 0; i < count; ++i) unweighted(i, i < deform.size() ? deform[i] : Vec2{});
        return;
    }
    const std::uint32_t* const first = skinning.first.data();
    const FlatInfluence* const influences = skinning.influences.data();
    const Transform* const world = bones.data();
    if (deform.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t begin = first[i];
            const std::uint32_t end = first[i + 1];
            if (begin == end) {
                unweighted(i, Vec2{});
                continue;
            }
            Vec2 position{};
            for (std::uint32_t k = begin; k < end; ++k) {
                const FlatInfluence& f = influences[k];
                // The zero offsets are added as the general loop adds them.
                const Vec2 p = transform_point(world[f.bone], (f.x + 0.0f) + 0.0f, (f.y + 0.0f) + 0.0f);
                position.x += f.weight * p.x;
                position.y += f.weight * p.y;
            }
            visit(i, position);
        }
        return;
    }
    // Influence k takes extra offset `extra + k`, as the general loop's
    // running count gives it.
    const std::size_t extra = deform.size() >= count ? count : deform.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec2 offset = i < deform.size() ? deform[i] : Vec2{};
        const std::uint32_t begin = first[i];
        const std::uint32_t end = first[i + 1];
        if (begin == end) {
            unweighted(i, offset);
            continue;
        }
        Vec2 position{};
        for (std::uint32_t k = begin; k < end; ++k) {
            const FlatInfluence& f = influences[k];
            const Vec2 more = extra + k < deform.size() ? deform[extra + k] : Vec2{};
            const Vec2 p = transform_point(world[f.bone], (f.x + offset.x) + more.x, (f.y + offset.y) + more.y);
            position.x += f.weight * p.x;
            position.y += f.weight * p.y;
        }
        visit(i, position);
    }
}

// Appends one world position per vertex to `out`, in vertex order. Nothing is
// allocated once `out` has room.
void world_vertices(std::span<const Vec2> vertices, std::span<const WeightList> weights,
                    std::span<const Vec2> deform, const WorldTransform& slot_bone,
                    std::span<const WorldTransform> bones, std::vector<Vec2>& out);

// The same positions as a new list.
std::vector<Vec2> world_vertices(std::span<const Vec2> vertices, std::span<const WeightList> weights,
                                 std::span<const Vec2> deform, const WorldTransform& slot_bone,
                                 std::span<const WorldTransform> bones);

}  // namespace kelmo
