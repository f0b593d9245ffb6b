// kelmo_skeleton_meta_json: the summary read back and compared with the
// per-item functions, and its copy into caller buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::last_error;
using kelmo_test::load;
using kelmo_test::sample_text;

// A JSON value read back from the summary: just enough of a reader for the
// compact text the library writes.
struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;
// One node of the parsed tree, owning its children. The accessors double as checks: a wrong type
// makes std::get throw and a missing key makes at() throw, which gtest reports as a failure of the
// test.
struct Value {
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v;
    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
    double number() const { return std::get<double>(v); }
    const std::string& text() const { return std::get<std::string>(v); }
    const Array& array() const { return std::get<Array>(v); }
    const Value& operator[](const std::string& key) const { return std::get<Object>(v).at(key); }
};

// Recursive-descent reader over a single position i_. It skips no whitespace, and it is lenient
// about commas, which it steps over when present but does not demand. It keeps a reference to the
// text, so the string must outlive the parser; the returned values own their data and don't depend
// on it.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    Value parse() {
        Value value = read();
        // A complete value followed by more text is an error, so a summary with something appended
        // can't pass.
        if (i_ != s_.size()) throw std::runtime_error("trailing bytes");
        return value;
    }

private:
    char next() {
        if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
        return s_[i_++];
    }
    void expect(char c) {
        if (next() != c) throw std::runtime_error(std::string("expected ") + c);
    }
    std::string read_string() {
        expect('"');
        std::string out;
        for (char c = next(); c != '"'; c = next()) {
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            switch (const char e = next()) {
                case 'b': out.push_back('\b'); break;
                case 't': out.push_back('\t'); break;
                case 'n': out.push_back('\n'); break;
                case 'f': out.push_back('\f'); break;
                case 'r': out.push_back('\r'); break;
                case 'u': out.push_back(static_cast<char>(std::stoi(s_.substr(i_, 4), nullptr, 16))); i_ += 4; break;
                // Covers the escapes that stand for themselves: the quote, the backslash and the
                // slash.
                default: out.push_back(e);
            }
        }
        return out;
    }
    // Chooses the kind of value by its first character and leaves i_ just behind the value. Text
    // that is neither a string, an object, an array nor null is tried as a number, so true and
    // false end in "bad value".
    Value read() {
        const char c = s_.at(i_);
        if (c == '"') return Value{read_string()};
        if (c == '{') {
            ++i_;
            Object object;
            while (s_.at(i_) != '}') {
                std::string key = read_string();
                expect(':');
                // std::move is just a cast, so it doesn't matter whether read() runs before or
                // after it; the key is moved inside emplace. If a key appears twice, the first
                // value stays.
                object.emplace(std::move(key), read());
                if (s_.at(i_) == ',') ++i_;
            }
            ++i_;
            return Value{std::move(object)};
        }
        if (c == '[') {
            ++i_;
            Array array;
            while (s_.at(i_) != ']') {
                array.push_back(read());
                if (s_.at(i_) == ',') ++i_;
            }
            ++i_;
            return Value{std::move(array)};
        }
        if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
            return Value{nullptr};
        }
        char* end = nullptr;
        const double number = std::strtod(s_.c_str() + i_, &end);
        // strtod signals that it found no number by leaving end at the start. Without this check
        // i_ would stand still and the bad text would be taken as 0.
        if (end == s_.c_str() + i_) throw std::runtime_error("bad value");
        i_ = static_cast<std::size_t>(end - s_.c_str());
        return Value{number};
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// Asks for the length with no buffer, then fetches the text. The length leaves out the terminating
// zero, hence the extra byte.
std::string meta_of(const KelmoSkeleton* s) {
    const size_t length = kelmo_skeleton_meta_json(s, nullptr, 0);
    // The filler is not zero, so the check of text[length] below shows that the call itself wrote
    // the terminator.
    std::string text(length + 1, '\x7f');
    EXPECT_EQ(kelmo_skeleton_meta_json(s, text.data(), text.size()), length);
    EXPECT_EQ(text[length], '\0');
    text.resize(length);
    return text;
}

std::string name_of(const KelmoSkeleton* s, uint32_t kind, uint32_t index) {
    // Sizes the string with a first call that has no buffer, so long names are not cut; the extra
    // byte for the terminator is dropped again by pop_back.
    std::string name(kelmo_skeleton_name(s, kind, index, nullptr, 0) + 1, '\0');
    kelmo_skeleton_name(s, kind, index, name.data(), name.size());
    name.pop_back();
    return name;
}

// Owns a skeleton handle, so that it is freed even when an ASSERT leaves the test early. A null
// handle is allowed, and the free function is then not called.
struct Skeleton {
    std::unique_ptr<KelmoSkeleton, decltype(&kelmo_skeleton_free)> handle;
    explicit Skeleton(KelmoSkeleton* s) : handle(s, &kelmo_skeleton_free) {}
    KelmoSkeleton* get() const { return handle.get(); }
};

TEST(MetaApi, SampleSummaryAgreesWithThePerItemFunctions) {
    const Skeleton s(load(sample_text()));
    ASSERT_NE(s.get(), nullptr) << last_error();
    // The text is a temporary that lives until the end of this statement, long enough for the
    // parser, which only refers to it.
    const Value meta = Parser(meta_of(s.get())).parse();
    EXPECT_EQ(kelmo_last_error(), nullptr);

    const Array& bones = meta["bones"].array();
    ASSERT_EQ(bones.size(), kelmo_skeleton_bone_count(s.get()));
    ASSERT_FALSE(bones.empty());
    for (uint32_t i = 0; i < bones.size(); ++i) {
        EXPECT_EQ(bones[i]["name"].text(), name_of(s.get(), KELMO_NAME_BONE, i));
        // Kind 0 asks for a bone's parent and kind 1, used below, for the bone of a slot. A
        // negative result stands for no parent, which the summary writes as null.
        const int32_t parent = kelmo_skeleton_parent(s.get(), 0, i);
        if (parent < 0) {
            EXPECT_TRUE(bones[i]["parent"].is_null()) << i;
        } else {
            EXPECT_EQ(bones[i]["parent"].number(), parent) << i;
        }
        // The values are thrown away on purpose: reading them throws if a key is missing or is not
        // a number, and that is the whole check.
        for (const char* key : {"x", "y", "rotation", "shear_x"}) (void)bones[i]["setup"][key].number();
        (void)bones[i]["length"].number();
    }
    const Array& slots = meta["slots"].array();
    ASSERT_EQ(slots.size(), kelmo_skeleton_slot_count(s.get()));
    for (uint32_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i]["name"].text(), name_of(s.get(), KELMO_NAME_SLOT, i));
        EXPECT_EQ(slots[i]["bone_index"].number(), kelmo_skeleton_parent(s.get(), 1, i));
    }
    const Array& animations = meta["animations"].array();
    ASSERT_EQ(animations.size(), kelmo_skeleton_animation_count(s.get()));
    for (uint32_t i = 0; i < animations.size(); ++i) {
        EXPECT_EQ(animations[i]["name"].text(), name_of(s.get(), KELMO_NAME_ANIMATION, i));
        EXPECT_GE(animations[i]["duration"].number(), 0.0);
    }
    const Array& skins = meta["skins"].array();
    ASSERT_EQ(skins.size(), kelmo_skeleton_skin_count(s.get()));
    for (uint32_t i = 0; i < skins.size(); ++i) {
        EXPECT_EQ(skins[i]["name"].text(), name_of(s.get(), KELMO_NAME_SKIN, i));
    }
    const Array& textures = meta["textures"].array();
    ASSERT_EQ(textures.size(), kelmo_skeleton_texture_count(s.get()));
    for (uint32_t i = 0; i < textures.size(); ++i) {
        uint32_t id = 0, width = 0, height = 0;
        ASSERT_TRUE(kelmo_skeleton_texture_info(s.get(), i, &id, &width, &height, nullptr, 0));
        EXPECT_EQ(textures[i]["id"].number(), id);
        EXPECT_EQ(textures[i]["width"].number(), width);
        EXPECT_EQ(textures[i]["height"].number(), height);
        EXPECT_EQ(textures[i]["name"].text(), name_of(s.get(), KELMO_NAME_TEXTURE, i));
        EXPECT_EQ(textures[i]["path"].text(), name_of(s.get(), KELMO_NAME_TEXTURE_PATH, i));
    }

    // The update order holds every bone once, each after its parent.
    const Array& order = meta["update_order"].array();
    ASSERT_EQ(order.size(), bones.size());
    // position[b] is the place of bone b in the order, -1 until it is seen. Equal sizes, indices
    // in range and no bone seen twice together prove that none is missing.
    std::vector<int> position(bones.size(), -1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto bone = static_cast<std::size_t>(order[i].number());
        ASSERT_LT(bone, bones.size());
        EXPECT_EQ(position[bone], -1);
        position[bone] = static_cast<int>(i);
    }
    for (uint32_t b = 0; b < bones.size(); ++b) {
        const int32_t parent = kelmo_skeleton_parent(s.get(), 0, b);
        if (parent >= 0) {
            EXPECT_LT(position[static_cast<std::size_t>(parent)], position[b]) << b;
        }
    }
}

// A null skeleton returns 0 and must not touch the buffer, not even to write a terminator. The
// successful call afterwards must clear the message.
TEST(MetaApi, NullSkeletonFailsWithItsMessage) {
    char buffer[8] = "unset";
    EXPECT_EQ(kelmo_skeleton_meta_json(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(last_error(), "骨架指针为空");
    EXPECT_STREQ(buffer, "unset");

    const Skeleton s(kelmo_skeleton_create_demo());
    EXPECT_GT(kelmo_skeleton_meta_json(s.get(), nullptr, 0), 0u);
    EXPECT_EQ(kelmo_last_error(), nullptr);
}

// The return value is the full length whatever the capacity, so a caller can detect a cut text and
// size a second call. What is written is terminated and ends on a whole UTF-8 character.
TEST(MetaApi, BufferSizingAndCutsAtCharacterBoundaries) {
    const Skeleton s(kelmo_skeleton_create_demo());
    // A failure first, so that the call below shows it empties the last error.
    EXPECT_EQ(kelmo_skeleton_meta_json(nullptr, nullptr, 0), 0u);
    const size_t length = kelmo_skeleton_meta_json(s.get(), nullptr, 0);
    EXPECT_EQ(kelmo_last_error(), nullptr);
    const std::string whole = meta_of(s.get());
    ASSERT_EQ(whole.size(), length);
    const std::string head = "{\"name\":\"";  // 9 bytes, then the three-byte 青
    ASSERT_EQ(whole.compare(0, head.size(), head), 0);

    struct Case {
        size_t capacity;
        std::string written;
    };
    // The capacity includes the terminator: 10 holds the 9 bytes of head, and 13 is the first that
    // also holds the three bytes of 青. A capacity equal to the length loses the last byte, and one
    // more holds everything.
    const Case cases[] = {
        {1, ""},
        {10, head},
        {11, head},                  // the cut at byte 10 falls inside 青
        {12, head},                  // and at byte 11 too
        {13, head + "青"},
        {length, whole.substr(0, length - 1)},
        {length + 1, whole},
    };
    for (const Case& c : cases) {
        // One byte more than the function is told about. It must still be '#' afterwards, which
        // shows that a write stayed within the capacity.
        std::vector<char> buffer(c.capacity + 1, '#');
        EXPECT_EQ(kelmo_skeleton_meta_json(s.get(), buffer.data(), c.capacity), length) << c.capacity;
        EXPECT_EQ(std::string(buffer.data()), c.written) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], '#') << "wrote past the capacity " << c.capacity;
    }
    // A capacity of 0 writes nothing, even with a buffer.
    char untouched = '#';
    EXPECT_EQ(kelmo_skeleton_meta_json(s.get(), &untouched, 0), length);
    EXPECT_EQ(untouched, '#');
}

}  // namespace
