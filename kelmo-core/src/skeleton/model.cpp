/*
 * Range-checks a number before casting it to a blend mode; one bound suffices because the value is
 * unsigned.
 */
#include "skeleton/model.hpp"

#include <string>

namespace kelmo {

Result<BlendMode> blend_mode_from_u32(std::uint32_t value) {
    if (value > static_cast<std::uint32_t>(BlendMode::Screen)) {
        return fail("无效的混合模式编号: " + std::to_string(value));
    }
    return static_cast<BlendMode>(value);
}

}  // namespace kelmo
