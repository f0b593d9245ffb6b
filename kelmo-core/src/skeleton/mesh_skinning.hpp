// The compiled form of a mesh's skinning, derived by compilation from the
// mesh's weights and triangles so that the render build reads flat arrays:
// every influence of every vertex in one array, each vertex's run of them
// found by an offset, and the triangles' largest index checked once. It is
// carried by no file; a mesh that was never compiled has none and is drawn
// from its weight lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelmo {

struct MeshAttachment;

// One influence: the bone, its weight and the vertex's position in the
// bone's space, as in BoneWeight.
struct FlatInfluence {
    std::uint32_t bone = 0;
    float weight = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const FlatInfluence&, const FlatInfluence&) = default;
};

struct MeshSkinning {
    // Vertex i's influences are influences[first[i], first[i + 1]); an empty
    // run is a vertex without weights, placed by the slot's bone. Empty when
    // not built: the mesh was not compiled, or it has no weights.
    std::vector<std::uint32_t> first{};
    std::vector<FlatInfluence> influences{};
    // One more than the largest bone index of the influences.
    std::size_t bone_limit = 0;
    // One more than the largest index of the whole triangles (0 for none).
    std::size_t index_limit = 0;
    // The vertex count the arrays were built for.
    std::size_t vertex_count = 0;
    bool built = false;
    friend bool operator==(const MeshSkinning&, const MeshSkinning&) = default;
};

// Builds `mesh.skinning` from its weights and triangles (compilation does,
// once the linked meshes have their parents' geometry).
void build_mesh_skinning(MeshAttachment& mesh);

}  // namespace kelmo
