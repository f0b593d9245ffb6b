// Clipping of drawn triangles against a clipping attachment's polygon, cut
// once into convex clip triangles. Normal clipping keeps what lies inside the
// polygon, inverted clipping what lies outside; both clip triangle by
// triangle with small Sutherland–Hodgman passes. Nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/math.hpp"
#include "render/render.hpp"

namespace kelmo {

// Three world points, counter-clockwise.
using ClipTriangle = std::array<Vec2, 3>;

// The polygon's triangulation with each index triple replaced by its points.
std::vector<ClipTriangle> triangulate_clip_polygon(std::span<const Vec2> points);

// Appends the parts of `subject` inside the clip triangles (one piece per
// overlapping clip triangle) to `vertices` and `indices`; returns the number
// of indices appended. `work_a` and `work_b` are caller-owned scratch lists,
// distinct from each other and from `vertices`: once they and the output
// buffers have grown, nothing is allocated.
std::uint32_t clip_triangle_with_tris_scratch(const std::array<RenderVertex, 3>& subject,
                                              std::span<const ClipTriangle> clip_triangles,
                                              std::vector<RenderVertex>& vertices,
                                              std::vector<std::uint32_t>& indices,
                                              std::vector<RenderVertex>& work_a,
                                              std::vector<RenderVertex>& work_b);

// Appends the parts of `subject` outside every clip triangle; returns the
// number of indices appended. Allocates its piece lists per call.
std::uint32_t clip_triangle_inverted_with_tris(const std::array<RenderVertex, 3>& subject,
                                               std::span<const ClipTriangle> clip_triangles,
                                               std::vector<RenderVertex>& vertices,
                                               std::vector<std::uint32_t>& indices);

}  // namespace kelmo
