// The value readers of the KFX body: varints and their limits, counts,
// string references, floats, colours, curves, point lists and delta-coded
// lists, each row over hand-written bytes.
#include <gtest/gtest.h>

#include <functional>

#include "kfx_test_support.hpp"

namespace kelmo::kfx_test {
namespace {

using kfx::BinReader;

// A row passes only if the printed text matches exactly. Success prints the value and the reader's
// position, so a read that takes too few or too many bytes fails even when the value is right. A
// failure prints its message alone, without a position.
struct Row {
    const char* hex;
    std::function<std::string(BinReader&)> read;
    std::string expected;  // the value and the position after it, or the message
};

// Turns a typed reader call into a function returning text, so rows for integers, colours and
// lists fit in one table. outcome takes the position in its own body, after fn has read.
template <class Fn>
std::function<std::string(BinReader&)> reading(Fn fn) {
    return [fn](BinReader& r) { return outcome(fn(r), r); };
}

const auto varu64 = reading([](BinReader& r) { return r.read_varu64(); });
const auto varu32 = reading([](BinReader& r) { return r.read_varu32(); });
// Zigzag coding: even codes 0, 2 give 0, 1 and odd codes 1, 3 give -1, -2.
const auto vari64 = reading([](BinReader& r) { return r.read_vari64(); });
const auto len = reading([](BinReader& r) { return r.read_len(); });
const auto u8 = reading([](BinReader& r) { return r.read_u8(); });
const auto f32 = reading([](BinReader& r) { return r.read_f32(); });
const auto color = reading([](BinReader& r) { return r.read_color(); });
const auto curve = reading([](BinReader& r) { return r.read_curve(); });
const auto points = reading([](BinReader& r) { return r.read_vec2_vec(); });
const auto opt_usize = reading([](BinReader& r) { return r.read_opt_usize(); });
// The caller supplies both failure messages, so these two words show which check stopped the read.
const auto deltas = reading([](BinReader& r) { return r.read_delta_u32("overflow", "range"); });
// String references against a table of `n` entries "s0", "s1", ...
std::function<std::string(BinReader&)> with_table(std::size_t n, bool optional) {
    // Captures by value, because the function outlives this call. The table is built afresh for
    // each read and moved into the reader.
    return [n, optional](BinReader& r) {
        std::vector<std::string> table;
        for (std::size_t i = 0; i < n; ++i) table.push_back("s" + std::to_string(i));
        r.set_strings(std::move(table));
        return optional ? outcome(r.read_opt_str(), r) : outcome(r.read_str(), r);
    };
}

void run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const Bytes bytes = from_hex(row.hex);
        BinReader reader(bytes);
        EXPECT_EQ(row.read(reader), row.expected) << "bytes " << row.hex;
    }
}

// Seven bits per byte, lowest group first: 80 01 is 0 + (1 << 7) = 128. A padded zero, 80 00, is
// accepted. The tenth byte has room for one bit, so 7f there gives only 2^63 and its other bits
// are dropped; a continuation bit there is an error. For lengths, 4,000,000 is the last value
// accepted.
TEST(KfxPrimitives, Varints) {
    run({
        {"00", varu64, "0 @1"},
        {"7f", varu64, "127 @1"},
        {"80 01", varu64, "128 @2"},
        {"80 00", varu64, "0 @2"},
        {"ff ff ff ff ff ff ff ff ff 01", varu64, "18446744073709551615 @10"},
        {"80 80 80 80 80 80 80 80 80 7f", varu64, "9223372036854775808 @10"},
        {"80 80 80 80 80 80 80 80 80 80", varu64, "KFX 变长整数超长"},
        {"80", varu64, "KFX 二进制流意外结束"},
        {"", varu64, "KFX 二进制流意外结束"},
        {"ff ff ff ff 0f", varu32, "4294967295 @5"},
        {"80 80 80 80 10", varu32, "KFX u32 越界"},
        {"00", vari64, "0 @1"},
        {"01", vari64, "-1 @1"},
        {"02", vari64, "1 @1"},
        {"03", vari64, "-2 @1"},
        {"80 92 f4 01", len, "4000000 @4"},
        {"81 92 f4 01", len, "KFX 集合长度异常: 4000001"},
        {"00", opt_usize, "none @1"},
        {"05", opt_usize, "4 @1"},
    });
}

// An optional reference stores the index plus one, with 0 for none: 02 is entry 1, and 01 on an
// empty table reports index 0. A required reference stores the index itself. The last varint is
// 2^32, which must fail the u32 check before any table lookup.
TEST(KfxPrimitives, StringReferences) {
    run({
        {"00", with_table(0, true), "none @1"},
        {"01", with_table(0, true), "KFX 可选字符串索引越界: 0"},
        {"02", with_table(2, true), "\"s1\" @1"},
        {"80 80 80 80 10", with_table(0, true), "KFX u32 越界"},
        {"01", with_table(2, false), "\"s1\" @1"},
        {"00", with_table(0, false), "KFX 字符串索引越界: 0"},
        {"80 80 80 80 10", with_table(0, false), "KFX u32 越界"},
    });
}

TEST(KfxPrimitives, BytesAndFloats) {
    run({
        {"0000c03f", f32, "1.5 @4"},
        {"0000c0", f32, "KFX 二进制流截断"},
        {"", u8, "KFX 二进制流意外结束"},
        {"9a", u8, "154 @1"},
    });
}

// The first byte selects the form, and only some forms have a payload: colour 02 takes four bytes,
// each divided by 255, while colour 03 and curve 04 take four floats, ending at 1 + 16 = 17.
// Comparing text also lets the NaN row match, since NaN never equals itself.
TEST(KfxPrimitives, ColoursAndCurves) {
    run({
        {"00", color, "(1,1,1,1) @1"},
        {"01", color, "(0,0,0,0) @1"},
        {"02 ff 80 00 ff", color, "(1," + show(128 / 255.0f) + ",0,1) @5"},
        {"02 ff 80 00", color, "KFX 二进制流截断"},
        {"03 0000803f 0000003f 00000000 0000c0ff", color, "(1,0.5,0,-nan) @17"},
        {"04", color, "KFX 无效颜色编码标记: 4"},
        {"", color, "KFX 二进制流意外结束"},
        {"00", curve, "Linear @1"},
        {"01", curve, "Step @1"},
        {"02", curve, "Bezier(" + show(0.42f) + ",0," + show(0.58f) + ",1) @1"},
        {"03", curve, "Bezier(" + show(0.16f) + ",1," + show(0.3f) + ",1) @1"},
        {"04 0000803e 00000000 0000403f 0000803f", curve, "Bezier(0.25,0,0.75,1) @17"},
        {"04 0000803e", curve, "KFX 二进制流截断"},
        {"05", curve, "KFX 无效曲线标记: 5"},
    });
}

// Points store every x before every y, so 1 2 3 4 reads as (1,3) (2,4). Delta lists add zigzag
// steps to a running value: 0a, 03, 14 are +5, -2, +10, giving 5, 3, 13. Going below 0 or above
// 4294967295 is a range failure; adding the largest int64 to 5 overflows the sum itself.
TEST(KfxPrimitives, PointListsAndDeltaLists) {
    run({
        {"00", points, "[] @1"},
        {"02 0000803f 00000040 00004040 00008040", points, "[(1,3) (2,4)] @17"},
        {"02 0000803f 00000040 00004040", points, "KFX 二进制流截断"},
        {"03 0a 03 14", deltas, "[5 3 13] @4"},
        {"01 01", deltas, "range"},
        {"02 0a feffffffffffffffff01", deltas, "overflow"},
        {"01 feffffff1f", deltas, "[4294967295] @6"},
        {"01 80808080 20", deltas, "range"},
    });
}

}  // namespace
}  // namespace kelmo::kfx_test
