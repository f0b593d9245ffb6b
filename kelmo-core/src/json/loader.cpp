/*
 * Turns skeleton JSON into SkeletonData in two stages, reading and then compiling, and stops at
 * the first stage that fails.
 */
#include "json/loader.hpp"

#include <utility>

#include "json/frame.hpp"
#include "json/records.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo {

bool json::read_skeleton_text(std::string_view text, SkeletonData& out, Error& error) {
    // Reading fills a local, so text that fails halfway never reaches the caller's object.
    SkeletonData skeleton;
    if (!read_text(text, skeleton, error)) return false;
    out = std::move(skeleton);
    return true;
}

Result<SkeletonData> from_json_str(std::string_view text) {
    SkeletonData skeleton;
    json::Error error;
    if (!json::read_skeleton_text(text, skeleton, error)) return fail("解析 JSON 失败: " + error.text());
    if (Status compiled = compile_skeleton(skeleton); !compiled) return std::move(compiled).take_failure();
    return skeleton;
}

}  // namespace kelmo
