// Every fast path of loading, skinning, sampling and world transforms
// against the general path it stands for, on a corpus: the sample skeleton,
// generated rigs, mutated texts, a million random numbers in every notation,
// random key lists with time walks, random weighted meshes and random rigs.
// Values, error texts and positions must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/generated_skeleton.hpp"
#include "../../bench/mesh_skeleton.hpp"
#include "base/utf8.hpp"
#include "json/frame.hpp"
#include "json/loader.hpp"
#include "json/records.hpp"
#include "libm_reference.hpp"
#include "drawn_instance.hpp"
#include "rig.hpp"
#include "pose/deform.hpp"
#include "pose/world.hpp"
#include "runtime/batch_easing.hpp"
#include "runtime/curve.hpp"
#include "runtime/pose_mix.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sampling.hpp"
#include "skeleton/compiler.hpp"
#include "skeleton/mesh_skinning.hpp"

namespace kelmo {
namespace {

std::string sample_text() {
    // The file is opened in binary mode so that no newline translation changes the bytes. Error
    // positions and the UTF-8 checks depend on the exact text.
    std::ifstream in(std::string(KELMO_SAMPLES_DIR) + "/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Comparing representations is stricter than ==. It tells 0.0 from -0.0, and it lets a NaN equal a
// NaN with the same bits, where == would report a difference.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// ---------------------------------------------------------------------------
// Numbers

struct NumberOutcome {
    bool ok = false;
    json::Number number;
    std::size_t index = 0;
    std::string error;
};

// `general` picks the reference reader. The error is taken only after a failure, so a successful
// outcome leaves `error` empty and the comparison of the two strings still holds.
NumberOutcome read_number(std::string_view text, bool general) {
    json::Reader r(text);
    NumberOutcome o;
    o.ok = general ? r.number_general(o.number) : r.number(o.number);
    o.index = r.index();
    if (!o.ok) o.error = r.error().text();
    return o;
}

// The same record as for numbers, but for a value read straight into a float, which takes its own
// route through the codec.
struct F32Outcome {
    bool ok = false;
    float value = 0.0f;
    std::size_t index = 0;
    std::string error;
};

F32Outcome read_f32_text(std::string_view text, bool general) {
    json::Reader r(text);
    // The switch has to be set before the read, because it decides which path the codec takes on
    // this reader.
    if (general) r.use_general_paths_only();
    F32Outcome o;
    o.ok = json::Codec<float>::read(r, o.value);
    o.index = r.index();
    if (!o.ok) o.error = r.error().text();
    return o;
}

// The f32 reading of the number, alone, inside more text, and far from the
// end of the text (where the word-at-a-time scans apply).
void expect_same_f32(const std::string& number) {
    // The 80 spaces put plenty of text behind the number, and the string is built once and reused
    // for all calls.
    static const std::string far(80, ' ');
    // The number is tried ending exactly with the text, in the middle of a short text, and with
    // long padding after a space or a comma. A scan that reads several bytes at once may not be
    // usable near the end, so the position decides which code runs.
    for (const std::string& text : {number, " " + number + "                 ", number + far, number + "," + far}) {
        const F32Outcome fast = read_f32_text(text, false);
        const F32Outcome general = read_f32_text(text, true);
        ASSERT_EQ(fast.ok, general.ok) << text;
        ASSERT_EQ(fast.error, general.error) << text;
        ASSERT_EQ(fast.index, general.index) << text;
        ASSERT_EQ(bits(fast.value), bits(general.value)) << text;
    }
}

// The integer fields' reading (u8, u32, usize) of the number, alone and far
// from the end of the text.
template <class U>
void expect_same_unsigned(const std::string& number) {
    static const std::string far(80, ' ');
    for (const std::string& text : {number, number + "]" + far}) {
        U values[2] = {};
        std::string errors[2];
        std::size_t ends[2] = {};
        for (int general = 0; general < 2; ++general) {
            json::Reader r(text);
            if (general) r.use_general_paths_only();
            if (!json::Codec<U>::read(r, values[general])) errors[general] = r.error().text();
            ends[general] = r.index();
        }
        ASSERT_EQ(errors[0], errors[1]) << text;
        ASSERT_EQ(ends[0], ends[1]) << text;
        ASSERT_EQ(values[0], values[1]) << text;
    }
}

// `every_width`: the integer reading at every width, else at u32 only.
void expect_same_number(const std::string& text, bool every_width = true) {
    expect_same_f32(text);
    if (::testing::Test::HasFatalFailure()) return;
    expect_same_unsigned<std::uint32_t>(text);
    if (every_width) {
        expect_same_unsigned<std::uint8_t>(text);
        expect_same_unsigned<std::size_t>(text);
    }
    if (::testing::Test::HasFatalFailure()) return;
    for (const std::string& padded : {text, text + std::string(80, ' ')}) {
        const NumberOutcome fast = read_number(padded, false);
        const NumberOutcome general = read_number(padded, true);
        ASSERT_EQ(fast.ok, general.ok) << text;
        ASSERT_EQ(fast.error, general.error) << text;
        ASSERT_EQ(fast.index, general.index) << text;
        if (!fast.ok) continue;
        ASSERT_EQ(fast.number.kind, general.number.kind) << text;
        ASSERT_EQ(fast.number.u, general.number.u) << text;
        ASSERT_EQ(fast.number.i, general.number.i) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.number.d), std::bit_cast<std::uint64_t>(general.number.d)) << text;
    }
}

TEST(FastPathEquivalence, NumbersInEveryNotation) {
    for (const char* text : {"0", "-0", "0.0", "-0.0", "1", "-1", "1.5", "9999999999999999999", "18446744073709551615",
                             "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
                             "1234567890.123456789", "1234567890.1234567891", "0.30000000000000004", "1e5", "1.",
                             "01", "-", "-x", "1.e5", "0.1e", "12.5,", "7]", "3}", "2 ", "4.25e-3", "1E400",
                             "0.0000000000000000001", "16777217", "-16777217.0", "3.4028235677973366e38",
                             "1234567.1234567", "12345678.5", "1.12345678", "0.500000", "-0.750000", "00.5",
                             "9999999.9999999", "0.0000001", "-0", "7", "1.5E3", "0.1e1", "123456.7", "1234567.8",
                             "12345678", "123456789", "1.2345678", "12.345678", "1.234567", "-1.234567", "0.5e",
                             "1.5E", "15e", "0.", "-0.", "00", "-00", "0.5.5", "1.25,", "1.2]", "-.5", "1.a",
                             "9.9999999999999999999", "99999999999999999999.5", "5x", "5e", "5E1", "9.", "0e1",
                             "3-", "7/", "4:", "255", "256", "-255", "4294967295", "4294967296", "12e", "60]",
                             "123456", "1234567", "0,", "1 ", "1.0", "-1", "-7]"}) {
        expect_same_number(text);
    }
    std::mt19937_64 random(18);
    const auto digits = [&](std::string& out, int count, bool leading_nonzero) {
        for (int k = 0; k < count; ++k) {
            const int lowest = k == 0 && leading_nonzero ? 1 : 0;
            out.push_back(static_cast<char>('0' + lowest + static_cast<int>(random() % (10 - lowest))));
        }
    };
    const char* const ends[] = {"", ",", "]", "}", " ", "x", ".", "e", "-", "0"};
    std::string text;
    for (int n = 0; n < 1000000; ++n) {
        text.clear();
        const std::uint64_t shape = random();
        if (shape & 1) text.push_back('-');
        if ((shape >> 1) % 8 == 0) {
            text.push_back('0');
            if ((shape >> 4) % 16 == 0) digits(text, 1, false);  // a leading zero
        } else {
            digits(text, 1 + static_cast<int>((shape >> 8) % 24), true);
        }
        const int fraction = static_cast<int>((shape >> 16) % 4);
        if (fraction != 0) {
            text.push_back('.');
            digits(text, fraction == 1 ? 0 : static_cast<int>((shape >> 20) % 24) + 1, false);
        }
        if ((shape >> 28) % 6 == 0) {
            text.push_back((shape >> 31) & 1 ? 'e' : 'E');
            const int sign = static_cast<int>((shape >> 32) % 3);
            if (sign == 1) text.push_back('-');
            if (sign == 2) text.push_back('+');
            digits(text, static_cast<int>((shape >> 34) % 4), false);
        }
        text += ends[(shape >> 40) % std::size(ends)];
        expect_same_number(text, false);
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------------------
// Whole texts

void expect_same_read(const std::string& text) {
    SkeletonData fast;
    SkeletonData general;
    json::Error fast_error;
    json::Error general_error;
    // The last argument selects the general path. Each run has its own skeleton and its own error,
    // so nothing left by one can hide a difference in the other.
    const bool fast_ok = json::read_text(text, fast, fast_error, false);
    const bool general_ok = json::read_text(text, general, general_error, true);
    ASSERT_EQ(fast_ok, general_ok);
    // When both reads fail, only the error texts are compared. The partly filled skeletons are
    // not, since the paths may have stopped with different fields already stored.
    if (!fast_ok) {
        ASSERT_EQ(fast_error.text(), general_error.text());
        return;
    }
    ASSERT_TRUE(fast == general);
}

TEST(FastPathEquivalence, SampleAndGeneratedTexts) {
    expect_same_read(sample_text());
    expect_same_read(bench::generated_skeleton_text(1u << 18, 40));
    expect_same_read(bench::mesh_skeleton_text(0.05));
    // Keys out of field order, escaped, unknown and repeated.
    expect_same_read(R"({"bones": [{"setup": {"y": 2, "x": 1}, "name": "b\u0030", "length": 1, "extra": [1, {"a": 2}]}],
        "name": "n", "slots": [], "animations": [], "skins": [], "constraints": [], "textures": []})");
    expect_same_read(R"({"name": "n", "name": "m"})");
    expect_same_read(R"({"na\u006De": "n", "bones": [{"name": "x", "name": "y"}]})");
}

// Keyframe lists and curves in the layouts the fast paths take and in those
// next to them, at every nesting budget that matters.
TEST(FastPathEquivalence, KeyframesAndCurvesInEveryLayout) {
    const std::string far(80, ' ');
    const char* const curves[] = {
        R"("Linear")", R"("Step")", R"("Bezier")", R"("Linea")", R"("Linear )", R"("Lin\u0065ar")", R"("Stepped")",
        R"({"Bezier": [0.25, 0, 0.75, 1]})", R"({"Bezier":[0.25,0,0.75,1]})", R"({ "Bezier" : [ 0.25 , 0 , 0.75 , 1 ] })",
        R"({"Bezier": [0.25, 0, 0.75]})", R"({"Bezier": [0.25, 0, 0.75, 1, 2]})", R"({"Bezier": [0.25, 0, 0.75, 1,]})",
        R"({"Bezier": [0.25, 0, 0.75, 1e0]})", R"({"Bezier": [0.25, 0, 0.75, 1])", R"({"Bezier": [0.25, 0, 0.75, 1]]})",
        R"({"Bezier": {"cx1": 0.25, "cy1": 0, "cx2": 0.75, "cy2": 1}})", R"({"Bezier": [0.25, "0", 0.75, 1]})",
        R"({"Linear": null})", R"({"Bezier": [0.25, 0, 0.75, 1], "x": 1})", R"({"Bezier": [0.25 0, 0.75, 1]})",
        R"({"Bezier": [0.25, 0, 0.75, 1)", R"({"Bezier": [)", R"({"Bezier": [0.25, 0, 0.75, 1]}})", R"(null)",
        // The handles in a compactly written object, and layouts next to it.
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}})", R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1} })",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1 }})", R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}})",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1})", R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1},})",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1,"x":2}})", R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75}})",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cy2":1,"cx2":0.75}})", R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cx2":1}})",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1e0}})", R"({"Bezier":{"cx1":"0.25","cy1":0,"cx2":0.75,"cy2":1}})",
        R"({"Bezier":{"cx1": 0.25,"cy1":0,"cx2":0.75,"cy2":1}})", R"({"Bezier":{"cx1":0.25 ,"cy1":0,"cx2":0.75,"cy2":1}})",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}}})", R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":)",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}, "x": 1})", R"({"Bezier":{}})", R"({"Bezier":{"cx1")",
        R"({"Bezier":[0.25,0,0.75,1]})", R"({"Bezier":[0.25,0,0.75,1,]})", R"({"Bezier":null})", R"({"Bezier":)",
        R"({"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}} )", R"({"Bezier":[0.25,0,0.75,1], "Linear": null})"};
    for (const char* curve : curves) {
        for (const std::string& text : {std::string(curve), " " + std::string(curve) + far}) {
            for (int budget = 1; budget <= 4; ++budget) {
                Curve values[2];
                std::string errors[2];
                std::size_t ends[2] = {};
                for (int general = 0; general < 2; ++general) {
                    json::Reader r(text, budget);
                    if (general) r.use_general_paths_only();
                    if (!json::Codec<Curve>::read(r, values[general])) {
                        r.place_here();
                        errors[general] = r.error().text();
                    }
                    ends[general] = r.index();
                }
                ASSERT_EQ(errors[0], errors[1]) << text << " " << budget;
                ASSERT_EQ(ends[0], ends[1]) << text << " " << budget;
                ASSERT_TRUE(values[0] == values[1]) << text << " " << budget;
            }
        }
    }
    // Lists of keys, written in field order or not, with the separators the
    // fast paths expect and others.
    const char* const keys[] = {
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"}, {"time": 1.000000, "x": 2, "y": 3, "curve": "Step"}])",
        R"([{"time":0.5,"x":1.25,"y":-0.75,"curve":"Linear"},{"time":1,"x":2,"y":3,"curve":"Step"}])",
        R"([{"time": 0.5, "y": 1.25, "x": -0.75, "curve": "Linear"}, {"x": 2, "time": 1, "y": 3, "curve": "Step"}])",
        R"([{"time": 0.5, "x": 1.25, "x": -0.75, "curve": "Linear"}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear", "z": [1, {"a": 2}]}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear",}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"}, ])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"},])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"},, {"time": 1, "x": 2, "y": 3, "curve": "Step"}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"} , {"time": 1, "x": 2, "y": 3, "curve": "Step"}])",
        R"([{"time": 0.5,  "x": 1.25, "y" : -0.75, "curve":  "Linear"}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"}, {"time": 1, "x": 2, "y": 3, "curve": )",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"}, {"time": )",
        R"([[0.5, 1.25, -0.75, "Linear"], [1, 2, 3, {"Bezier": [0.25, 0, 0.75, 1]}]])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": {"Bezier": [0.25, 0, 0.75, 1]}}])",
        R"([{"time": 0.5, "x": "1", "y": -0.75, "curve": "Linear"}])",
        R"([{"time": 0.5, "x": 1.25, "y": -0.75, "curve": "Linear"}, 7])",
        // Compact leads next to the layouts they take.
        R"([{"time":0.5,"x":1.25,"y":-0.75,"curve":"Linear"},{"time":1,"x":2,"y":3,"curve":"Step"}])",
        R"([{"time":0.5, "x":1.25,"y": -0.75,"curve" :"Linear"}, {"time":1,"x":2,"y":3,"curve":"Step"}])",
        R"([{"time":0.5,"x":1.25,"x":-0.75,"curve":"Linear"}])", R"([{"time":0.5,"y":1.25,"x":-0.75,"curve":"Linear"}])",
        R"([{"time":0.5,"x":1.25,"y":-0.75,"curve":"Linear",}])", R"([{"time":0.5,,"x":1.25,"y":-0.75,"curve":"Linear"}])",
        R"([{"time":0.5,"x":1.25,"y":-0.75,"curve":"Linear","z":[1,{"a":2}]}])", R"([{"time":0.5,"x":1.25,"y")",
        R"([{"time":0.5,"x":1.25,"y":-0.75,"curve":{"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}}},{"time":1,"x":2,"y":3,"curve":"Linear"}])",
        R"([{"time":0,"x":0,"y":0,"curve":"Step"},  {"time":1,"x":1,"y":1,"curve":"Step"},
{"time":2,"x":2,"y":2,"curve":"Step"}])",
    };
    for (const char* list : keys) {
        for (const std::string& text : {std::string(list), std::string(list) + far}) {
            std::vector<KeyframeVec2> values[2];
            json::Error errors[2];
            bool ok[2] = {};
            for (int general = 0; general < 2; ++general) {
                ok[general] = json::read_text(text, values[general], errors[general], general == 1);
            }
            ASSERT_EQ(ok[0], ok[1]) << text;
            ASSERT_EQ(errors[0].text(), errors[1].text()) << text;
            ASSERT_TRUE(values[0] == values[1]) << text;
        }
    }
}

TEST(FastPathEquivalence, MutatedTexts) {
    // The sample, a generated text written with the separators the fast
    // paths expect, and a small compactly written mesh-heavy one.
    std::mt19937_64 random(1801);
    const char bytes[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '0', '1', '.', 'e', '-', ' ', '\n', 'a', '\x01',
                          '\xC3'};
    for (const std::string& original :
         {sample_text(), bench::generated_skeleton_text(1u << 14, 6), bench::mesh_skeleton_text(0.01)}) {
        for (int n = 0; n < 400; ++n) {
            std::string text = original;
            const std::size_t at = random() % text.size();
            const char byte = bytes[random() % sizeof bytes];
            switch (random() % 4) {
                case 0: text.erase(at, 1); break;
                case 1: text.insert(at, 1, byte); break;
                case 2: text[at] = byte; break;
                default: text.resize(at); break;
            }
            expect_same_read(text);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(FastPathEquivalence, Utf8Check) {
    std::mt19937_64 random(8);
    // The bytes lie at the edges of the UTF-8 rules: 0x80 and 0xBF bound the continuation bytes,
    // and 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0 and 0xF4 are lead bytes at the borders of their
    // groups. 0xF5 and 0xFF are not allowed at all. 0xA0 and 0x9F limit the second byte after 0xE0
    // and 0xED.
    const unsigned char high[] = {0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F};
    for (int n = 0; n < 100000; ++n) {
        std::string text(random() % 200, 'a');
        // At most three bytes are overwritten, so long ASCII runs remain around them for a check
        // that takes many bytes at a time. The length may be 0, and the test for an empty text
        // keeps the modulo below from dividing by zero.
        for (int k = static_cast<int>(random() % 4); k > 0 && !text.empty(); --k) {
            text[random() % text.size()] = static_cast<char>(high[random() % sizeof high]);
        }
        // The byte-by-byte check is the reference. Most texts with a high byte are invalid, so
        // this compares refusals as much as acceptances.
        ASSERT_EQ(is_valid_utf8(text), is_valid_utf8_bytewise(text)) << n;
    }
    const std::string sample = sample_text();
    EXPECT_TRUE(is_valid_utf8(sample));
    EXPECT_EQ(is_valid_utf8(sample), is_valid_utf8_bytewise(sample));
}

// ---------------------------------------------------------------------------
// Sampling with cursors

template <class Key>
void sort_like_compilation(std::vector<Key>& keys) {
    // This maps a float to an integer that sorts in the same order. For a negative value the shift
    // gives the mask 0x7FFFFFFF, and the XOR flips all bits but the sign, so larger magnitudes
    // come first. For example, -0.0 becomes -1 and 0.0 becomes 0, which puts -0.0 just before 0.0.
    // NaNs get a fixed place as well, where < on floats would give the sort no valid order.
    const auto order = [](float t) {
        const auto b = std::bit_cast<std::int32_t>(t);
        return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
    };
    // The sort has to be stable. Several keys may share one time, and their order decides which
    // value applies there.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return order(a.time) < order(b.time); });
}

Curve random_curve(std::mt19937_64& random) {
    // Each kind of curve is drawn equally often, and all Bezier curves share one set of control
    // values.
    switch (random() % 3) {
        case 0: return Curve{CurveKind::Linear};
        case 1: return Curve{CurveKind::Step};
        default: return Curve{CurveKind::Bezier, 0.25f, 0.1f, 0.75f, 0.9f};
    }
}

// Three draws in twenty give NaN, infinity or a time before the start. The others are spread over
// 0 up to, but not including, `end`, in steps of a hundred thousandth.
float random_time(std::mt19937_64& random, float end) {
    switch (random() % 20) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -1.0f;
        default: return static_cast<float>(random() % 100000) / 100000.0f * end;
    }
}

TEST(FastPathEquivalence, CursorsGiveTheSearchesSamples) {
    std::mt19937_64 random(64);
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    for (int list = 0; list < 3000; ++list) {
        std::vector<KeyframeVec2> vec2;
        std::vector<KeyframeF32> f32;
        // Lists have 0 to 69 keys, so empty and single-key lists, which have no segment to
        // interpolate, are covered too.
        const std::size_t n = random() % 70;
        float time = 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
            const int gap = static_cast<int>(random() % 8);
            // One gap in eight is zero, which gives keys at the same time, and one in eight is
            // 5e-7, so close that dividing by the gap becomes delicate. The others reach a little
            // over one second.
            time += gap == 0 ? 0.0f : gap == 1 ? 5e-7f : static_cast<float>(random() % 1000) / 997.0f;
            float t = time;
            if (k == 0 && random() % 10 == 0) t = -0.0f;
            // About one key in sixty gets a NaN or an infinite time. Where it ends up depends on
            // the sort below, and in an unsorted list it stays in the middle.
            if (random() % 60 == 0) t = random() % 2 ? kNan : (random() % 2 ? kInf : -kInf);
            const float v = static_cast<float>(random() % 2000) / 7.0f - 100.0f;
            vec2.push_back({t, v, -v, random_curve(random)});
            f32.push_back({t, v, random_curve(random)});
        }
        // One list in eight is left as generated and declared unordered. initial_cursor answers
        // that with kNoCursor, so the call with a cursor has to work without any hint.
        const bool unsorted = random() % 8 == 0;
        if (!unsorted) {
            sort_like_compilation(vec2);
            sort_like_compilation(f32);
        }
        std::uint32_t vec2_cursor = initial_cursor<KeyframeVec2>(vec2, !unsorted);
        std::uint32_t f32_cursor = initial_cursor<KeyframeF32>(f32, !unsorted);
        const float end = time + 0.5f;
        float t = -0.1f;
        for (int step = 0; step < 300; ++step) {
            if (random() % 16 == 0) {
                t = random_time(random, end);  // a jump
            } else {
                // The usual step is a short move forward, at most 0.033 s, as in playback. Past
                // `end` the time goes back to 0, which leaves the cursor far ahead of the segment
                // it needs.
                t += static_cast<float>(random() % 100) / 3000.0f;
                if (t > end) t = 0.0f;
            }
            // The cursor is only a hint and may be wrong, so it is sometimes set to any number
            // from 0 to n + 2, including some past the last key. kNoCursor is left alone, because
            // replacing it would switch the hint on for a list not known to be ordered.
            if (random() % 32 == 0 && n != 0 && vec2_cursor != kNoCursor) {
                vec2_cursor = static_cast<std::uint32_t>(random() % (n + 3));  // a stale hint
            }
            const auto with = sample_vec2(vec2, t, vec2_cursor);
            // The overload without a cursor searches the list afresh on each call and is the
            // reference. The cursor may change how the segment is found, but not a single bit of
            // the sample.
            const auto without = sample_vec2(vec2, t);
            ASSERT_EQ(with.has_value(), without.has_value());
            if (with) {
                ASSERT_EQ(bits(with->x), bits(without->x)) << list << " " << step;
                ASSERT_EQ(bits(with->y), bits(without->y)) << list << " " << step;
            }
            const auto one = sample_f32(f32, t, f32_cursor);
            const auto other = sample_f32(f32, t);
            ASSERT_EQ(one.has_value(), other.has_value());
            if (one) {
                ASSERT_EQ(bits(*one), bits(*other)) << list << " " << step;
            }
        }
    }
}

// Every interpolated list of an animation has a cursor of its own, and
// playing forward keeps each on the segment that holds the time.
TEST(FastPathEquivalence, CursorsFollowEveryInterpolatedList) {
    using namespace test;
    constexpr std::size_t kKeys = 64;
    Animation a{.name = "a", .duration = 2.0f};
    a.bone_tracks.push_back({.bone_index = 1});
    a.slot_tracks.push_back({.slot_index = 0});
    a.ik_tracks.push_back({.constraint_index = 0});
    a.transform_tracks.push_back({.constraint_index = 1});
    a.path_tracks.push_back({.constraint_index = 2});
    a.physics_tracks.push_back({.constraint_index = 3});
    for (std::size_t k = 0; k < kKeys; ++k) {
        // Each list keyed at its own times, so that no two share segments.
        const auto at = [k](float shift) { return 2.0f * (static_cast<float>(k) + shift) / kKeys; };
        const float v = static_cast<float>(k % 7);
        a.bone_tracks[0].translate.push_back({at(0.0f), v, v});
        a.bone_tracks[0].rotate.push_back({at(0.1f), v});
        a.bone_tracks[0].scale.push_back({at(0.2f), 1.0f, 1.0f});
        a.bone_tracks[0].shear.push_back({at(0.3f), v, v});
        a.slot_tracks[0].color.push_back({at(0.4f), kWhite});
        a.slot_tracks[0].dark_color.push_back({at(0.5f), kWhite});
        a.ik_tracks[0].keys.push_back({.time = at(0.6f), .mix = 0.5f});
        a.transform_tracks[0].keys.push_back({.time = at(0.7f), .rotate_mix = 0.5f});
        a.path_tracks[0].position.push_back({at(0.8f), v});
        a.path_tracks[0].spacing.push_back({at(0.9f), v});
        a.path_tracks[0].mix.push_back({at(0.15f), 0.5f, 0.5f});
        a.physics_tracks[0].keys.push_back({.time = at(0.25f), .mix = 0.5f});
    }
    SkeletonData s;
    s.name = "rig";
    s.bones = {bone("root", std::nullopt), bone("a", 0, pose(10, 0), 10), bone("b", 1, pose(10, 0), 10)};
    s.slots = {slot("s", 1, region("r"))};
    s.constraints = one_of_each_kind(1, 2, 0);
    s.animations = {a};
    s = compiled(std::move(s));
    const Animation& played = s.animations[0];

    SkeletonInstance instance(s);
    instance.set_animation(s, 0, true);
    for (int frame = 0; frame < 100; ++frame) {
        instance.update(s, 1.0f / 60.0f);
        const float t = instance.playback.track0_time;
        std::vector<float> times[12];
        const auto collect = [&](std::size_t i, const auto& keys) {
            for (const auto& key : keys) times[i].push_back(key.time);
        };
        collect(0, played.bone_tracks[0].translate);
        collect(1, played.bone_tracks[0].rotate);
        collect(2, played.bone_tracks[0].scale);
        collect(3, played.bone_tracks[0].shear);
        collect(4, played.slot_tracks[0].color);
        collect(5, played.slot_tracks[0].dark_color);
        collect(6, played.ik_tracks[0].keys);
        collect(7, played.transform_tracks[0].keys);
        collect(8, played.path_tracks[0].position);
        collect(9, played.path_tracks[0].spacing);
        collect(10, played.path_tracks[0].mix);
        collect(11, played.physics_tracks[0].keys);
        ASSERT_EQ(instance.playback.key_cursors.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            const std::uint32_t c = instance.playback.key_cursors[i];
            if (t <= times[i].front() || t >= times[i].back()) continue;  // outside: no segment
            ASSERT_TRUE(c >= 1 && c < kKeys) << i;
            EXPECT_TRUE(times[i][c - 1] <= t && t <= times[i][c]) << "list " << i << " frame " << frame;
        }
    }
}

// Batch easing against sample_curve: every kind (and a kind the format does
// not name), Step at and past u = 1, Bezier control points outside the unit
// square, flat curves that stall Newton, non-finite inputs, and runs of equal
// segments, which share a solve.
TEST(FastPathEquivalence, BatchEasingGivesTheCurvesSamples) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Curve> curves = {
        Curve{CurveKind::Linear},
        Curve{CurveKind::Step},
        Curve{static_cast<CurveKind>(7), 0.3f, 0.2f, 0.6f, 0.9f},
        Curve{CurveKind::Bezier, 0.25f, 0.0f, 0.75f, 1.0f},
        // Each differs from the one above in one control value only.
        Curve{CurveKind::Bezier, 0.3f, 0.0f, 0.75f, 1.0f},
        Curve{CurveKind::Bezier, 0.25f, 0.1f, 0.75f, 1.0f},
        Curve{CurveKind::Bezier, 0.25f, 0.0f, 0.7f, 1.0f},
        Curve{CurveKind::Bezier, 0.25f, 0.0f, 0.75f, 0.9f},
        Curve{CurveKind::Bezier, 0.25f, 0.1f, 0.75f, 0.9f},
        Curve{CurveKind::Bezier, 0.0f, 0.0f, 1.0f, 1.0f},
        Curve{CurveKind::Bezier, 1.0f, 0.0f, 0.0f, 1.0f},
        Curve{CurveKind::Bezier, 0.0f, 1.0f, 0.0f, 1.0f},
        Curve{CurveKind::Bezier, 1.0f, 0.0f, 1.0f, 1.0f},
        Curve{CurveKind::Bezier, -0.5f, -2.0f, 1.5f, 3.0f},
        Curve{CurveKind::Bezier, 0.9f, 0.1f, 0.95f, 0.2f},
        Curve{CurveKind::Bezier, kNan, 0.5f, 0.5f, 0.5f},
        Curve{CurveKind::Bezier, 0.5f, kInf, 0.5f, -kInf},
    };
    // The values next to 1 on both sides are there because a step curve changes at u = 1. -0.0 and
    // 1e-7 do the same for the lower end, and the non-finite values must come out with the same
    // bits as from sample_curve.
    const std::vector<float> edges = {0.0f, -0.0f, 1.0f, 0.5f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f),
                                      1e-7f, -1.0f, 2.0f, kNan, kInf, -kInf};
    std::mt19937_64 random(18);
    for (int round = 0; round < 20000; ++round) {
        EaseBatch batch;
        // The count runs from 0 to kEaseBatch inclusive, so empty, partly filled and full batches
        // all occur.
        batch.count = random() % (kEaseBatch + 1);
        for (std::size_t i = 0; i < batch.count; ++i) {
            // One channel in three repeats the u of its neighbour. Half of these keep its curve,
            // and the others draw one anew. A solve may be shared only when both agree, so an
            // equal u with a different curve must not reuse the previous result.
            if (i > 0 && random() % 3 == 0) {  // a channel keyed like the one before
                batch.u[i] = batch.u[i - 1];
                batch.curve[i] = random() % 2 ? batch.curve[i - 1] : &curves[random() % curves.size()];
                continue;
            }
            // The batch stores pointers into `curves`. That vector is const and outlives the
            // batch, so the pointers stay valid.
            batch.curve[i] = &curves[random() % curves.size()];
            // One value in four is an edge case. The others cover 0 to 1 in steps of 0.00001 with
            // both ends included.
            batch.u[i] = random() % 4 == 0 ? edges[random() % edges.size()]
                                           : static_cast<float>(random() % 100001) / 100000.0f;
        }
        ease_batch(batch);
        for (std::size_t i = 0; i < batch.count; ++i) {
            // sample_curve solves one curve at a time and is the reference. The message prints u
            // and the kind, because the bits alone do not tell which input failed.
            ASSERT_EQ(bits(batch.w[i]), bits(sample_curve(*batch.curve[i], batch.u[i])))
                << round << " " << i << " u " << batch.u[i] << " kind " << static_cast<int>(batch.curve[i]->kind);
        }
    }
}

// The bone tracks as the per-channel samplers give them (without cursors),
// mixed as sampling mixes them.
void sample_bone_tracks_one_by_one(const SkeletonData& s, const Animation& a, std::vector<BonePose>& pose, float time,
                                   float weight) {
    for (const BoneTrack& track : a.bone_tracks) {
        const std::size_t b = track.bone_index;
        // A track may name a bone that does not exist. It is skipped, and batched sampling has to
        // leave the same poses untouched.
        if (b >= pose.size() || b >= s.bones.size()) continue;
        const BonePose& setup = s.bones[b].setup;
        // The target starts as the setup pose, so a channel without keys keeps its setup value.
        // Translate, rotate and shear are added to the setup, while scale multiplies it: a setup
        // scale of 1.5 with a key of 2 gives 3.
        BonePose target = setup;
        if (const auto t = sample_vec2(track.translate, time)) {
            target.x = setup.x + t->x;
            target.y = setup.y + t->y;
        }
        if (const auto r = sample_f32(track.rotate, time)) target.rotation = setup.rotation + *r;
        if (const auto sc = sample_vec2(track.scale, time)) {
            target.scale_x = setup.scale_x * sc->x;
            target.scale_y = setup.scale_y * sc->y;
        }
        if (const auto h = sample_vec2(track.shear, time)) {
            target.shear_x = setup.shear_x + h->x;
            target.shear_y = setup.shear_y + h->y;
        }
        // At full weight the target is stored as it is, which avoids the rounding of a mix. At
        // 1e-6 or less the pose stays as it was, and only the weights between go through mix_pose.
        // A NaN weight would fail both tests and change nothing.
        if (weight >= kFullWeight) {
            pose[b] = target;
        } else if (weight > 1e-6f) {
            pose[b] = mix_pose(pose[b], target, weight);
        }
    }
}

// Bone tracks sampled a batch at a time, with and without cursors, against
// the samplers one channel at a time: more tracks than a batch holds, tracks
// aimed past the skeleton, lists empty, single, coincident and non-finite,
// every kind of curve, times walking forward with jumps.
TEST(FastPathEquivalence, BatchedBoneTracksGiveTheSamplersPoses) {
    using namespace test;
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937_64 random(1018);
    for (int rig = 0; rig < 40; ++rig) {
        SkeletonData s;
        s.name = "rig";
        const std::size_t bones = 1 + random() % 12;
        s.bones.push_back(bone("root", std::nullopt, pose(1, 2, 3, 1.5f, 0.5f, 4, 5)));
        for (std::size_t b = 1; b < bones; ++b) s.bones.push_back(bone("b" + std::to_string(b), b - 1, pose(2, 1)));
        Animation a{.name = "a", .duration = 3.0f};
        // A track has four channels, so up to 3/4 of kEaseBatch tracks give up to three full
        // batches. The batch then has to be flushed in the middle of the tracks, possibly between
        // two channels of one bone.
        const std::size_t tracks = 1 + random() % (3 * kEaseBatch / 4);
        for (std::size_t k = 0; k < tracks; ++k) {
            BoneTrack track{.bone_index = random() % bones};
            const auto list = [&](auto& keys, auto make) {
                // One list in five has no key or a single one, and the others have 0 to 39. Lists
                // that need no easing are thereby mixed with lists that do.
                const std::size_t n = random() % 5 == 0 ? random() % 2 : random() % 40;
                float time = 0.0f;
                for (std::size_t i = 0; i < n; ++i) {
                    const int gap = static_cast<int>(random() % 10);
                    time += gap == 0 ? 0.0f : gap == 1 ? 5e-7f : static_cast<float>(random() % 1000) / 5000.0f;
                    float t = time;
                    if (random() % 80 == 0) t = random() % 2 ? kNan : (random() % 2 ? kInf : -kInf);
                    keys.push_back(make(t, static_cast<float>(random() % 2000) / 9.0f - 100.0f, random_curve(random)));
                }
            };
            list(track.translate, [](float t, float v, Curve c) { return KeyframeVec2{t, v, -v, c}; });
            list(track.rotate, [](float t, float v, Curve c) { return KeyframeF32{t, v, c}; });
            list(track.scale, [](float t, float v, Curve c) { return KeyframeVec2{t, v / 50.0f, 1.0f, c}; });
            list(track.shear, [](float t, float v, Curve c) { return KeyframeVec2{t, v, v, c}; });
            a.bone_tracks.push_back(std::move(track));
        }
        s.animations = {a};
        s = compiled(std::move(s));
        // Tracks aimed past the pose, which compilation would refuse.
        for (BoneTrack& track : s.animations[0].bone_tracks) {
            // This is done after compilation and before the cursors are made. The indexes run from
            // `bones` to bones + 2, so the first bad value, one past the last bone, is included.
            if (random() % 9 == 0) track.bone_index = bones + random() % 3;
        }
        const Animation& played = s.animations[0];

        // The cursors live outside the frame loop, so each frame starts from the hints the
        // previous one left, also after a jump in time.
        std::vector<std::uint32_t> cursors;
        append_key_cursors(played, true, cursors);
        // The animation has bone tracks only. These containers just fill the parameters of the
        // call, and their contents are not compared.
        std::vector<SlotState> slots;
        std::vector<std::vector<Vec2>> deform;
        std::vector<std::optional<IkState>> ik;
        std::vector<std::optional<TransformState>> transform;
        std::vector<PathState> path;
        std::vector<std::optional<PhysicsState>> physics;
        std::vector<std::size_t> order;
        float t = -0.1f;
        for (int frame = 0; frame < 200; ++frame) {
            // One frame in twenty jumps, possibly to NaN. A NaN passes the test for the end below
            // and stays NaN through the additions, so it lasts until the next jump, while infinity
            // is reset to 0 at once.
            t = random() % 20 == 0 ? random_time(random, 4.0f) : t + static_cast<float>(random() % 100) / 2000.0f;
            if (t > 4.0f) t = 0.0f;
            // Half of the frames run at full weight. The others take 0 to 0.99 in steps of 0.01,
            // so a weight of exactly 0, which must leave the pose alone, occurs too.
            const float weight = random() % 2 ? 1.0f : static_cast<float>(random() % 100) / 100.0f;
            std::vector<BonePose> start(bones);
            for (BonePose& p : start) p = pose(static_cast<float>(random() % 7), 1, 2);
            // All three runs begin with the same poses. The start matters, because a partial
            // weight mixes the target into it and a skipped bone keeps it.
            std::vector<BonePose> expected = start, with = start, without = start;
            sample_bone_tracks_one_by_one(s, played, expected, t, weight);
            apply_single_anim(s, played, {}, with, t, weight, slots, deform, ik, transform, path, physics, order,
                              cursors);
            // The same call without the cursor argument. It shows that batching alone, and not
            // just batching with cursors, keeps the results.
            apply_single_anim(s, played, {}, without, t, weight, slots, deform, ik, transform, path, physics, order);
            for (std::size_t b = 0; b < bones; ++b) {
                for (const std::vector<BonePose>* got : {&with, &without}) {
                    const BonePose& g = (*got)[b];
                    const float values[] = {g.x, g.y, g.rotation, g.scale_x, g.scale_y, g.shear_x, g.shear_y};
                    const float wanted[] = {expected[b].x,       expected[b].y,       expected[b].rotation,
                                            expected[b].scale_x, expected[b].scale_y, expected[b].shear_x,
                                            expected[b].shear_y};
                    for (int c = 0; c < 7; ++c) {
                        ASSERT_EQ(bits(values[c]), bits(wanted[c])) << rig << " " << frame << " bone " << b << " " << c;
                    }
                }
            }
        }
    }
}

TEST(FastPathEquivalence, CursorIsOffForListsNotKnownToBeOrdered) {
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const std::vector<KeyframeF32> ordered = {{0.0f, 1.0f, {}}, {1.0f, 2.0f, {}}};
    // Two finite, ordered keys form one segment, and the cursor starts at its right end, key 1.
    EXPECT_EQ(initial_cursor<KeyframeF32>(ordered, true), 1u);
    EXPECT_EQ(initial_cursor<KeyframeF32>(ordered, false), kNoCursor);
    // A single key has no segment, so there is nothing a cursor could point at.
    EXPECT_EQ(initial_cursor<KeyframeF32>(std::span<const KeyframeF32>(ordered).first(1), true), kNoCursor);
    // Times are checked at both ends of the list. In compiled order NaN and infinity gather at the
    // ends, so a first and a last key that are finite vouch for the ones between.
    for (const float odd : {kNan, kInf, -kInf}) {
        const std::vector<KeyframeF32> last = {{0.0f, 1.0f, {}}, {odd, 2.0f, {}}};
        const std::vector<KeyframeF32> first = {{odd, 1.0f, {}}, {1.0f, 2.0f, {}}};
        EXPECT_EQ(initial_cursor<KeyframeF32>(last, true), kNoCursor);
        EXPECT_EQ(initial_cursor<KeyframeF32>(first, true), kNoCursor);
    }
}

// ---------------------------------------------------------------------------
// Skinning

TEST(FastPathEquivalence, CompiledSkinningGivesTheWeightListsPositions) {
    std::mt19937_64 random(10000);
    const auto value = [&] { return static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 37.0f; };
    for (int round = 0; round < 2000; ++round) {
        const std::size_t count = random() % 40;
        MeshAttachment mesh;
        const bool weighted = random() % 4 != 0;
        std::size_t entries = 0;
        for (std::size_t i = 0; i < count; ++i) {
            mesh.vertices.push_back({value(), random() % 10 == 0 ? -0.0f : value()});
            if (!weighted) continue;
            WeightList list;
            for (std::size_t k = random() % 4; k > 0; --k) {
                list.push_back({random() % 6, value() / 30.0f, {random() % 9 == 0 ? -0.0f : value(), value()}});
            }
            entries += list.size();
            mesh.weights.push_back(std::move(list));
        }
        build_mesh_skinning(mesh);
        ASSERT_TRUE(mesh.skinning.built);
        std::vector<WorldTransform> bones(6);
        for (WorldTransform& m : bones) m = WorldTransform{value(), value(), value(), value(), value(), value()};
        const WorldTransform slot_bone{value(), value(), value(), value(), value(), value()};
        const std::size_t sizes[] = {0, count / 2, count, count + entries / 2, count + entries, count + entries + 3};
        std::vector<Vec2> deform(sizes[random() % std::size(sizes)]);
        for (Vec2& d : deform) d = Vec2{random() % 7 == 0 ? -0.0f : value(), value()};

        std::vector<Vec2> fast;
        std::vector<Vec2> general;
        for_each_skinned_vertex<WorldTransform>(mesh.vertices, mesh.skinning, deform, slot_bone, bones,
                                                [&](std::size_t, Vec2 p) { fast.push_back(p); });
        for_each_world_vertex<WorldTransform>(mesh.vertices, mesh.weights, deform, slot_bone, bones,
                                              [&](std::size_t, Vec2 p) { general.push_back(p); });
        ASSERT_EQ(fast.size(), general.size());
        for (std::size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(bits(fast[i].x), bits(general[i].x)) << round << " " << i;
            ASSERT_EQ(bits(fast[i].y), bits(general[i].y)) << round << " " << i;
        }
    }
}

// A chain of four bones bent by an animation and one weighted grid mesh, with
// a clipping slot before it when `clipped` is set. With `stray_index`, a
// triangle whose index is out of range is put in after compilation (which
// refuses it) and the skinning rebuilt, so that the build must check the
// triangles.
SkeletonData bent_mesh_rig(bool stray_index, bool clipped) {
    SkeletonData s;
    s.name = "bent";
    for (std::size_t b = 0; b < 4; ++b) {
        BoneData bone;
        bone.name = "b" + std::to_string(b);
        if (b) bone.parent = b - 1;
        bone.length = 20.0f;
        // Each bone sits 20 units along its parent, so at rest the bones are at x = 0, 20, 40 and
        // 60, the width of the grid.
        bone.setup.x = b ? 20.0f : 0.0f;
        s.bones.push_back(bone);
    }
    MeshAttachment mesh;
    mesh.name = "skin";
    mesh.color = Color{1.0f, 0.5f, 1.0f, 1.0f};
    mesh.texture_id = 1;
    constexpr std::size_t kCols = 7;
    constexpr std::size_t kRows = 3;
    for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t c = 0; c < kCols; ++c) {
            const float x = static_cast<float>(c) * 10.0f;
            const float y = static_cast<float>(r) * 10.0f - 10.0f;
            // This is the bone at or before the column, capped at 2 so that near + 1 is still a
            // bone. Column 5 lies at x = 50 and gets bones 2 and 3, with local x of 50 - 40 = 10
            // and 50 - 60 = -10. Both describe the same point at rest, and the weights 0.7 and 0.3
            // add up to 1.
            const std::size_t near = std::min<std::size_t>(2, c / 2);
            mesh.vertices.push_back({x, y});
            mesh.uvs.push_back({static_cast<float>(c) / 6.0f, static_cast<float>(r) / 2.0f});
            mesh.weights.push_back({{near, 0.7f, {x - 20.0f * static_cast<float>(near), y}},
                                    {near + 1, 0.3f, {x - 20.0f * static_cast<float>(near + 1), y}}});
        }
    }
    for (std::size_t r = 0; r + 1 < kRows; ++r) {
        for (std::size_t c = 0; c + 1 < kCols; ++c) {
            const auto i = static_cast<std::uint32_t>(r * kCols + c);
            const auto below = static_cast<std::uint32_t>(i + kCols);
            // Each cell gives two triangles, and the first cell gives 0, 1, 7 and 1, 8, 7. With 6
            // x 2 cells the mesh has 24 triangles over 21 vertices.
            mesh.indices.insert(mesh.indices.end(), {i, i + 1, below, i + 1, below + 1, below});
        }
    }
    if (clipped) {
        SlotData clip;
        clip.name = "clip";
        ClippingAttachment polygon;
        polygon.name = "clip";
        // The polygon ends at x = 45 while the mesh at rest reaches 60, so some triangles are kept
        // whole, some are cut and some fall away.
        polygon.polygon = {{-5.0f, -15.0f}, {45.0f, -15.0f}, {45.0f, 15.0f}, {-5.0f, 15.0f}};
        clip.attachment = std::move(polygon);
        s.slots.push_back(std::move(clip));
    }
    SlotData slot;
    slot.name = "skin";
    slot.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
    slot.attachment = std::move(mesh);
    s.slots.push_back(std::move(slot));
    Animation bend;
    bend.name = "bend";
    bend.duration = 1.0f;
    for (std::size_t b = 0; b < 4; ++b) {
        BoneTrack track;
        track.bone_index = b;
        // Each bone turns up to 25 degrees relative to its parent. Along the chain this adds up to
        // 100 degrees at the last bone at 0.5 s, which carries parts of the mesh across the
        // clipping border.
        track.rotate = {{0.0f, 0.0f, {}}, {0.5f, 25.0f, {}}, {1.0f, 0.0f, {}}};
        bend.bone_tracks.push_back(track);
    }
    s.animations.push_back(std::move(bend));
    // ADD_FAILURE records the failure without leaving the function, which has to return a skeleton
    // in any case.
    if (!compile_skeleton(s).ok()) ADD_FAILURE() << "rig did not compile";
    if (stray_index) {
        auto& compiled = std::get<MeshAttachment>(*s.slots.back().attachment);
        // The mesh slot is the last one with or without the clipping slot, so back() finds it.
        // Inserting at position 3 makes the bad triangle the second one, with valid triangles on
        // both sides. 99 is past the 21 vertices.
        compiled.indices.insert(compiled.indices.begin() + 3, {0, 1, 99});
        build_mesh_skinning(compiled);
    }
    return s;
}

// The same skeleton with every mesh's compiled skinning dropped, so that the
// build takes the weight lists and checks every triangle.
SkeletonData without_skinning(SkeletonData s) {
    // Assigning a default MeshSkinning removes the compiled data. The parameter is a copy, so the
    // caller's skeleton keeps its own, and attachments of other kinds are left as they are.
    const auto drop = [](Attachment& attachment) {
        if (auto* mesh = std::get_if<MeshAttachment>(&attachment)) mesh->skinning = MeshSkinning{};
    };
    for (SlotData& slot : s.slots) {
        if (slot.attachment) drop(*slot.attachment);
        for (Attachment& extra : slot.extra_attachments) drop(extra);
    }
    // Skins can bring their own meshes in place of a slot's attachment, so they have to be
    // stripped too, or the general run would still use compiled skinning for them.
    for (Skin& skin : s.skins) {
        for (SkinEntry& entry : skin.entries) drop(entry.attachment);
    }
    return s;
}

void expect_same_builds(const SkeletonData& compiled) {
    const SkeletonData plain = without_skinning(compiled);
    DrawnInstance fast(compiled);
    DrawnInstance general(plain);
    for (int frame = 0; frame < 20; ++frame) {
        fast.update(compiled, 0.05f);
        general.update(plain, 0.05f);
        build_render_data(compiled, fast);
        build_render_data(plain, general);
        ASSERT_EQ(*fast.render.vertices, *general.render.vertices) << frame;
        ASSERT_EQ(*fast.render.indices, *general.render.indices) << frame;
        ASSERT_EQ(*fast.render.commands, *general.render.commands) << frame;
        ASSERT_EQ(fast.render.slot_ranges, general.render.slot_ranges) << frame;
    }
}

TEST(FastPathEquivalence, RenderBuildsWithAndWithoutCompiledSkinning) {
    // The two flags are combined freely, because a stray triangle and clipping each change how the
    // triangles are processed, and both can occur in one build.
    for (const bool stray : {false, true}) {
        for (const bool clipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "stray " << stray << " clipped " << clipped);
            expect_same_builds(bent_mesh_rig(stray, clipped));
        }
    }
    Result<SkeletonData> sample = from_json_str(sample_text());
    ASSERT_TRUE(sample.ok()) << sample.error();
    expect_same_builds(sample.value());
}


// World transforms: the pass over the update order against one bone at a
// time, on random rigs of every inherit mode with non-finite poses, targets
// on some bones (the list shorter than the bones), and, uncompiled, update
// orders and parents that point past the bones.
float random_pose_value(std::mt19937_64& random, float scale) {
    // Three draws in sixteen are non-finite, one is zero, and one is 3.0e38, close to the largest
    // float, so that a sum or product overflows. The rest are spread evenly between -scale and
    // scale.
    switch (random() % 16) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 0.0f;
        case 4: return 3.0e38f;
        default: return std::uniform_real_distribution<float>(-scale, scale)(random);
    }
}

SkeletonData random_world_rig(std::mt19937_64& random, bool compiled) {
    SkeletonData s;
    const std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) {
        BoneData b;
        b.name = "b" + std::to_string(i);
        // A parent has a lower index than its child, so no cycle can arise. Besides bone 0, about
        // one bone in five becomes another root.
        if (i > 0 && random() % 5 != 0) b.parent = random() % i;
        // Only uncompiled rigs get parents past the last bone, since compilation has to succeed
        // for the others.
        if (!compiled && b.parent && random() % 8 == 0) b.parent = count + random() % 3;
        b.inherit = static_cast<InheritMode>(random() % 4);
        s.bones.push_back(std::move(b));
    }
    if (compiled) {
        EXPECT_TRUE(compile_skeleton(s).ok());
    } else {
        // The order has three entries more than there are bones, drawn from 0 to count + 1. It can
        // repeat bones, leave some out, put a child before its parent and name two indexes that do
        // not exist.
        for (std::size_t i = 0; i < count + 3; ++i) s.update_order.push_back(random() % (count + 2));
    }
    return s;
}

TEST(FastPathEquivalence, WorldPassGivesTheSingleBoneSteps) {
    std::mt19937_64 random(1802);
    for (int rig = 0; rig < 400; ++rig) {
        SCOPED_TRACE(testing::Message() << "rig " << rig);
        const SkeletonData s = random_world_rig(random, rig % 2 == 0);
        std::vector<BonePose> poses(s.bones.size());
        for (BonePose& p : poses) {
            p = BonePose{random_pose_value(random, 100), random_pose_value(random, 100),
                         random_pose_value(random, 720),  random_pose_value(random, 3),
                         random_pose_value(random, 3),    random_pose_value(random, 90),
                         random_pose_value(random, 90)};
        }
        std::vector<std::optional<BoneTarget>> targets;
        if (rig % 3 != 0) {
            targets.resize(random() % (s.bones.size() + 1));
            for (auto& target : targets) {
                if (random() % 2 == 0) continue;
                target = BoneTarget{random_pose_value(random, 100), random_pose_value(random, 100),
                                    random_pose_value(random, 720), static_cast<std::uint32_t>(random() % 4)};
            }
        }
        // What a constraint solver may have left in bones the order skips.
        std::vector<WorldTransform> before(s.bones.size());
        for (WorldTransform& w : before) {
            w = WorldTransform{random_pose_value(random, 2), random_pose_value(random, 2),
                               random_pose_value(random, 2), random_pose_value(random, 2),
                               random_pose_value(random, 9), random_pose_value(random, 9)};
        }
        SkeletonInstance pass(s);
        SkeletonInstance single(s);
        for (SkeletonInstance* instance : {&pass, &single}) {
            instance->pose.local_pose = poses;
            instance->pose.bone_targets = targets;
            instance->pose.world_transforms = before;
        }

        pass.update_world_transforms_with_dt(s, 0.0f);
        single.sync_layout(s);
        for (const std::size_t i : s.update_order) update_single_bone_world(s.bones, single.pose, i);

        ASSERT_EQ(pass.pose.world_transforms.size(), single.pose.world_transforms.size());
        for (std::size_t i = 0; i < pass.pose.world_transforms.size(); ++i) {
            const WorldTransform& a = pass.pose.world_transforms[i];
            const WorldTransform& b = single.pose.world_transforms[i];
            const float fa[] = {a.a, a.b, a.c, a.d, a.x, a.y};
            const float fb[] = {b.a, b.b, b.c, b.d, b.x, b.y};
            for (int k = 0; k < 6; ++k) {
                // The sign of a NaN is the hardware's pick among the operands,
                // which the compiler orders freely; it carries no result.
                if (std::isnan(fa[k]) && std::isnan(fb[k])) continue;
                ASSERT_EQ(bits(fa[k]), bits(fb[k])) << "bone " << i << " field " << k;
            }
        }
    }
}

// The formulas of the world pass written out plainly, every transcendental
// in its direct double form, as the pass is compared with them.
namespace plain {

using libm_reference::libm_atan2;
using libm_reference::libm_cos;
using libm_reference::libm_sin;

WorldTransform axes(float rotation, float shear_x, float shear_y, float scale_x, float scale_y) {
    const float angle_x = (rotation + shear_x) * 0.017453292f;
    const float angle_y = ((rotation + 90.0f) + shear_y) * 0.017453292f;
    return WorldTransform{libm_cos(angle_x) * scale_x, libm_cos(angle_y) * scale_y, libm_sin(angle_x) * scale_x,
                          libm_sin(angle_y) * scale_y, 0.0f, 0.0f};
}

WorldTransform bone(const WorldTransform* parent, const BonePose& p, InheritMode mode) {
    WorldTransform w = axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y);
    if (parent == nullptr) {
        w.x = p.x;
        w.y = p.y;
        return w;
    }
    const WorldTransform& m = *parent;
    const WorldTransform l = w;
    switch (mode) {
        case InheritMode::Normal:
            w.a = m.a * l.a + m.b * l.c;
            w.b = m.a * l.b + m.b * l.d;
            w.c = m.c * l.a + m.d * l.c;
            w.d = m.c * l.b + m.d * l.d;
            break;
        case InheritMode::OnlyTranslation:
            break;
        case InheritMode::NoRotation:
            w = axes(p.rotation, p.shear_x, p.shear_y, p.scale_x * std::sqrt(m.a * m.a + m.c * m.c),
                     p.scale_y * std::sqrt(m.b * m.b + m.d * m.d));
            break;
        case InheritMode::NoScale:
            w = axes(libm_atan2(m.c, m.a) * 57.29578f + p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y);
            break;
    }
    w.x = m.a * p.x + m.b * p.y + m.x;
    w.y = m.c * p.x + m.d * p.y + m.y;
    return w;
}

void target(WorldTransform& w, const BoneTarget& t) {
    if (t.mode & 1u) {
        w.x = t.x;
        w.y = t.y;
    }
    if (t.mode & 2u) {
        const float delta = (t.rotation - libm_atan2(w.c, w.a) * 57.29578f) * 0.017453292f;
        const float cs = libm_cos(delta);
        const float sn = libm_sin(delta);
        const WorldTransform o = w;
        w.a = cs * o.a - sn * o.c;
        w.b = cs * o.b - sn * o.d;
        w.c = sn * o.a + cs * o.c;
        w.d = sn * o.b + cs * o.d;
    }
}

}  // namespace plain

// Random rigs of every inherit mode whose scales are zero, negative, huge or
// non-finite and whose shears are large, with targets on some bones.
TEST(FastPathEquivalence, WorldPassGivesThePlainFormulas) {
    std::mt19937_64 random(1803);
    for (int rig = 0; rig < 2000; ++rig) {
        SCOPED_TRACE(testing::Message() << "rig " << rig);
        const SkeletonData s = random_world_rig(random, rig % 4 != 0);
        const auto scale = [&] {
            switch (random() % 6) {
                case 0: return 0.0f;
                case 1: return -random_pose_value(random, 3);
                case 2: return std::ldexp(random_pose_value(random, 1), static_cast<int>(random() % 120) - 60);
                default: return random_pose_value(random, 3);
            }
        };
        std::vector<BonePose> poses(s.bones.size());
        for (BonePose& p : poses) {
            p = BonePose{random_pose_value(random, 100), random_pose_value(random, 100),
                         random_pose_value(random, 720), scale(), scale(),
                         random_pose_value(random, 180), random_pose_value(random, 180)};
        }
        std::vector<std::optional<BoneTarget>> targets(random() % (s.bones.size() + 1));
        for (auto& t : targets) {
            if (random() % 3 != 0) continue;
            t = BoneTarget{random_pose_value(random, 100), random_pose_value(random, 100),
                           random_pose_value(random, 720), static_cast<std::uint32_t>(1 + random() % 3)};
        }
        SkeletonInstance instance(s);
        instance.pose.local_pose = poses;
        instance.pose.bone_targets = targets;
        std::vector<WorldTransform> expected = instance.pose.world_transforms;
        instance.update_world_transforms_with_dt(s, 0.0f);

        const std::size_t count = s.bones.size();
        for (const std::size_t i : s.update_order) {
            if (i >= count) continue;
            const auto& parent = s.bones[i].parent;
            const WorldTransform* m = parent && *parent < count ? &expected[*parent] : nullptr;
            WorldTransform w = plain::bone(m, poses[i], s.bones[i].inherit);
            if (i < targets.size() && targets[i]) plain::target(w, *targets[i]);
            expected[i] = w;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const WorldTransform& a = instance.pose.world_transforms[i];
            const WorldTransform& b = expected[i];
            const float fa[] = {a.a, a.b, a.c, a.d, a.x, a.y};
            const float fb[] = {b.a, b.b, b.c, b.d, b.x, b.y};
            for (int k = 0; k < 6; ++k) {
                if (std::isnan(fa[k]) && std::isnan(fb[k])) continue;
                ASSERT_EQ(bits(fa[k]), bits(fb[k])) << "bone " << i << " field " << k;
            }
        }
    }
}

}  // namespace
}  // namespace kelmo
