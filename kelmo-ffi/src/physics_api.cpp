// The physics controls of the C interface: the instance-wide physics
// parameters, the host translation fed into the next physics step, and the
// reset of every physics body. None of them touches the last error.
#include <cmath>

#include "handles.hpp"
#include "kelmo_ffi.h"

using kelmo::SkeletonInstance;

extern "C" {

KELMO_API void kelmo_instance_set_physics_params(KelmoInstance* instance, uint8_t mode, float wind,
                                                 float gravity_scale) {
    // Stored as given: the physics step copes with values that are not
    // numbers.
    kelmo_ffi::run(
        [&](SkeletonInstance& i) {
            i.controls.physics.mode = mode;
            i.controls.physics.wind = wind;
            i.controls.physics.gravity_scale = gravity_scale;
        },
        instance);
}

KELMO_API bool kelmo_instance_translate_physics(KelmoInstance* instance, float dx, float dy) {
    return kelmo_ffi::call(
        false,
        [&](SkeletonInstance& i) {
            const float x = i.controls.physics.translation.x + dx;
            const float y = i.controls.physics.translation.y + dy;
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            // Only mode 1 takes translations; any other mode accepts and
            // drops them.
            if (i.controls.physics.mode == 1) i.controls.physics.translation = kelmo::Vec2{x, y};
            return true;
        },
        instance);
}

KELMO_API void kelmo_instance_reset_physics(KelmoInstance* instance) {
    kelmo_ffi::run([](SkeletonInstance& i) { i.reset_physics(); }, instance);
}

}  // extern "C"
