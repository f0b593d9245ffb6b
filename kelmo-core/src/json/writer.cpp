/*
 * Formats JSON pieces as text: escaped strings, decimals in a chosen layout, and integers.
 * append_string writes straight into the caller's buffer and decimal_layout returns a new string,
 * so neither touches comma state. The two integer methods format on the stack and pass the
 * characters to literal(), which places a comma first when one is due.
 */
#include "json/writer.hpp"

#include <charconv>
#include <string>

namespace kelmo::json {

void append_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The unsigned cast matters here: with a signed char, UTF-8 bytes from 0x80 up would be
        // negative and fall into the escape branch.
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // Plain bytes go out as whole runs. For a"b this writes a, the switch writes the escape,
        // and the append after the loop writes b.
        out.append(text.substr(plain_from, i - plain_from));
        plain_from = i + 1;
        switch (byte) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xF]);
        }
    }
    out.append(text.substr(plain_from));
    out.push_back('"');
}

std::string decimal_layout(std::string_view scientific, int plain_lowest, int plain_highest, bool plus_sign) {
    std::string out;
    if (!scientific.empty() && scientific.front() == '-') {
        out.push_back('-');
        scientific.remove_prefix(1);
    }
    const std::size_t e_pos = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e_pos + 1);
    // from_chars takes a leading minus but not a plus, so the plus in 1.5e+03 is stepped over;
    // otherwise the exponent would stay 0.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    if (digits == "0") exponent = 0;

    if (exponent < plain_lowest || exponent > plain_highest) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        if (exponent < 0) {
            out.push_back('-');
        } else if (plus_sign) {
            out.push_back('+');
        }
        out.append(std::to_string(exponent < 0 ? -exponent : exponent));
    } else if (exponent < 0) {
        out.append("0.");
        // 1.5e-03 has digits 15 and exponent -3, so two zeros follow the point: 0.0015.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
    } else {
        const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
        // 1.5e+03 needs four integer digits and has two, giving 1500.0; 1.2345e+02 needs three and
        // splits into 123.45.
        if (digits.size() <= integer_digits) {
            out.append(digits);
            out.append(integer_digits - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, integer_digits);
            out.push_back('.');
            out.append(digits, integer_digits);
        }
    }
    return out;
}

void Writer::integer(std::int64_t value) {
    // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    literal(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void Writer::unsigned_integer(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    literal(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace kelmo::json
