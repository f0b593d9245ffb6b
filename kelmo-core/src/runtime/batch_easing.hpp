// Batch easing: the eased progress of many segments at once, exactly what
// sample_curve gives each of them. Linear and Step segments are eased without
// a branch; the Bezier ones are gathered and solved four at a time in SIMD
// lanes, each lane taking the same arithmetic steps as the one-at-a-time
// solve, so that a frame mixing kinds from channel to channel pays neither a
// mispredicted branch per segment nor a serial solve per Bezier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "skeleton/model.hpp"

namespace kelmo {

// Segments eased by one call; callers cut longer work into batches.
inline constexpr std::size_t kEaseBatch = 64;

// The segments of a batch: count entries of u (elapsed fraction, any value)
// and curve (the left key's curve, never null). ease_batch fills w.
struct EaseBatch {
    std::size_t count = 0;
    float u[kEaseBatch];
    const Curve* curve[kEaseBatch];
    float w[kEaseBatch];
};

// w[i] = sample_curve(*curve[i], u[i]) bit for bit, for i < count.
void ease_batch(EaseBatch& batch);

}  // namespace kelmo
