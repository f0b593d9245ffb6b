// Deterministic random and mutated texts for robustness tests: any bytes must
// give a value or one error, never a crash, a hang or an out-of-bounds read
// (the sanitizer build checks the last two).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelmo::testing {

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    std::uint64_t next() {
        // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

    // One to four edits of a valid text: flips, structural bytes, deletions,
    // duplications, truncation.
    std::string mutate(const std::string& seed) {
        std::string s = seed;
        const std::size_t edits = 1 + below(4);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = below(s.size() + 1);
            switch (below(7)) {
                case 0:
                    if (!s.empty() && at < s.size()) s[at] = static_cast<char>(next());
                    break;
                case 1: s.insert(at, 1, kStructural[below(sizeof kStructural - 1)]); break;
                case 2:
                    if (at < s.size()) s.erase(at, 1 + below(8));
                    break;
                case 3: {
                    const std::size_t from = below(s.size());
                    const std::size_t len = below(32);
                    s.insert(at, s.substr(from, len));
                    break;
                }
                case 4: s.resize(at); break;
                case 5: s.insert(at, kTokens[below(kTokenCount)]); break;
                default:
                    if (at < s.size() && s[at] >= '0' && s[at] <= '9') s[at] = static_cast<char>('0' + below(10));
                    break;
            }
        }
        return s;
    }

    // A short text of random JSON-ish tokens.
    std::string random_text() {
        std::string s;
        const std::size_t n = below(24);
        for (std::size_t i = 0; i < n; ++i) {
            if (below(3) == 0) {
                s.push_back(kStructural[below(sizeof kStructural - 1)]);
            } else {
                s += kTokens[below(kTokenCount)];
            }
        }
        return s;
    }

private:
    static constexpr char kStructural[] = "[]{},:\"\\ \n-.e0123456789tfnu";
    static constexpr const char* kTokens[] = {
        "null", "true", "false", "0", "-1", "1e400", "1.5", "-0", "18446744073709551616", "\"x\"",
        "\"\\ud800\"", "\"\\u0041\"", "[", "]", "{", "}", ",", ":", "\"name\"", "\"Mesh\"", "{\"Region\":", "[[[[",
        "\xE4\xB8\xAD", "\xFF", "\x00",
    };
    static constexpr std::size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];
    std::uint64_t state_;
};

}  // namespace kelmo::testing
