#include "pose/deform.hpp"

namespace kelmo {

void world_vertices(std::span<const Vec2> vertices, std::span<const WeightList> weights,
                    std::span<const Vec2> deform, const WorldTransform& slot_bone,
                    std::span<const WorldTransform> bones, std::vector<Vec2>& out) {
    for_each_world_vertex<WorldTransform>(vertices, weights, deform, slot_bone, bones,
                                          [&out](std::size_t, Vec2 position) { out.push_back(position); });
}

std::vector<Vec2> world_vertices(std::span<const Vec2> vertices, std::span<const WeightList> weights,
                                 std::span<const Vec2> deform, const WorldTransform& slot_bone,
                                 std::span<const WorldTransform> bones) {
    std::vector<Vec2> out;
    world_vertices(vertices, weights, deform, slot_bone, bones, out);
    return out;
}

}  // namespace kelmo
