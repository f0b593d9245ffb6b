#include "json/loader.hpp"

#include <utility>

#include "json/frame.hpp"
#include "json/records.hpp"

namespace kelmo::json {

bool read_skeleton_text(std::string_view text, SkeletonData& out, Error& error) {
    SkeletonData skeleton;
    if (!read_text(text, skeleton, error)) return false;
    out = std::move(skeleton);
    return true;
}

}  // namespace kelmo::json
