// Field tables of the skeleton format's records: each record is declared
// once here (key, member, required or defaulted) and read by the generic
// frame in both its object and array forms.
#pragma once

#include "json/frame.hpp"
#include "math.hpp"

namespace kelmo::json {

template <>
struct RecordInfo<Vec2> {
    static constexpr std::string_view name = "Vec2";
    static constexpr auto fields = std::make_tuple(required("x", &Vec2::x), required("y", &Vec2::y));
};

template <>
struct RecordInfo<Color> {
    static constexpr std::string_view name = "Color";
    static constexpr auto fields = std::make_tuple(required("r", &Color::r), required("g", &Color::g),
                                                   required("b", &Color::b), required("a", &Color::a));
};

}  // namespace kelmo::json
