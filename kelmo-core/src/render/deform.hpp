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
void for_each_world_vertex(std::span<const Vec2> vertices, std::span<const std::vector<BoneWeight>> weights,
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

// Appends one world position per vertex to `out`, in vertex order. Nothing is
// allocated once `out` has room.
void world_vertices(std::span<const Vec2> vertices, std::span<const std::vector<BoneWeight>> weights,
                    std::span<const Vec2> deform, const WorldTransform& slot_bone,
                    std::span<const WorldTransform> bones, std::vector<Vec2>& out);

// The same positions as a new list.
std::vector<Vec2> world_vertices(std::span<const Vec2> vertices, std::span<const std::vector<BoneWeight>> weights,
                                 std::span<const Vec2> deform, const WorldTransform& slot_bone,
                                 std::span<const WorldTransform> bones);

}  // namespace kelmo
