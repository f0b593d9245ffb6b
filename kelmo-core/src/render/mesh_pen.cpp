#include "render/mesh_pen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmo {
namespace {

constexpr float kSamePointDistSq = 1e-6f;
constexpr float kMinDoubleArea = 1e-5f;
constexpr float kMinCross = 1e-5f;
constexpr float kOnTriangle = -1e-5f;

float dist_sq(Vec2 p, Vec2 q) {
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    return dx * dx + dy * dy;
}

// (b − a) × (c − a): positive when a, b, c turn counter-clockwise.
float corner_cross(Vec2 a, Vec2 b, Vec2 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Inside or on the counter-clockwise triangle a, b, c, within the tolerance.
bool in_or_on(Vec2 q, Vec2 a, Vec2 b, Vec2 c) {
    const float t1 = (q.y - a.y) * (b.x - a.x) - (q.x - a.x) * (b.y - a.y);
    const float t2 = (q.y - b.y) * (c.x - b.x) - (q.x - b.x) * (c.y - b.y);
    const float t3 = (q.y - c.y) * (a.x - c.x) - (q.x - c.x) * (a.y - c.y);
    return t1 >= kOnTriangle && t2 >= kOnTriangle && t3 >= kOnTriangle;
}

}  // namespace

std::vector<IndexTriple> triangulate_polygon_indices(std::span<const Vec2> points) {
    std::vector<IndexTriple> triples;
    if (points.size() < 3) return triples;

    // Working list of point positions without repeats (a NaN distance drops
    // the point, so a NaN point after the first is never kept).
    std::vector<std::size_t> l;
    l.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (l.empty() || dist_sq(points[i], points[l.back()]) > kSamePointDistSq) l.push_back(i);
    }
    if (l.size() < 2) return triples;
    if (dist_sq(points[l.front()], points[l.back()]) <= kSamePointDistSq) l.pop_back();
    if (l.size() < 3) return triples;

    float sum = 0.0f;
    for (std::size_t k = 0; k < l.size(); ++k) {
        const Vec2 p = points[l[k]];
        const Vec2 q = points[l[(k + 1) % l.size()]];
        sum += p.x * q.y - p.y * q.x;
    }
    // A NaN sum (infinite coordinates) gives no orientation to trust.
    if (!(std::fabs(sum) >= kMinDoubleArea)) return triples;
    if (sum < 0.0f) std::reverse(l.begin(), l.end());

    if (l.size() == 3) {
        triples.push_back({l[0], l[1], l[2]});
        return triples;
    }

    triples.reserve(l.size() - 2);
    while (l.size() > 3) {
        const std::size_t m = l.size();
        std::size_t chosen = m;  // none yet
        std::size_t widest = m;
        float widest_cross = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t ia = l[(i + m - 1) % m];
            const std::size_t ib = l[i];
            const std::size_t ic = l[(i + 1) % m];
            const Vec2 a = points[ia];
            const Vec2 b = points[ib];
            const Vec2 c = points[ic];
            const float cross = corner_cross(a, b, c);
            if (cross > widest_cross) {
                widest_cross = cross;
                widest = i;
            }
            if (cross <= kMinCross) continue;
            bool blocked = false;
            for (const std::size_t q : l) {
                if (q == ia || q == ib || q == ic) continue;
                if (in_or_on(points[q], a, b, c)) {
                    blocked = true;
                    break;
                }
            }
            if (!blocked) {
                chosen = i;
                break;
            }
        }
        if (chosen == m) chosen = widest;
        // Every cross NaN or −∞: nothing can be cut; drop the first entry so
        // the loop still shrinks (its cross fails the emit test below).
        if (chosen == m) chosen = 0;

        const std::size_t ia = l[(chosen + m - 1) % m];
        const std::size_t ib = l[chosen];
        const std::size_t ic = l[(chosen + 1) % m];
        if (corner_cross(points[ia], points[ib], points[ic]) > kMinCross) triples.push_back({ia, ib, ic});
        l.erase(l.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    if (corner_cross(points[l[0]], points[l[1]], points[l[2]]) > kMinCross) triples.push_back({l[0], l[1], l[2]});
    return triples;
}

}  // namespace kelmo
