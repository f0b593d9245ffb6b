// A KFX writer for tests, benchmarks and the committed sample: the system
// itself only reads KFX. It writes every field of a SkeletonData that the
// format carries.
#pragma once

#include "kfx_bytes.hpp"
#include "skeleton/model.hpp"

namespace kelmo::kfx_test {

// The KFX body of `skeleton`, strings interned into the table in first-use order.
Bytes encode_body(const SkeletonData& skeleton);

// The whole KFX file of `skeleton`.
inline Bytes encode_kfx(const SkeletonData& skeleton) { return wrap_body(encode_body(skeleton)); }

}  // namespace kelmo::kfx_test
