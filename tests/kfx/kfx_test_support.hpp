// Shared by the KFX reader tests: readers over hex text and a printed form
// of read results, so that table rows state the expected outcome as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kfx/kfx_codec.hpp"
#include "kfx_bytes.hpp"

namespace kelmo::kfx_test {

inline std::string show(std::uint64_t v) { return std::to_string(v); }
inline std::string show(std::int64_t v) { return std::to_string(v); }
inline std::string show(std::uint32_t v) { return std::to_string(v); }
inline std::string show(std::uint8_t v) { return std::to_string(v); }
inline std::string show(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}
inline std::string show(const std::string& s) { return "\"" + s + "\""; }
template <class T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : "none";
}
inline std::string show(const Color& c) {
    return "(" + show(c.r) + "," + show(c.g) + "," + show(c.b) + "," + show(c.a) + ")";
}
inline std::string show(const Curve& c) {
    switch (c.kind) {
        case CurveKind::Linear: return "Linear";
        case CurveKind::Step: return "Step";
        default: return "Bezier(" + show(c.cx1) + "," + show(c.cy1) + "," + show(c.cx2) + "," + show(c.cy2) + ")";
    }
}
inline std::string show(const Vec2& v) { return "(" + show(v.x) + "," + show(v.y) + ")"; }
template <class T>
std::string show(const std::vector<T>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? " " : "") + show(list[i]);
    return out + "]";
}

// The value and the position after it, or the failure's message.
template <class T>
std::string outcome(const Result<T>& r, const kfx::BinReader& reader) {
    if (!r) return r.error();
    return show(r.value()) + " @" + std::to_string(reader.position());
}

}  // namespace kelmo::kfx_test

namespace kelmo::kfx_test {

// The wire bytes of one f32 as hex, for building table rows.
inline std::string hex_f32(float v) {
    ByteWriter w;
    w.f32(v);
    std::string out;
    char buf[4];
    for (std::uint8_t b : w.out) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out + " ";
}
// `n` zero floats.
inline std::string zeros_f32(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "00000000 ";
    return out;
}

// One reader row: bytes, the expected failure ("" for success) and, on
// success, a check of the value.
template <class T>
struct RecordRow {
    std::string hex;
    std::string failure;
    std::function<void(const T&)> check{};
};

// Runs `read` on each row's bytes with the string table `strings`; a
// successful read must also consume every byte.
template <class T, class Read>
void run_records(const std::vector<RecordRow<T>>& rows, const std::vector<std::string>& strings, Read read) {
    for (const RecordRow<T>& row : rows) {
        SCOPED_TRACE(row.hex);
        const Bytes bytes = from_hex(row.hex);
        kfx::BinReader reader(bytes);
        reader.set_strings(strings);
        Result<T> result = read(reader);
        if (!row.failure.empty()) {
            EXPECT_EQ(result.ok() ? std::string("success") : result.error(), row.failure);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(reader.at_end()) << "stopped at " << reader.position() << " of " << bytes.size();
        if (row.check) row.check(result.value());
    }
}

}  // namespace kelmo::kfx_test
