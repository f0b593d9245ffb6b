// Small value types shared by the whole engine: 2D vectors and straight
// (not premultiplied) RGBA colours, both in single precision.
#pragma once

namespace kelmo {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace kelmo
