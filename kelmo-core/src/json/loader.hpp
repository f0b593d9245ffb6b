// Reading a whole skeleton JSON text into SkeletonData.
#pragma once

#include <string_view>

#include "json/reader.hpp"
#include "skeleton/model.hpp"

namespace kelmo::json {

// Reads `text` as one SkeletonData value followed only by whitespace. On
// success `out` holds the skeleton as written (topology 0, update_order as
// read; compilation completes it); on failure `out` is untouched and `error`
// holds the single error.
bool read_skeleton_text(std::string_view text, SkeletonData& out, Error& error);

}  // namespace kelmo::json
