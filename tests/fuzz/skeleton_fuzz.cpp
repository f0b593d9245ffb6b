// libFuzzer target: any bytes as a skeleton text; a skeleton that loads is
// instantiated, played for a few frames and rendered.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/loader.hpp"
#include "runtime/runtime.hpp"
#include "base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!kelmo::is_valid_utf8(text)) return 0;
    kelmo::Result<kelmo::SkeletonData> loaded = kelmo::from_json_str(text);
    if (!loaded) return 0;
    const kelmo::SkeletonData& skeleton = *loaded;
    kelmo::SkeletonInstance instance(skeleton);
    for (std::size_t a = 0; a < skeleton.animations.size() && a < 3; ++a) {
        instance.set_track(skeleton, 1, a, true, 0.5f, 0.1f);
        for (int frame = 0; frame < 4; ++frame) {
            instance.update(skeleton, 0.37f);
            instance.build_render_data(skeleton);
        }
    }
    return 0;
}
