// Double-double arithmetic: a value held as the unevaluated sum hi + lo of
// two doubles, about 104 bits of precision, built from plain IEEE double
// operations only (no fused multiply-add, which not every target has and
// which the build keeps the compiler from contracting). It serves the
// accurate paths of the single-precision functions, taken for the few inputs
// whose value lies too near a rounding boundary of float for the short
// double evaluation to decide.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelmo::dd {

struct DD {
    double hi = 0.0;
    double lo = 0.0;
};

// a + b exactly, for any a and b (Knuth).
inline DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return DD{s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when |a| >= |b| or a is 0 (Dekker).
inline DD fast_two_sum(double a, double b) {
    const double s = a + b;
    return DD{s, b - (s - a)};
}

// a·b exactly, by Veltkamp's split of both factors into 26-bit halves; the
// factors here are far from overflow.
inline DD two_prod(double a, double b) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double ca = kSplit * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplit * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return DD{p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DD add(DD a, DD b) {
    const DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    DD u = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(u.hi, u.lo + t.lo);
}

inline DD mul(DD a, DD b) {
    const DD p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DD mul(DD a, double b) {
    const DD p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

inline DD neg(DD a) { return DD{-a.hi, -a.lo}; }

// a / b to about 100 bits: one double quotient corrected twice.
inline DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, neg(mul(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, neg(mul(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(fast_two_sum(q1, q2), DD{q3, 0.0});
}

// The square root of a >= 0 to about 104 bits: the double root corrected
// once (the root itself is IEEE arithmetic, exact to the rounding).
inline DD sqrt(DD a) {
    if (!(a.hi > 0.0)) return DD{};
    const double root = std::sqrt(a.hi);
    const DD square = two_prod(root, root);
    return fast_two_sum(root, (((a.hi - square.hi) - square.lo) + a.lo) / (2.0 * root));
}

// 2^n for n in [-1022, 1023], exactly.
inline double pow2(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + n) << 52); }

}  // namespace kelmo::dd
