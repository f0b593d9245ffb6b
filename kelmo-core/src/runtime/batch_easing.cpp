#include "runtime/batch_easing.hpp"

#include "runtime/curve.hpp"

#if defined(__GNUC__)

#include <cstring>

namespace kelmo {
namespace {

// Four floats, or four lane masks (all bits set where a comparison holds).
// Arithmetic on them is lane by lane and rounds as the float arithmetic does.
using F4 = float __attribute__((vector_size(16)));
using M4 = std::int32_t __attribute__((vector_size(16)));

bool any(M4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
F4 select(M4 m, F4 yes, F4 no) { return m ? yes : no; }
F4 fabs4(F4 v) { return reinterpret_cast<F4>(reinterpret_cast<M4>(v) & 0x7FFFFFFF); }
// clamp_unit lane by lane, NaN kept.
F4 clamp4(F4 v) { return select(v < 0.0f, F4{} + 0.0f, select(v > 1.0f, F4{} + 1.0f, v)); }

F4 bezier_y4(F4 s, F4 cy1, F4 cy2) {
    const F4 a = 1.0f - s;
    return 3.0f * (a * a) * s * cy1 + 3.0f * a * (s * s) * cy2 + s * s * s;
}

// The distinct Bezier segments of a batch, four to a group of lanes, each
// group with the state of its solve.
struct BezierLanes {
    std::size_t groups = 0;
    alignas(16) float u[kEaseBatch];
    alignas(16) float cx1[kEaseBatch];
    alignas(16) float cy1[kEaseBatch];
    alignas(16) float cx2[kEaseBatch];
    alignas(16) float cy2[kEaseBatch];
    alignas(16) float y[kEaseBatch];
    F4 p[kEaseBatch / 4], q[kEaseBatch / 4], r[kEaseBatch / 4], s[kEaseBatch / 4];
    M4 newton[kEaseBatch / 4], bisect[kEaseBatch / 4];
};

F4 load4(const float* v) {
    F4 out;
    std::memcpy(&out, v, sizeof out);
    return out;
}

F4 x_at(const BezierLanes& b, std::size_t g, F4 s) { return ((b.p[g] * s + b.q[g]) * s + b.r[g]) * s; }
F4 slope_at(const BezierLanes& b, std::size_t g, F4 s) {
    return (3.0f * b.p[g] * s + 2.0f * b.q[g]) * s + b.r[g];
}

// The Bezier solve of curve.cpp in lanes: every lane follows its own path
// (the first guess, up to the Newton steps, else the bisection) and stops
// changing where the one-at-a-time solve returns. The groups step together,
// so that their independent chains of arithmetic overlap.
void solve_all(BezierLanes& b) {
    const std::size_t groups = b.groups;
    bool newton = false;
    for (std::size_t g = 0; g < groups; ++g) {
        const F4 x1 = clamp4(load4(&b.cx1[4 * g]));
        const F4 x2 = clamp4(load4(&b.cx2[4 * g]));
        b.p[g] = 3.0f * x1 - 3.0f * x2 + 1.0f;
        b.q[g] = -6.0f * x1 + 3.0f * x2;
        b.r[g] = 3.0f * x1;
        const F4 u = load4(&b.u[4 * g]);
        b.s[g] = u;
        b.newton[g] = !(fabs4(x_at(b, g, u) - u) < kSolveEps);
        b.bisect[g] = M4{};
        newton = newton || any(b.newton[g]);
    }
    for (int step = 0; step < kNewtonSteps && newton; ++step) {
        newton = false;
        for (std::size_t g = 0; g < groups; ++g) {
            const F4 u = load4(&b.u[4 * g]);
            const F4 s = b.s[g];
            const F4 slope = slope_at(b, g, s);
            const M4 stalled = b.newton[g] & (fabs4(slope) < kSolveEps);
            b.bisect[g] |= stalled;
            M4 live = b.newton[g] & ~stalled;
            const F4 next = select(live, clamp4(s - (x_at(b, g, s) - u) / slope), s);
            live &= !(fabs4(x_at(b, g, next) - u) < kSolveEps);
            b.s[g] = next;
            b.newton[g] = live;
            newton = newton || any(live);
        }
    }
    for (std::size_t g = 0; g < groups; ++g) {
        b.bisect[g] |= b.newton[g];
        if (!any(b.bisect[g])) continue;
        // Newton stalled or converges too slowly somewhere: bisect.
        const F4 u = load4(&b.u[4 * g]);
        const F4 x1 = clamp4(load4(&b.cx1[4 * g]));
        const F4 x2 = clamp4(load4(&b.cx2[4 * g]));
        F4 lo = F4{} + 0.0f;
        F4 hi = F4{} + 1.0f;
        for (int step = 0; step < kBisections; ++step) {
            const F4 m = (lo + hi) * 0.5f;
            const F4 a = 1.0f - m;
            const F4 x = 3.0f * (a * a) * m * x1 + 3.0f * a * (m * m) * x2 + m * m * m;
            const M4 below = x < u;
            lo = select(below, m, lo);
            hi = select(below, hi, m);
        }
        b.s[g] = select(b.bisect[g], (lo + hi) * 0.5f, b.s[g]);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        const F4 y = bezier_y4(b.s[g], load4(&b.cy1[4 * g]), load4(&b.cy2[4 * g]));
        std::memcpy(&b.y[4 * g], &y, sizeof y);
    }
}

M4 kinds4(const Curve* const* curve) {
    return M4{static_cast<std::int32_t>(curve[0]->kind), static_cast<std::int32_t>(curve[1]->kind),
              static_cast<std::int32_t>(curve[2]->kind), static_cast<std::int32_t>(curve[3]->kind)};
}

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace

void ease_batch(EaseBatch& b) {
    // Padded to whole lanes with a harmless linear segment.
    static constexpr Curve kPad{};
    const std::size_t count = b.count < kEaseBatch ? b.count : kEaseBatch;
    for (std::size_t i = count; i % 4 != 0; ++i) {
        b.u[i] = 0.0f;
        b.curve[i] = &kPad;
    }
    const std::size_t n = (count + 3) / 4 * 4;

    // Linear and Step in lanes. The rest (Bezier, and any kind the switch of
    // sample_curve does not name) listed for the solve, a segment equal to
    // the one listed before it (channels keyed together with one curve)
    // sharing its solve.
    BezierLanes lanes;
    std::uint8_t slot[kEaseBatch];
    std::uint8_t solve_of[kEaseBatch];
    std::size_t listed = 0;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < n; i += 4) {
        const F4 u = clamp4(load4(&b.u[i]));
        const M4 kind = kinds4(&b.curve[i]);
        const F4 step = select(u < 1.0f, F4{} + 0.0f, F4{} + 1.0f);
        const F4 w = select(kind == static_cast<std::int32_t>(CurveKind::Step), step, u);
        std::memcpy(&b.w[i], &w, sizeof w);
        const M4 solve = (kind != static_cast<std::int32_t>(CurveKind::Linear)) &
                         (kind != static_cast<std::int32_t>(CurveKind::Step));
        if (!any(solve)) continue;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            if (solve[lane] == 0) continue;
            const Curve& c = *b.curve[i + lane];
            const std::size_t last = distinct - 1;
            if (distinct == 0 || bits(lanes.u[last]) != bits(u[lane]) || bits(lanes.cx1[last]) != bits(c.cx1) ||
                bits(lanes.cy1[last]) != bits(c.cy1) || bits(lanes.cx2[last]) != bits(c.cx2) ||
                bits(lanes.cy2[last]) != bits(c.cy2)) {
                lanes.u[distinct] = u[lane];
                lanes.cx1[distinct] = c.cx1;
                lanes.cy1[distinct] = c.cy1;
                lanes.cx2[distinct] = c.cx2;
                lanes.cy2[distinct] = c.cy2;
                ++distinct;
            }
            slot[listed] = static_cast<std::uint8_t>(i + lane);
            solve_of[listed] = static_cast<std::uint8_t>(distinct - 1);
            ++listed;
        }
    }
    if (listed == 0) return;
    // The last group filled up with copies of its last segment.
    for (std::size_t k = distinct; k % 4 != 0; ++k) {
        lanes.u[k] = lanes.u[k - 1];
        lanes.cx1[k] = lanes.cx1[k - 1];
        lanes.cy1[k] = lanes.cy1[k - 1];
        lanes.cx2[k] = lanes.cx2[k - 1];
        lanes.cy2[k] = lanes.cy2[k - 1];
    }
    lanes.groups = (distinct + 3) / 4;
    solve_all(lanes);
    for (std::size_t k = 0; k < listed; ++k) b.w[slot[k]] = lanes.y[solve_of[k]];
}

}  // namespace kelmo

#else

namespace kelmo {

void ease_batch(EaseBatch& b) {
    for (std::size_t i = 0; i < b.count; ++i) b.w[i] = sample_curve(*b.curve[i], b.u[i]);
}

}  // namespace kelmo

#endif
