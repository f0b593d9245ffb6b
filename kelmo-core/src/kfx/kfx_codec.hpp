// The KFX body codec: BinReader, the one forward cursor over an inflated
// KFX body with its value readers, and the record readers built from them
// (sections, attachments, constraints, animations).
//
// Every reader returns its value or one message; the first failure ends the
// decode. Three guards keep hostile bodies from exhausting memory: a list
// reserves for its declared count only what the remaining bytes could hold
// at the smallest encoded size of one element, and at most a first chunk
// (it grows geometrically past that as elements are read); every
// materialised element, copied string byte and expanded deform offset is
// counted against a budget that scales with the body ("KFX 解码数据过大");
// and decode_kfx turns an allocation that fails anyway into that message.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "skeleton/model.hpp"

namespace kelmo::kfx {

// Largest count a list of the body may declare.
inline constexpr std::uint64_t kMaxListLength = 4'000'000;
// Bytes a decode may materialise before it gives up: a fixed allowance,
// which lets small bodies of any shape through, plus a multiple of the body
// size, never more than a ceiling. Real and generated skeletons materialise
// 2 to 7 bytes per body byte, the large ones less than 3.5 (measured by
// tests/kfx/kfx_hostile_test.cpp), so the multiple leaves a wide margin,
// while a file of a few kilobytes that inflates to a few megabytes cannot
// become hundreds of megabytes.
inline constexpr std::uint64_t kBudgetAllowance = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kBudgetPerBodyByte = 16;
inline constexpr std::uint64_t kBudgetCeiling = std::uint64_t{1} << 30;
inline constexpr std::uint64_t materialise_budget(std::uint64_t body_size) {
    return body_size >= (kBudgetCeiling - kBudgetAllowance) / kBudgetPerBodyByte
               ? kBudgetCeiling
               : kBudgetAllowance + kBudgetPerBodyByte * body_size;
}
// The most a list reserves before its first element is read.
inline constexpr std::uint64_t kFirstChunkBytes = std::uint64_t{1} << 20;

inline constexpr std::string_view kBudgetExceeded = "KFX 解码数据过大";
// What one heap block costs beyond its bytes, counted for every non-empty
// list and every string too long to live inside its own object.
inline constexpr std::uint64_t kBlockOverhead = 32;
inline constexpr std::uint64_t heap_cost(std::uint64_t count, std::uint64_t element_size) {
    return count == 0 ? 0 : count * element_size + kBlockOverhead;
}

// The fewest body bytes of the records read by more than one file: a tag
// and the smallest variant (an attachment: a path or bounding box of name,
// three counts or flags; a constraint: an IK of name, bone list, target,
// two f32 and flags), and an animation (name, duration, nine counts).
inline constexpr std::uint64_t kAttachmentMinBytes = 5;
inline constexpr std::uint64_t kConstraintMinBytes = 13;
inline constexpr std::uint64_t kAnimationMinBytes = 14;

// A value or the message of the first failure.
template <class T>
using Read = Result<T>;

class BinReader {
public:
    explicit BinReader(std::span<const std::uint8_t> data) : data_(data), budget_(materialise_budget(data.size())) {}

    std::uint64_t position() const { return position_; }
    // Bytes counted as materialised so far.
    std::uint64_t materialised() const { return used_; }
    std::uint64_t remaining() const { return data_.size() - position_; }
    bool at_end() const { return position_ == data_.size(); }

    // Installs the decoded string table; strings are copied from it per reference.
    void set_strings(std::vector<std::string> strings) { strings_ = std::move(strings); }

    // ---- value readers ---------------------------------------------------
    Read<std::span<const std::uint8_t>> read_bytes(std::uint64_t n);
    Read<std::uint8_t> read_u8() {
        if (position_ >= data_.size()) return ended();
        return data_[position_++];
    }
    // A byte that is true when not 0.
    Read<bool> read_bool() {
        Read<std::uint8_t> b = read_u8();
        if (!b) return std::move(b).take_failure();
        return *b != 0;
    }
    Read<float> read_f32();
    // Single-byte values, by far the most common, take the inline path.
    Read<std::uint64_t> read_varu64() {
        if (position_ < data_.size() && data_[position_] < 0x80) return std::uint64_t{data_[position_++]};
        return read_varu64_long();
    }
    Read<std::uint32_t> read_varu32();
    Read<std::int64_t> read_vari64();
    Read<std::size_t> read_len();
    Read<std::string> read_str();
    Read<std::optional<std::string>> read_opt_str();
    Read<std::optional<std::size_t>> read_opt_usize();
    Read<std::vector<std::size_t>> read_usize_vec();
    // Fills each target with one f32, in order.
    Status read_floats(std::initializer_list<float*> targets);
    Read<Color> read_color();
    Read<Curve> read_curve();
    // The same two readers, filling a value in place.
    Status read_color_into(Color& out);
    Status read_curve_into(Curve& out);
    Read<std::vector<Vec2>> read_vec2_vec();
    // The per-vertex lists of attachments (points, triangles, weights), in
    // the read's shared blocks like the keyframe lists.
    Read<KeyList<Vec2>> read_points();
    Read<KeyList<std::uint32_t>> read_indices();
    Read<VertexWeights> read_weights();
    Read<KeyList<KeyframeF32>> read_kf_f32_soa();
    Read<KeyList<KeyframeVec2>> read_kf_vec2_soa();
    Read<KeyList<KeyframeColor>> read_kf_color_vec();
    // A list of u32 stored as its first value and then differences.
    Read<std::vector<std::uint32_t>> read_delta_u32(std::string_view overflow_message,
                                                    std::string_view range_message);

    // ---- record readers --------------------------------------------------
    Read<Attachment> read_attachment();
    Read<Constraint> read_constraint();
    Read<Animation> read_animation();

    // ---- memory guards ---------------------------------------------------
    // Counts `bytes` as materialised; fails once the total passes the budget.
    Status charge(std::uint64_t bytes);
    // Reserves `list` for a declared count of `n` elements, each of which
    // takes at least `min_bytes` of the body: no more than the remaining
    // bytes could hold, and no more than the first chunk.
    template <class T, class Allocator>
    void reserve_for(std::vector<T, Allocator>& list, std::size_t n, std::uint64_t min_bytes) const {
        std::uint64_t cap = std::min<std::uint64_t>(n, remaining() / min_bytes);
        cap = std::min<std::uint64_t>(cap, kFirstChunkBytes / sizeof(T) + 1);
        list.reserve(static_cast<std::size_t>(cap));
    }
    // Reads a count and then that many elements of at least `min_bytes`
    // each, charging each element at its in-memory size. `read_one` either
    // fills a new element in place (Status(T&)) or returns one (Read<T>()).
    template <class T, class ReadOne>
    Read<std::vector<T>> read_list(std::uint64_t min_bytes, ReadOne&& read_one) {
        return read_list_with<T>(std::allocator<T>{}, min_bytes, read_one);
    }
    // A keyframe list (or another list of the read's shared blocks), stored
    // in the read's key arena.
    template <class T, class ReadOne>
    Read<KeyList<T>> read_keys(std::uint64_t min_bytes, ReadOne&& read_one) {
        return read_list_with<T>(KeyAllocator<T>(key_arena_.get()), min_bytes, read_one);
    }
    template <class T, class Allocator, class ReadOne>
    Read<std::vector<T, Allocator>> read_list_with(const Allocator& allocator, std::uint64_t min_bytes,
                                                   ReadOne& read_one) {
        Read<std::size_t> n = read_len();
        if (!n) return std::move(n).take_failure();
        std::vector<T, Allocator> list(allocator);
        if (Status s = charge(*n != 0 ? kBlockOverhead : 0); !s) return std::move(s).take_failure();
        reserve_for(list, *n, min_bytes);
        for (std::size_t i = 0; i < *n; ++i) {
            if (Status s = charge(sizeof(T)); !s) return std::move(s).take_failure();
            if constexpr (std::is_invocable_v<ReadOne&, T&>) {
                if (Status s = read_one(list.emplace_back()); !s) return std::move(s).take_failure();
            } else {
                Read<T> item = read_one();
                if (!item) return std::move(item).take_failure();
                list.push_back(std::move(item).value());
            }
        }
        return list;
    }

private:
    static Failure ended();
    Read<std::uint64_t> read_varu64_long();
    // Checks that `n` fixed-size entries of `width` bytes are there, then
    // charges `n` elements of `element_size` bytes: the column readers'
    // common first step.
    Status check_columns(std::size_t n, std::uint64_t width, std::size_t element_size);
    float f32_at_unchecked();
    template <class List>
    Read<List> read_vec2_list(List points);
    template <class Allocator>
    Read<std::vector<std::uint32_t, Allocator>> read_deltas(const Allocator& allocator,
                                                            std::string_view overflow_message,
                                                            std::string_view range_message);

    KeyArenaRef key_arena_;
    std::vector<std::string> strings_;
    std::span<const std::uint8_t> data_;
    std::uint64_t position_ = 0;
    std::uint64_t budget_;    // what this body may materialise
    std::uint64_t used_ = 0;  // materialised bytes so far
};

// The failure `message` followed by `n` in decimal.
inline Failure numbered(std::string_view message, std::uint64_t n) {
    std::string text(message);
    text += std::to_string(n);
    return fail(std::move(text));
}

// Byte to driven-property kind: 0 to 12, anything else fails.
Read<PropertyTargetKind> property_kind_from_u8(std::uint8_t byte);

// Decodes a whole KFX body into a skeleton that has not been compiled.
// `materialised`, when given, receives the bytes the decode counted against
// its budget (also when it fails).
Read<SkeletonData> decode_body(std::span<const std::uint8_t> body, std::uint64_t* materialised = nullptr);

}  // namespace kelmo::kfx

// Propagation inside the readers: bind the value of a Read or return its failure.
#define KELMO_KFX_TRY(name, expr)                                         \
    auto name##_read = (expr);                                            \
    if (!name##_read) return std::move(name##_read).take_failure();      \
    auto name = std::move(name##_read).value()
// Assign the value of a Read to `target` or return its failure.
#define KELMO_KFX_SET(target, expr)                                       \
    do {                                                                  \
        auto set_ = (expr);                                               \
        if (!set_) return std::move(set_).take_failure();                 \
        target = std::move(set_).value();                                 \
    } while (0)
#define KELMO_KFX_CHECK(expr)                                             \
    do {                                                                  \
        if (auto check_ = (expr); !check_) return std::move(check_).take_failure(); \
    } while (0)
