/*
 * Cuts triangles against a set of clip triangles, keeping either what they cover or what they
 * leave free. triangulate_clip_polygon prepares the clip triangles, and both clip functions take
 * them with one subject triangle per call. Each clip triangle is first compared by bounding box
 * and then applied as three half-planes. The normal path restarts from the whole subject for each
 * clip triangle and emits at once; the inverted path hands its remaining pieces from one clip
 * triangle to the next and emits at the end.
 */
#include "render/clipper.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "render/mesh_pen.hpp"

namespace kelmo {
namespace {

// Compared with an unnormalised cross product, so the distance it allows shrinks with edge length:
// on an edge 100 units long, points up to 1e-7 outside still count as inside.
constexpr float kInsideTolerance = -1e-5f;
constexpr float kParallelCut = 1e-6f;
constexpr float kMinPieceArea = 1e-4f;
constexpr std::size_t kPieceCapacity = 8;

// One directed clip-triangle edge; the triangle lies on its left.
struct Edge {
    Vec2 start;
    Vec2 dir;
};

Edge edge_of(const ClipTriangle& tri, std::size_t k) {
    const Vec2 e = tri[k];
    const Vec2 next = tri[(k + 1) % 3];
    return Edge{e, Vec2{next.x - e.x, next.y - e.y}};
}

// Cross product of the edge direction and the vector to q: positive on the left, with a size of
// distance times edge length. For start (0, 0), dir (10, 0) and q (3, 2) it gives 2 * 10 - 3 * 0 =
// 20.
float side(const Edge& edge, const RenderVertex& q) {
    return (q.y - edge.start.y) * edge.dir.x - (q.x - edge.start.x) * edge.dir.y;
}

// A NaN side compares false and so counts as outside.
bool inside(float s) { return s >= kInsideTolerance; }

// The point where segment p → v crosses the edge, every attribute interpolated.
RenderVertex cut(const RenderVertex& p, float p_side, const RenderVertex& v, float v_side) {
    float t = 0.5f;
    // Sides of 6 and -2 give t = 6 / 8 = 0.75. Nearly equal sides keep the midpoint instead of
    // dividing by almost zero. The clamp matters because a point within the tolerance may have a
    // slightly negative side, which would put t below 0.
    if (!(std::fabs(p_side - v_side) < kParallelCut)) {
        // fmin/fmax drop a NaN quotient, keeping t within [0, 1].
        t = std::fmin(1.0f, std::fmax(0.0f, p_side / (p_side - v_side)));
    }
    return RenderVertex{lerp(p.x, v.x, t), lerp(p.y, v.y, t), lerp(p.u, v.u, t), lerp(p.v, v.v, t),
                        lerp(p.r, v.r, t), lerp(p.g, v.g, t), lerp(p.b, v.b, t), lerp(p.a, v.a, t)};
}

// Axis-aligned bounds ignoring NaN coordinates; with no usable coordinate the
// box stays inverted (min +inf, max −inf) and is disjoint from everything.
struct Box {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();

    void add(float x, float y) {
        min_x = std::fmin(min_x, x);
        max_x = std::fmax(max_x, x);
        min_y = std::fmin(min_y, y);
        max_y = std::fmax(max_y, y);
    }
};

template <class Points>
Box box_of(const Points& points) {
    Box box;
    for (const auto& p : points) box.add(p.x, p.y);
    return box;
}

// Touching boxes are not disjoint.
bool disjoint(const Box& a, const Box& b) {
    return a.min_x > b.max_x || b.min_x > a.max_x || a.min_y > b.max_y || b.min_y > a.max_y;
}

// Sutherland–Hodgman step of the normal clipper: keeps the part of `in` left
// of the edge in `out`.
void keep_inside(const Edge& edge, const std::vector<RenderVertex>& in, std::vector<RenderVertex>& out) {
    out.clear();
    // Starting from the last vertex covers the closing edge of the polygon. The input must not be
    // empty, nor be the same list as out, which has just been cleared.
    const RenderVertex* p = &in.back();
    float p_side = side(edge, *p);
    for (const RenderVertex& v : in) {
        const float v_side = side(edge, v);
        if (inside(v_side)) {
            if (!inside(p_side)) out.push_back(cut(*p, p_side, v, v_side));
            out.push_back(v);
        } else if (inside(p_side)) {
            out.push_back(cut(*p, p_side, v, v_side));
        }
        p = &v;
        p_side = v_side;
    }
}

// Splits `in` at the edge into the part left of it and the part right of it;
// a cut point belongs to both.
void split(const Edge& edge, const std::vector<RenderVertex>& in, std::vector<RenderVertex>& in_part,
           std::vector<RenderVertex>& out_part) {
    // Unlike keep_inside, this does not clear its outputs, so both must arrive empty. A triangle
    // with one vertex on the right yields four vertices in in_part and three in out_part.
    const RenderVertex* p = &in.back();
    float p_side = side(edge, *p);
    for (const RenderVertex& v : in) {
        const float v_side = side(edge, v);
        const bool v_in = inside(v_side);
        if (v_in != inside(p_side)) {
            // Computed once and given to both parts, so they meet at identical vertices.
            const RenderVertex c = cut(*p, p_side, v, v_side);
            in_part.push_back(c);
            out_part.push_back(c);
        }
        (v_in ? in_part : out_part).push_back(v);
        p = &v;
        p_side = v_side;
    }
}

float polygon_area(const std::vector<RenderVertex>& poly) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const RenderVertex& p = poly[i];
        const RenderVertex& q = poly[(i + 1) % poly.size()];
        sum += p.x * q.y - p.y * q.x;
    }
    return std::fabs(sum) * 0.5f;
}

std::vector<RenderVertex> piece_list() {
    std::vector<RenderVertex> list;
    list.reserve(kPieceCapacity);
    return list;
}

// Appends a convex polygon of three or more vertices as a fan; returns the
// number of indices appended.
std::uint32_t emit_fan(const RenderVertex* poly, std::size_t count, std::vector<RenderVertex>& vertices,
                       std::vector<std::uint32_t>& indices) {
    // Must be read before the insert, as it is the index of the fan's first vertex. With 10
    // vertices present and count 4, the triangles are (10, 11, 12) and (10, 12, 13), and the
    // return value is 6.
    const auto n = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), poly, poly + count);
    for (std::size_t j = 1; j + 1 < count; ++j) {
        indices.push_back(n);
        indices.push_back(n + static_cast<std::uint32_t>(j));
        indices.push_back(n + static_cast<std::uint32_t>(j + 1));
    }
    return static_cast<std::uint32_t>(3 * (count - 2));
}

}  // namespace

std::vector<ClipTriangle> triangulate_clip_polygon(std::span<const Vec2> points) {
    // With no triples the result is empty; normal clipping then emits nothing and inverted
    // clipping emits the subject whole.
    const std::vector<IndexTriple> triples = triangulate_polygon_indices(points);
    std::vector<ClipTriangle> tris;
    tris.reserve(triples.size());
    for (const IndexTriple& t : triples) tris.push_back({points[t[0]], points[t[1]], points[t[2]]});
    return tris;
}

std::uint32_t clip_triangle_with_tris_scratch(const std::array<RenderVertex, 3>& subject,
                                              std::span<const ClipTriangle> clip_triangles,
                                              std::vector<RenderVertex>& vertices,
                                              std::vector<std::uint32_t>& indices,
                                              std::vector<RenderVertex>& work_a,
                                              std::vector<RenderVertex>& work_b) {
    std::uint32_t total = 0;
    const Box subject_box = box_of(subject);
    for (const ClipTriangle& tri : clip_triangles) {
        if (disjoint(box_of(tri), subject_box)) continue;
        std::vector<RenderVertex>* work = &work_a;
        std::vector<RenderVertex>* out = &work_b;
        work->assign(subject.begin(), subject.end());
        // keep_inside reads the last vertex, so the loop ends once nothing is left. After each
        // swap work points at the newest result and out at the list to overwrite.
        for (std::size_t k = 0; k < 3 && !work->empty(); ++k) {
            keep_inside(edge_of(tri, k), *work, *out);
            std::swap(work, out);
        }
        if (work->size() >= 3) total += emit_fan(work->data(), work->size(), vertices, indices);
    }
    return total;
}

std::uint32_t clip_triangle_inverted_with_tris(const std::array<RenderVertex, 3>& subject,
                                               std::span<const ClipTriangle> clip_triangles,
                                               std::vector<RenderVertex>& vertices,
                                               std::vector<std::uint32_t>& indices) {
    if (clip_triangles.empty()) return emit_fan(subject.data(), subject.size(), vertices, indices);

    std::vector<std::vector<RenderVertex>> pieces;
    pieces.push_back(piece_list());
    pieces.back().assign(subject.begin(), subject.end());
    std::vector<std::vector<RenderVertex>> next;
    for (const ClipTriangle& tri : clip_triangles) {
        const Box tri_box = box_of(tri);
        next.clear();
        for (std::vector<RenderVertex>& piece : pieces) {
            if (disjoint(box_of(piece), tri_box)) {
                next.push_back(std::move(piece));
                continue;
            }
            std::vector<RenderVertex> remaining = std::move(piece);
            // The part right of each edge is final for this clip triangle, and only the part left
            // of it goes on to the next edge. A subject surrounding the whole clip triangle thus
            // ends as up to three pieces, one per edge.
            for (std::size_t k = 0; k < 3 && remaining.size() >= 3; ++k) {
                std::vector<RenderVertex> in_part = piece_list();
                std::vector<RenderVertex> out_part = piece_list();
                split(edge_of(tri, k), remaining, in_part, out_part);
                if (out_part.size() >= 3 && polygon_area(out_part) > kMinPieceArea) next.push_back(std::move(out_part));
                remaining = std::move(in_part);
            }
            // What remains lies inside the clip triangle and is dropped.
        }
        std::swap(pieces, next);
        if (pieces.empty()) return 0;
    }

    std::uint32_t total = 0;
    // Emission waits until here because a later clip triangle may still cut a piece. Each piece
    // has at least three vertices, as emit_fan requires.
    for (const std::vector<RenderVertex>& piece : pieces) total += emit_fan(piece.data(), piece.size(), vertices, indices);
    return total;
}

}  // namespace kelmo
