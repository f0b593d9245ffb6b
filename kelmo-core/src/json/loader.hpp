// Reading a whole skeleton JSON text: into SkeletonData as written, or
// compiled and ready to instantiate.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "json/reader.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

namespace json {

// Reads `text` as one SkeletonData value followed only by whitespace. On
// success `out` holds the skeleton as written (topology 0, update_order as
// read; compilation completes it); on failure `out` is untouched and `error`
// holds the single error.
bool read_skeleton_text(std::string_view text, SkeletonData& out, Error& error);

}  // namespace json

// Reads one skeleton from JSON text (only whitespace may follow it) and
// compiles it. A reader error becomes "解析 JSON 失败: {error at line .. column ..}";
// a compilation failure is returned unchanged.
Result<SkeletonData> from_json_str(std::string_view text);

}  // namespace kelmo
