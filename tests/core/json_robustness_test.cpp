// Random and mutated texts read as records: every read ends in a value or
// one placed error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/frame.hpp"
#include "json/records.hpp"
#include "robustness.hpp"

namespace kelmo::json {
namespace {

// The enumerators stand in the same order as the spellings in EnumInfo below; change both
// together.
enum class Tone : std::uint8_t { Dark, Light, Mixed };

// One record that mixes strings, optionals, lists, a fixed array, an enum, a bool and integers of
// several widths, so a damaged text can go wrong in many kinds of field.
struct Patch {
    std::string name;
    std::optional<std::uint32_t> index;
    std::vector<Vec2> points;
    std::vector<Color> colors;
    std::array<float, 3> triple{};
    Tone tone = Tone::Dark;
    bool visible = true;
    std::int32_t offset = 0;
    std::uint8_t level = 0;
};

}  // namespace

template <>
struct EnumInfo<Tone> {
    static constexpr std::array<std::string_view, 3> spellings{"Dark", "Light", "Mixed"};
};
template <>
struct RecordInfo<Patch> {
    static constexpr std::string_view name = "Patch";
    // The order counts as well as the names: the second record of the first seed is a plain array,
    // matched by position. There "b" is name, null is index, {"Mixed": null} is tone and the last
    // 0 is level.
    static constexpr auto fields = std::make_tuple(
        required("name", &Patch::name), optional("index", &Patch::index), required("points", &Patch::points),
        defaulted("colors", &Patch::colors), defaulted("triple", &Patch::triple), defaulted("tone", &Patch::tone),
        defaulted("visible", &Patch::visible), defaulted("offset", &Patch::offset),
        defaulted("level", &Patch::level));
};

namespace {

// Checks no value after a successful read. ASSERT leaves only this function, so the caller has to
// look for a fatal failure itself.
void expect_value_or_placed_error(const std::string& text) {
    std::vector<Patch> patches;
    Error error;
    if (!read_text(text, patches, error)) {
        ASSERT_TRUE(error.placed()) << text;
        ASSERT_FALSE(error.message.empty()) << text;
    }
}

TEST(JsonRobustness, MutatedAndRandomTexts) {
    // 255 and 2147483647 are the largest values of level and offset, so one more digit overflows
    // them.
    const std::vector<std::string> seeds = {
        R"([{"name": "a", "index": 3, "points": [[0, 0], {"x": 1.5, "y": -2e3}], "colors": [[1, 0.5, 0, 1]],
            "triple": [1, 2, 3], "tone": "Light", "visible": false, "offset": -7, "level": 255, "extra": {"k": [null]}},
           ["b", null, [], [], [0, 0, 0], {"Mixed": null}, true, 2147483647, 0]])",
        R"([{"points": [], "name": "\u4e2d\ud83d\ude00\n", "tone": {"Dark": null}}])",
        "[]",
    };
    testing::Mutator m(2024);
    for (const auto& seed : seeds) expect_value_or_placed_error(seed);
    for (int i = 0; i < 100000; ++i) {
        // Every fifth text is random, 20000 in all; the other 80000 each start from an untouched
        // seed, so damage doesn't pile up.
        const std::string text = (i % 5 == 0) ? m.random_text() : m.mutate(seeds[m.below(seeds.size())]);
        expect_value_or_placed_error(text);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace kelmo::json
