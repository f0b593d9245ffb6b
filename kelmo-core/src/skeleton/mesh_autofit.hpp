// Automatic mesh fitting: the parameters a skeleton carries for fitting
// meshes around the opaque parts of an image.
#pragma once

#include <cstdint>

namespace kelmo {

// Every field has a default, so an empty record is a complete one.
struct AutoMeshSettings {
    float interior_density = 1.0f;
    float outer_margin_px = 4.0f;
    float inner_margin_px = 8.0f;
    float contour_spacing_px = 20.0f;
    std::uint8_t alpha_threshold = 8;
    friend bool operator==(const AutoMeshSettings&, const AutoMeshSettings&) = default;
};

}  // namespace kelmo
