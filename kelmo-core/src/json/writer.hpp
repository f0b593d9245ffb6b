// A compact JSON writer: no spaces, no line breaks, values appended to one
// growing text. Commas are placed by the writer; numbers arrive already
// formatted, because each output format has its own number form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kelmo::json {

// Appends `text` as a JSON string: quotation mark and reverse solidus as
// backslash pairs, \b \t \n \f \r, other bytes below 0x20 as \u00xx with
// lower-case digits, everything else (U+007F and non-ASCII UTF-8 included)
// unchanged. The solidus is not escaped.
void append_string(std::string& out, std::string_view text);

// The decimal layout shared by every number form: `scientific` is a finite
// value as std::to_chars writes it in scientific form (the shortest digits
// of whatever width the format wants). The value is written in plain
// notation, with at least one digit after the point, when the exponent of its
// first digit lies in [plain_lowest, plain_highest]; otherwise as the digits
// with a point after the first, 'e', the exponent's sign ('+' only when
// `plus_sign`) and the exponent without leading zeros. Zero is "0.0" or
// "-0.0".
std::string decimal_layout(std::string_view scientific, int plain_lowest, int plain_highest, bool plus_sign);

class Writer {
public:
    explicit Writer(std::size_t capacity = 128) { out_.reserve(capacity); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // An object key; the next value belongs to it.
    void key(std::string_view name) {
        separate();
        append_string(out_, name);
        out_.push_back(':');
        need_comma_ = false;
    }

    void string(std::string_view text) {
        separate();
        append_string(out_, text);
        need_comma_ = true;
    }
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value) { literal(value ? "true" : "false"); }
    void null() { literal("null"); }
    // A number already written in its output form (or "null").
    void number(std::string_view formatted) { literal(formatted); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void separate() {
        if (need_comma_) out_.push_back(',');
    }
    void open(char bracket) {
        separate();
        out_.push_back(bracket);
        need_comma_ = false;
    }
    void close(char bracket) {
        out_.push_back(bracket);
        need_comma_ = true;
    }
    void literal(std::string_view text) {
        separate();
        out_.append(text);
        need_comma_ = true;
    }

    std::string out_;
    bool need_comma_ = false;
};

}  // namespace kelmo::json
