// The number form of command replies: f32 values widened to double in the
// shortest digits that read back, null for what JSON cannot hold.
#include "command_reply.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using kelmo_ffi::command::reply_number;

TEST(ReplyNumber, WidenedShortestForms) {
    const std::vector<std::pair<float, std::string>> cases = {
        {0.1f, "0.10000000149011612"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {100.0f, "100.0"},
        {123456.5f, "123456.5"},
        {1e15f, "999999986991104.0"},
        {0.0001f, "0.00009999999747378752"},
        {1e-5f, "9.999999747378752e-6"},
        {1e-7f, "1.0000000116860974e-7"},
        {1.5e16f, "1.5000000408846336e16"},
        {-3e38f, "-3.0000000054977558e38"},
        {1.4e-45f, "1.401298464324817e-45"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(reply_number(value), text) << value;
}

}  // namespace
