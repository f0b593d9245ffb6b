// Polygon triangulation by ear clipping, tolerant of authored and animated
// outlines: repeated points, a closing point equal to the first, either
// winding, near-collinear corners. A polygon it cannot use yields nothing.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "base/math.hpp"

namespace kelmo {

// Three positions into the input point list.
using IndexTriple = std::array<std::size_t, 3>;

// Triangles of a simple polygon as index triples into `points`, each running
// counter-clockwise (positive area with y up), in the order they were cut.
// Quadratic in the number of points; meant for short outlines.
std::vector<IndexTriple> triangulate_polygon_indices(std::span<const Vec2> points);

}  // namespace kelmo
