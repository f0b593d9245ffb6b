// Throughput of the JSON reader on a large text of records, lists, numbers
// and strings.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "json/frame.hpp"
#include "json/records.hpp"

namespace kelmo::json {
namespace {

// Times the reading of one generated text of about 8 MiB into a vector of records. A table of
// member pointers ties the record type to its JSON keys, and the generator writes those same keys,
// so a key renamed in one place must be renamed in the other. The text is made once, before the
// timed loop.
struct Item {
    std::string name;
    std::optional<std::uint64_t> parent;
    float length = 0.0f;
    std::vector<Vec2> points;
    std::vector<std::uint32_t> indices;
    Color color;
    bool visible = true;
};

}  // namespace

// Placed outside the unnamed namespace because a specialization must be declared in a namespace
// that encloses its template.
template <>
struct RecordInfo<Item> {
    static constexpr std::string_view name = "Item";
    static constexpr auto fields = std::make_tuple(
        required("name", &Item::name), optional("parent", &Item::parent), required("length", &Item::length),
        defaulted("points", &Item::points), defaulted("indices", &Item::indices), required("color", &Item::color),
        defaulted("visible", &Item::visible));
};

namespace {

std::string generate(std::size_t target_bytes) {
    std::string text = "[";
    for (std::size_t i = 0; text.size() < target_bytes; ++i) {
        if (i) text += ",\n";
        // The doubled backslash leaves a JSON escape in each name, so the reader has to decode it.
        text += "{\"name\": \"item_" + std::to_string(i) + "\\n\", \"parent\": ";
        text += i ? std::to_string(i - 1) : "null";
        text += ", \"length\": " + std::to_string(10.0 + static_cast<double>(i % 97) * 0.125);
        text += ", \"points\": [";
        for (int p = 0; p < 8; ++p) {
            if (p) text += ", ";
            text += "{\"x\": " + std::to_string(p * 1.5 - 3.25) + ", \"y\": " + std::to_string(i % 13) + "}";
        }
        text += "], \"indices\": [0, 1, 2, 2, 3, 0], \"color\": [1, 0.5, 0.25, 1], \"visible\": true";
        // No entry in the field list takes "note", so the reader has to get past a nested value it
        // does not store.
        text += ", \"note\": {\"skipped\": [1, 2, {\"deep\": \"text\"}]}}";
    }
    text += "]";
    return text;
}

void BM_ReadRecords(benchmark::State& state) {
    const std::string text = generate(8u << 20);
    for (auto _ : state) {
        // Declared inside the loop, so allocating and freeing the records count toward the time.
        std::vector<Item> items;
        Error error;
        if (!read_text(text, items, error)) state.SkipWithError(error.text().c_str());
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelmo::json
