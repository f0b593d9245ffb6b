// The boundary internals: last-error storage, copy_text and the guard.
#include "boundary.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kelmo_ffi.h"

namespace {

using namespace std::string_literals;

// Starts as a non-null text, so a thread body that did not run cannot pass for an empty slot.
// Callers may only compare the result with null, because a message would be freed when its thread
// ends.
const char* last_error_on_new_thread() {
    const char* seen = "not run";
    std::thread([&] { seen = kelmo_last_error(); }).join();
    return seen;
}

// Tests run one after another on the same thread and share its slot, so it is cleared before and
// after each one; otherwise a message would leak into the next test.
class LastError : public ::testing::Test {
protected:
    void SetUp() override { kelmo_ffi::clear_last_error(); }
    void TearDown() override { kelmo_ffi::clear_last_error(); }
};

TEST_F(LastError, EmptyOnAFreshThread) { EXPECT_EQ(last_error_on_new_thread(), nullptr); }

// The message is handed out as a C string, where an inner NUL would hide the rest, so each NUL is
// replaced by one space and the length stays the same.
TEST_F(LastError, StoresACopyWithNulBytesTurnedIntoSpaces) {
    struct Case {
        std::string message;
        std::string stored;
    };
    // The s suffix keeps inner and trailing NULs in the strings; a plain literal would end at the
    // first one. The empty message is still a message: it reads back as "" and not as null.
    const std::vector<Case> cases = {
        {"abc", "abc"},
        {"", ""},
        {"a\0b"s, "a b"},
        {"\0\0"s, "  "},
        {"找不到：x\0y"s, "找不到：x y"},
        {"end\0"s, "end "},
    };
    for (const Case& c : cases) {
        std::string source = c.message;
        kelmo_ffi::set_last_error(source);
        source.assign(source.size(), '#');  // the slot holds its own copy
        const char* text = kelmo_last_error();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.stored);
        // strlen stops at the first NUL, so equal lengths prove that none is left inside: "end\0"
        // has 4 bytes and reads back as 4.
        EXPECT_EQ(std::strlen(text), c.message.size());
    }
}

TEST_F(LastError, SetReplacesAndClearEmpties) {
    kelmo_ffi::set_last_error("first");
    kelmo_ffi::set_last_error("second");
    EXPECT_STREQ(kelmo_last_error(), "second");
    kelmo_ffi::clear_last_error();
    EXPECT_EQ(kelmo_last_error(), nullptr);
}

TEST_F(LastError, ReadingDoesNotClear) {
    kelmo_ffi::set_last_error("kept");
    const char* first = kelmo_last_error();
    // This compares addresses, not text: reading twice must return the same stored string, also
    // through the internal accessor below.
    EXPECT_EQ(kelmo_last_error(), first);
    EXPECT_EQ(kelmo_ffi::last_error(), first);
    EXPECT_STREQ(first, "kept");
}

TEST_F(LastError, IsPerThread) {
    // Set before the new thread starts, so that the null seen there means separate slots and not
    // just an empty one.
    kelmo_ffi::set_last_error("main");
    EXPECT_EQ(last_error_on_new_thread(), nullptr);

    std::string other;
    std::thread([&] {
        kelmo_ffi::set_last_error("other");
        // Copied into a string while the thread still runs, because the pointer is no use after it
        // ends.
        other = kelmo_last_error();
    }).join();  // the other thread's text is freed as it ends
    EXPECT_EQ(other, "other");
    EXPECT_STREQ(kelmo_last_error(), "main");
}

TEST(CopyText, CutsAtCapacityAndCharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t capacity;
        std::string written;
    };
    const std::string one = "\xE4\xB8\x80";        // U+4E00, three bytes
    const std::string grin = "\xF0\x9F\x98\x80";   // U+1F600, four bytes
    // Capacity includes the NUL. "a" plus the three-byte character needs 5: capacities 3 and 4
    // leave room for one or two of its bytes, so only "a" is written. Two such characters in 6
    // leave 5 bytes, enough for just one.
    const std::vector<Case> cases = {
        {"abcdefg", 4, "abc"},
        {"abcdefg", 1, ""},
        {"abcdefg", 7, "abcdef"},
        {"abcdefg", 8, "abcdefg"},
        {"abcdefg", 100, "abcdefg"},
        {"", 1, ""},
        {"", 5, ""},
        {"a" + one, 2, "a"},
        {"a" + one, 3, "a"},
        {"a" + one, 4, "a"},
        {"a" + one, 5, "a" + one},
        {"\xC3\xA9", 2, ""},
        {grin + "b", 4, ""},
        {grin + "b", 5, grin},
        {grin + "b", 6, grin + "b"},
        {one + one, 6, one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " into " + std::to_string(c.capacity));
        // The four extra bytes lie past the capacity passed in, so an overrun changes them instead
        // of leaving the vector.
        std::vector<char> buffer(c.capacity + 4, '\x7F');
        // The result is the number of bytes written without the NUL, unlike kelmo_skeleton_name,
        // which reports the full length even for a cut copy.
        const std::size_t copied = kelmo_ffi::copy_text(c.text, buffer.data(), c.capacity);
        EXPECT_EQ(copied, c.written.size());
        EXPECT_EQ(std::string(buffer.data(), copied), c.written);
        EXPECT_EQ(buffer[copied], '\0');
        // Checks the unused bytes inside the capacity as well: the copy must not pad behind its
        // NUL.
        for (std::size_t i = copied + 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x7F') << "byte " << i;
    }
}

TEST(CopyText, WritesNothingWithoutABuffer) {
    EXPECT_EQ(kelmo_ffi::copy_text("abc", nullptr, 0), 0u);
    EXPECT_EQ(kelmo_ffi::copy_text("abc", nullptr, 16), 0u);
    char byte = '\x7F';
    // With capacity 0 not even the NUL may be written, although the pointer is valid.
    EXPECT_EQ(kelmo_ffi::copy_text("abc", &byte, 0), 0u);
    EXPECT_EQ(byte, '\x7F');
}

TEST(Guard, PassesTheResultThrough) {
    // Static, so the lambda can return its address without a capture.
    static int target = 0;
    // In each case the failure value differs from the result, so a guard that returned the wrong
    // one would be noticed.
    EXPECT_EQ(kelmo_ffi::guard(nullptr, [] { return &target; }), &target);
    EXPECT_EQ(kelmo_ffi::guard(-1, [] { return std::int32_t{7}; }), 7);
    EXPECT_TRUE(kelmo_ffi::guard(false, [] { return true; }));
}

TEST(Guard, TurnsAnExceptionIntoTheFailureValue) {
    EXPECT_EQ(kelmo_ffi::guard(nullptr, []() -> int* { throw std::runtime_error("broken"); }), nullptr);
    EXPECT_EQ(kelmo_ffi::guard(-1, []() -> std::int32_t { throw std::runtime_error("broken"); }), -1);
    EXPECT_EQ(kelmo_ffi::guard(0, []() -> std::size_t { throw std::out_of_range("broken"); }), 0u);
    // An int is not a std::exception, so the guard has to catch every type and not just the
    // standard ones.
    EXPECT_FALSE(kelmo_ffi::guard(false, []() -> bool { throw 42; }));
    bool ran = false;
    // The form for callables without a result takes no failure value. The flag shows that the body
    // ran up to the throw.
    kelmo_ffi::guard([&] {
        ran = true;
        throw std::logic_error("broken");
    });
    EXPECT_TRUE(ran);
}

TEST_F(LastError, PlainGuardLeavesTheLastErrorAlone) {
    kelmo_ffi::set_last_error("before");
    // The plain guard swallows the exception without a message, so an older message survives the
    // failure.
    EXPECT_EQ(kelmo_ffi::guard(0, []() -> int { throw std::runtime_error("broken"); }), 0);
    EXPECT_STREQ(kelmo_last_error(), "before");
}

TEST_F(LastError, ReportingGuardStoresTheInternalErrorMessage) {
    EXPECT_EQ(kelmo_ffi::guard_reporting(nullptr, []() -> int* { throw std::runtime_error("broken"); }), nullptr);
    // The stored text is fixed; the exception's own "broken" does not reach the caller.
    EXPECT_STREQ(kelmo_last_error(), "内部错误");

    // Without this the message of the failure above would still be there, and the null below could
    // not show that success stores nothing.
    kelmo_ffi::clear_last_error();
    EXPECT_EQ(kelmo_ffi::guard_reporting(-1, [] { return std::int32_t{3}; }), 3);
    EXPECT_EQ(kelmo_last_error(), nullptr);
}

TEST(GuardDeathTest, OutOfMemoryEndsTheProcess) {
    // This style runs the test binary again for each death test instead of going on in a plain
    // fork, which matters because other tests here start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // bad_alloc is the exception to the rule above: no form of the guard turns it into a failure
    // value. The empty pattern accepts any output.
    EXPECT_DEATH(kelmo_ffi::guard(0, []() -> int { throw std::bad_alloc(); }), "");
    EXPECT_DEATH(kelmo_ffi::guard_reporting(0, []() -> int { throw std::bad_alloc(); }), "");
    EXPECT_DEATH(kelmo_ffi::guard([] { throw std::bad_alloc(); }), "");
}

}  // namespace
