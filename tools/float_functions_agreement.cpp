// kelmo_float_agreement: how often the engine's own single-precision
// functions give the same float as the double-precision functions of this
// platform's C library rounded once to float, which they replace. Not a
// test: the runs take seconds to minutes on all cores.
//
//   kelmo_float_agreement FUNCTION all             every float (2^32 inputs)
//   kelmo_float_agreement FUNCTION random N SEED   N random inputs of each kind
//   kelmo_float_agreement FUNCTION file PATH       the floats of a file, as
//                                                  their 32-bit patterns
//                                                  (for atan2: y, x pairs)
// FUNCTION is sincos (sine and cosine), atan2, acos, exp or fold (the angle
// folds fold_degrees and fold_radians, against their form that always takes
// the library's remainder). Prints the inputs compared, the differing ones
// (up to 20 shown), for the sine and cosine how many the accurate path alone
// gets differently, and for both of them whether the pair form gives what
// the single one gives.
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/math.hpp"
#include "libm_reference.hpp"

namespace {

using kelmo::SinCos;

bool same(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

struct Tally {
    std::atomic<std::uint64_t> inputs{0};
    std::atomic<std::uint64_t> differing{0};
    std::atomic<std::uint64_t> accurate_differing{0};
    std::atomic<std::uint64_t> pair_differing{0};
    std::mutex print;
    int shown = 0;
    void report(const char* what, float x, float y, float got, float expected) {
        std::lock_guard<std::mutex> lock(print);
        if (shown++ < 20) {
            std::printf("  differs: %s(%a%s%a) = %a, C library %a\n", what, static_cast<double>(x), y == y ? ", " : "",
                        y == y ? static_cast<double>(y) : 0.0, static_cast<double>(got), static_cast<double>(expected));
        }
    }
};

using namespace kelmo::libm_reference;

// The angle folds as they were, the remainder always from the library.
float fmod_fold(float r, float turn, float half) {
    r = std::fmod(r, turn);
    if (r > half) {
        r = r - turn;
    } else if (r < -half) {
        r = r + turn;
    }
    return r;
}

void check_one(const std::string& function, float x, Tally& tally) {
    const float nan = NAN;
    if (function == "fold") {
        const float degrees = kelmo::fold_degrees(x);
        const float radians = kelmo::fold_radians(x);
        const float want_degrees = fmod_fold(x, 360.0f, 180.0f);
        const float want_radians = fmod_fold(x, kelmo::kTwoPi, kelmo::kPi);
        tally.inputs += 1;
        if (!same(degrees, want_degrees)) tally.report("fold_degrees", x, nan, degrees, want_degrees);
        if (!same(radians, want_radians)) tally.report("fold_radians", x, nan, radians, want_radians);
        if (!same(degrees, want_degrees) || !same(radians, want_radians)) tally.differing += 1;
    } else if (function == "sincos") {
        const SinCos got = kelmo::sincos_f32(x);
        const SinCos accurate = kelmo::sincos_f32_accurate(x);
        // The pair form, with x in either lane beside a partner of its own.
        const float partner = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) * 2654435761u);
        const kelmo::SinCosPair pair = kelmo::sincos2_f32(x, partner);
        const kelmo::SinCosPair swapped = kelmo::sincos2_f32(partner, x);
        const float s = libm_sin(x);
        const float c = libm_cos(x);
        tally.inputs += 1;
        if (!same(got.sin, s)) tally.report("sin", x, nan, got.sin, s);
        if (!same(got.cos, c)) tally.report("cos", x, nan, got.cos, c);
        if (!same(got.sin, s) || !same(got.cos, c)) tally.differing += 1;
        if (!same(accurate.sin, s) || !same(accurate.cos, c)) tally.accurate_differing += 1;
        const SinCos ps = kelmo::sincos_f32(partner);
        if (!same(pair.first.sin, got.sin) || !same(pair.first.cos, got.cos) || !same(swapped.second.sin, got.sin) ||
            !same(swapped.second.cos, got.cos) || !same(pair.second.sin, ps.sin) || !same(pair.second.cos, ps.cos)) {
            tally.pair_differing += 1;
            tally.report("sincos2", x, partner, pair.first.sin, got.sin);
        }
    } else {
        const bool acos = function == "acos";
        const float got = acos ? kelmo::acos_f32(x) : kelmo::exp_f32(x);
        const float expected = acos ? libm_acos(x) : libm_exp(x);
        tally.inputs += 1;
        if (!same(got, expected)) {
            tally.differing += 1;
            tally.report(function.c_str(), x, nan, got, expected);
        }
    }
}

void check_pair(float y, float x, Tally& tally) {
    const float got = kelmo::atan2_f32(y, x);
    const float expected = libm_atan2(y, x);
    tally.inputs += 1;
    if (!same(got, expected)) {
        tally.differing += 1;
        tally.report("atan2", y, x, got, expected);
    }
    // The pair form, with (y, x) in either lane beside a partner of its own.
    const float partner_y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) * 2654435761u);
    const float partner_x = std::bit_cast<float>(std::bit_cast<std::uint32_t>(y) * 2246822519u);
    const kelmo::Atan2Pair pair = kelmo::atan2x2_f32(y, x, partner_y, partner_x);
    const kelmo::Atan2Pair swapped = kelmo::atan2x2_f32(partner_y, partner_x, y, x);
    const float partner = kelmo::atan2_f32(partner_y, partner_x);
    if (!same(pair.first, got) || !same(swapped.second, got) || !same(pair.second, partner) ||
        !same(swapped.first, partner)) {
        tally.pair_differing += 1;
        tally.report("atan2x2", y, x, pair.first, got);
    }
}

// Random inputs of four kinds: any bit pattern; the plain range of angles in
// radians (|x| < 16 pi); angles in degrees turned to radians as the engine
// does; and values near multiples of pi/2 (the zeros of sine and cosine),
// where single-precision arguments are hardest.
float random_input(std::mt19937_64& random, int kind) {
    std::uniform_real_distribution<float> plain(-50.0f, 50.0f);
    std::uniform_real_distribution<float> degrees(-3600.0f, 3600.0f);
    switch (kind) {
        case 0: return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        case 1: return plain(random);
        case 2: return degrees(random) * kelmo::kDegToRad;
        default: {
            const float base = static_cast<float>(static_cast<double>(random() % 2000) * 1.5707963267948966);
            const auto step = static_cast<std::int32_t>(random() % 64) - 32;
            return std::bit_cast<float>(std::bit_cast<std::int32_t>(base) + step);
        }
    }
}

float random_unit(std::mt19937_64& random, const std::string& function, int kind) {
    if (kind == 0) return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (function == "acos") return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    return std::uniform_real_distribution<float>(-104.0f, 89.0f)(random);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s sincos|atan2|acos|exp|fold all | random N SEED | file PATH\n", argv[0]);
        return 2;
    }
    const std::string function = argv[1];
    if (function != "sincos" && function != "atan2" && function != "acos" && function != "exp" && function != "fold") {
        std::fprintf(stderr, "unknown function %s\n", function.c_str());
        return 2;
    }
    const std::string mode = argv[2];
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    Tally tally;
    std::vector<std::thread> workers;
    if (mode == "all") {
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (std::uint64_t b = t; b < (std::uint64_t{1} << 32); b += threads) {
                    check_one(function, std::bit_cast<float>(static_cast<std::uint32_t>(b)), tally);
                }
            });
        }
    } else if (mode == "random" && argc == 5) {
        const std::uint64_t count = std::strtoull(argv[3], nullptr, 10);
        const std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                std::mt19937_64 random(seed * 1000 + t);
                for (std::uint64_t i = t; i < count; i += threads) {
                    const int kind = static_cast<int>(i % 4);
                    if (function == "atan2") {
                        float y = random_input(random, kind);
                        float x = random_input(random, (kind + 1) % 4);
                        check_pair(y, x, tally);
                        check_pair(x, y, tally);
                    } else if (function == "sincos" || function == "fold") {
                        check_one(function, random_input(random, kind), tally);
                    } else {
                        check_one(function, random_unit(random, function, kind % 2), tally);
                    }
                }
            });
        }
    } else if (mode == "file" && argc == 4) {
        std::FILE* file = std::fopen(argv[3], "rb");
        if (!file) return 2;
        std::vector<std::uint32_t> values;
        std::uint32_t value = 0;
        while (std::fread(&value, sizeof value, 1, file) == 1) values.push_back(value);
        std::fclose(file);
        if (function == "atan2") {
            for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
                check_pair(std::bit_cast<float>(values[i]), std::bit_cast<float>(values[i + 1]), tally);
            }
        } else {
            for (std::uint32_t v : values) check_one(function, std::bit_cast<float>(v), tally);
        }
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    for (auto& w : workers) w.join();
    std::printf("%s %s: %" PRIu64 " inputs, %" PRIu64 " differing", function.c_str(), mode.c_str(),
                tally.inputs.load(), tally.differing.load());
    if (function == "sincos") {
        std::printf(" (the accurate path alone: %" PRIu64 "; the pair form differing from the single: %" PRIu64 ")",
                    tally.accurate_differing.load(), tally.pair_differing.load());
    }
    if (function == "atan2") {
        std::printf(" (the pair form differing from the single: %" PRIu64 ")", tally.pair_differing.load());
    }
    std::printf("\n");
    return tally.differing.load() == 0 && tally.pair_differing.load() == 0 ? 0 : 1;
}
