/*
 * Flattens a mesh's per-vertex weight lists into one influence array with offsets, building a
 * local result that replaces the mesh's previous skinning only at the end.
 */
#include "skeleton/mesh_skinning.hpp"

#include <algorithm>
#include <limits>

#include "skeleton/model.hpp"

namespace kelmo {

void build_mesh_skinning(MeshAttachment& mesh) {
    MeshSkinning skinning;
    skinning.vertex_count = mesh.vertices.size();
    // A trailing partial triangle is left out: 7 indices count as 6, so a stray last index cannot
    // raise the limit.
    const std::size_t whole = mesh.indices.size() - mesh.indices.size() % 3;
    for (std::size_t k = 0; k < whole; ++k) {
        skinning.index_limit = std::max<std::size_t>(skinning.index_limit, std::size_t{mesh.indices[k]} + 1);
    }
    skinning.built = true;
    if (!mesh.weights.empty()) {
        std::size_t total = 0;
        for (const auto& list : mesh.weights) total += list.size();
        constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
        // Offsets and bones are 32-bit; anything larger keeps the lists.
        bool fits = total < kLimit && mesh.weights.size() < kLimit;
        skinning.first.reserve(skinning.vertex_count + 1);
        skinning.influences.reserve(fits ? total : 0);
        for (std::size_t i = 0; fits && i < skinning.vertex_count; ++i) {
            skinning.first.push_back(static_cast<std::uint32_t>(skinning.influences.size()));
            // A vertex past the end of the weight lists still has its offset, which gives it an
            // empty run.
            if (i >= mesh.weights.size()) continue;
            for (const BoneWeight& w : mesh.weights[i]) {
                if (w.bone_index >= kLimit) {
                    fits = false;
                    break;
                }
                skinning.bone_limit = std::max(skinning.bone_limit, w.bone_index + 1);
                skinning.influences.push_back({static_cast<std::uint32_t>(w.bone_index), w.weight, w.local_pos.x,
                                               w.local_pos.y});
            }
        }
        // The closing offset ends the last vertex's run: runs of 2, 0 and 3 influences give 0, 2,
        // 2, 5.
        skinning.first.push_back(static_cast<std::uint32_t>(skinning.influences.size()));
        // The reset also clears built and both limits, so no half-filled arrays remain.
        if (!fits) skinning = MeshSkinning{};
    }
    mesh.skinning = std::move(skinning);
}

}  // namespace kelmo
