// libFuzzer target: any bytes as a skeleton text; a skeleton that loads is
// instantiated, played for a few frames and rendered, then queried and
// picked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../core/drawn_instance.hpp"
#include "json/loader.hpp"
#include "render/picking.hpp"
#include "pose/queries.hpp"
#include "runtime/runtime.hpp"
#include "base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!kelmo::is_valid_utf8(text)) return 0;
    kelmo::Result<kelmo::SkeletonData> loaded = kelmo::from_json_str(text);
    if (!loaded) return 0;
    const kelmo::SkeletonData& skeleton = *loaded;
    kelmo::DrawnInstance instance(skeleton);
    for (std::size_t a = 0; a < skeleton.animations.size() && a < 3; ++a) {
        instance.set_track(skeleton, 1, a, true, 0.5f, 0.1f);
        for (int frame = 0; frame < 4; ++frame) {
            instance.update(skeleton, 0.37f);
            build_render_data(skeleton, instance);
        }
    }
    for (std::size_t s = 0; s < skeleton.slots.size() && s < 64; ++s) {
        (void)kelmo::evaluate_point_world(instance.pose, skeleton, s);
        (void)kelmo::hit_test_bounding_box(instance.pose, skeleton, s, 0.5f, 0.5f);
    }
    // At the origin and at the centre of each of the first triangles drawn.
    std::uint32_t hits[4];
    (void)kelmo::pick_slots(skeleton, instance, hits, 0.0f, 0.0f);
    const auto& vertices = *instance.render.vertices;
    const auto& indices = *instance.render.indices;
    for (std::size_t k = 0; k + 3 <= indices.size() && k < 48; k += 3) {
        const kelmo::RenderVertex& a = vertices[indices[k]];
        const kelmo::RenderVertex& b = vertices[indices[k + 1]];
        const kelmo::RenderVertex& c = vertices[indices[k + 2]];
        (void)kelmo::pick_slots(skeleton, instance, hits, (a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f);
    }
    return 0;
}
