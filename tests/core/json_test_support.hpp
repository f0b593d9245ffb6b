// Reading helpers shared by the JSON tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/frame.hpp"

namespace kelmo::json::test {

// "ok", or the error's full text with its position.
template <class T>
std::string error_of(std::string_view text) {
    T value{};
    Error error;
    if (read_text(text, value, error)) return "ok";
    return error.text();
}

// The value read from `text`; a failed read fails the test.
template <class T>
T value_of(std::string_view text) {
    T value{};
    Error error;
    EXPECT_TRUE(read_text(text, value, error)) << text << ": " << error.text();
    return value;
}

}  // namespace kelmo::json::test
