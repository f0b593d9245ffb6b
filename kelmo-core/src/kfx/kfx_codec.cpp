// BinReader's value readers: bytes, floats, varints, counts, string
// references, colours, curves, point lists, weights, keyframe columns and
// delta-coded lists.
#include "kfx/kfx_codec.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace kelmo::kfx {
namespace {

// Turns the raw bytes of a KFX body into typed values, with one cursor that only moves forward.
// Integers, counts and string references go through read_varu64, while floats are four fixed
// bytes. Readers of fixed-width data test the whole width once, through check_columns or
// remaining(), and then use f32_at_unchecked, which has no bounds check of its own. A failed read
// leaves the cursor wherever it stopped, so it cannot be retried.
constexpr std::string_view kEnded = "KFX 二进制流意外结束";
constexpr std::string_view kTruncated = "KFX 二进制流截断";

float f32_from(const std::uint8_t* p) {
    // Joining the bytes low to high makes the result independent of the host's byte order and of
    // alignment: 00 00 80 3F gives 0x3F800000, which is 1.0.
    std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[3]} << 24;
    return std::bit_cast<float>(bits);
}

// A copied string needs a heap block only past the short-string capacity.
std::uint64_t string_cost(const std::string& s) {
    return s.size() < sizeof(std::string) ? 0 : heap_cost(1, s.size());
}

}  // namespace

Status BinReader::charge(std::uint64_t bytes) {
    used_ += bytes;
    if (used_ > budget_) return fail(std::string(kBudgetExceeded));
    return success();
}

Read<std::span<const std::uint8_t>> BinReader::read_bytes(std::uint64_t n) {
    // Rules out wrap-around first, so the sum in the next test is exact. The returned span views
    // the body's own buffer and copies nothing.
    if (n > std::numeric_limits<std::uint64_t>::max() - position_) return fail("KFX 偏移溢出");
    if (position_ + n > data_.size()) return fail(std::string(kTruncated));
    std::span<const std::uint8_t> bytes = data_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(n));
    position_ += n;
    return bytes;
}

Failure BinReader::ended() { return fail(std::string(kEnded)); }

Read<float> BinReader::read_f32() {
    if (remaining() < 4) return fail(std::string(kTruncated));
    return f32_at_unchecked();
}

float BinReader::f32_at_unchecked() {
    const float v = f32_from(data_.data() + position_);
    position_ += 4;
    return v;
}

// Also entered with no bytes left, where the first pass reports the end. Each byte gives seven
// bits, lowest group first: AC 02 is 0x2C + (2 << 7) = 300.
Read<std::uint64_t> BinReader::read_varu64_long() {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (position_ >= data_.size()) return fail(std::string(kEnded));
        const std::uint8_t byte = data_[position_++];
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80u) == 0) return value;
    }
    // Nine bytes fill bits 0 to 62, so a tenth has only bit 63 left to give and may not ask for
    // another.
    if (position_ >= data_.size()) return fail(std::string(kEnded));
    const std::uint8_t last = data_[position_++];
    if (last & 0x80u) return fail("KFX 变长整数超长");
    return value | std::uint64_t{last} << 63;
}

Read<std::uint32_t> BinReader::read_varu32() {
    KELMO_KFX_TRY(v, read_varu64());
    if (v > std::numeric_limits<std::uint32_t>::max()) return fail("KFX u32 越界");
    return static_cast<std::uint32_t>(v);
}

Read<std::int64_t> BinReader::read_vari64() {
    KELMO_KFX_TRY(v, read_varu64());
    // Zigzag decoding: the low bit is the sign, so 0, 1, 2, 3 become 0, -1, 1, -2. For odd v the
    // subtraction yields all ones, and the XOR flips every bit.
    return static_cast<std::int64_t>((v >> 1) ^ (0 - (v & 1)));
}

Read<std::size_t> BinReader::read_len() {
    KELMO_KFX_TRY(v, read_varu64());
    if (v > kMaxListLength) return numbered("KFX 集合长度异常: ", v);
    return static_cast<std::size_t>(v);
}

Read<std::string> BinReader::read_str() {
    KELMO_KFX_TRY(v, read_varu64());
    if (v > std::numeric_limits<std::uint32_t>::max()) return fail("KFX u32 越界");
    if (v >= strings_.size()) return numbered("KFX 字符串索引越界: ", v);
    const std::string& s = strings_[static_cast<std::size_t>(v)];
    // Charged per reference, since a short body can name one long string many times.
    KELMO_KFX_CHECK(charge(string_cost(s)));
    return s;
}

Read<std::optional<std::string>> BinReader::read_opt_str() {
    KELMO_KFX_TRY(v, read_varu64());
    if (v > std::numeric_limits<std::uint32_t>::max()) return fail("KFX u32 越界");
    // 0 means no string and v means entry v - 1, so 1 is the first entry.
    if (v == 0) return std::optional<std::string>{};
    if (v - 1 >= strings_.size()) return numbered("KFX 可选字符串索引越界: ", v - 1);
    const std::string& s = strings_[static_cast<std::size_t>(v - 1)];
    KELMO_KFX_CHECK(charge(string_cost(s)));
    return std::optional<std::string>{s};
}

Read<std::optional<std::size_t>> BinReader::read_opt_usize() {
    KELMO_KFX_TRY(v, read_varu64());
    // Same shift by one: 0 is none, 1 is index 0. The reader is not told which list the index
    // points into, so it applies no range.
    if (v == 0) return std::optional<std::size_t>{};
    return std::optional<std::size_t>{static_cast<std::size_t>(v - 1)};
}

Read<std::vector<std::size_t>> BinReader::read_usize_vec() {
    return read_list<std::size_t>(1, [&]() -> Read<std::size_t> {
        KELMO_KFX_TRY(v, read_varu64());
        return static_cast<std::size_t>(v);
    });
}

Status BinReader::read_floats(std::initializer_list<float*> targets) {
    // Tested before the first write, so a short stream changes no target: 19 bytes left hold 19 /
    // 4 = 4 floats, and five targets fail.
    if (remaining() / 4 < targets.size()) return fail(std::string(kTruncated));
    for (float* t : targets) *t = f32_at_unchecked();
    return success();
}

Read<Color> BinReader::read_color() {
    Color c;
    KELMO_KFX_CHECK(read_color_into(c));
    return c;
}

Status BinReader::read_color_into(Color& c) {
    KELMO_KFX_TRY(tag, read_u8());
    // Tags 0 and 1 need no further bytes, tag 2 takes four and tag 3 sixteen. With tag 2, a byte
    // of 51 becomes 0.2.
    switch (tag) {
        case 0: c = Color{1.0f, 1.0f, 1.0f, 1.0f}; return success();
        case 1: c = Color{0.0f, 0.0f, 0.0f, 0.0f}; return success();
        case 2: {
            KELMO_KFX_TRY(b, read_bytes(4));
            c = Color{b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
            return success();
        }
        case 3: return read_floats({&c.r, &c.g, &c.b, &c.a});
        default: return numbered("KFX 无效颜色编码标记: ", tag);
    }
}

Read<Curve> BinReader::read_curve() {
    Curve c;
    KELMO_KFX_CHECK(read_curve_into(c));
    return c;
}

Status BinReader::read_curve_into(Curve& c) {
    KELMO_KFX_TRY(tag, read_u8());
    // Tags 0 to 3 are complete in one byte; only tag 4 is followed by four floats. Each case
    // assigns the whole curve, so nothing of an old value remains.
    switch (tag) {
        case 0: c = Curve{}; return success();
        case 1: c = Curve{CurveKind::Step}; return success();
        case 2: c = Curve{CurveKind::Bezier, 0.42f, 0.0f, 0.58f, 1.0f}; return success();
        case 3: c = Curve{CurveKind::Bezier, 0.16f, 1.0f, 0.3f, 1.0f}; return success();
        case 4: c = Curve{CurveKind::Bezier}; return read_floats({&c.cx1, &c.cy1, &c.cx2, &c.cy2});
        default: return numbered("KFX 无效曲线标记: ", tag);
    }
}

// Reading n entries of fixed-width columns entry by entry would fail at the
// first short float with the truncation message; checking the whole width
// first gives the same result and lets the list be sized once.
Status BinReader::check_columns(std::size_t n, std::uint64_t width, std::size_t element_size) {
    // Dividing rounds down to whole entries: 100 bytes at width 8 hold 12, so n = 13 fails. The
    // width covers only the fixed columns.
    if (remaining() / width < n) return fail(std::string(kTruncated));
    return charge(heap_cost(n, element_size));
}

template <class List>
Read<List> BinReader::read_vec2_list(List points) {
    KELMO_KFX_TRY(n, read_len());
    KELMO_KFX_CHECK(check_columns(n, 8, sizeof(Vec2)));
    points.resize(n);
    for (Vec2& p : points) p.x = f32_at_unchecked();
    for (Vec2& p : points) p.y = f32_at_unchecked();
    return points;
}

Read<std::vector<Vec2>> BinReader::read_vec2_vec() { return read_vec2_list(std::vector<Vec2>{}); }

Read<KeyList<Vec2>> BinReader::read_points() {
    return read_vec2_list(KeyList<Vec2>(KeyAllocator<Vec2>(key_arena_.get())));
}

Read<KeyList<std::uint32_t>> BinReader::read_indices() {
    return read_deltas(KeyAllocator<std::uint32_t>(key_arena_.get()), "KFX 三角形索引溢出", "KFX 三角形索引越界");
}

Read<VertexWeights> BinReader::read_weights() {
    // A vertex is at least its count; an influence a varint and three floats.
    return read_keys<WeightList>(1, [&]() {
        return read_keys<BoneWeight>(13, [&]() -> Read<BoneWeight> {
            BoneWeight w;
            KELMO_KFX_TRY(bone, read_varu64());
            if (remaining() < 12) return fail(std::string(kTruncated));
            w.bone_index = static_cast<std::size_t>(bone);
            w.weight = f32_at_unchecked();
            w.local_pos.x = f32_at_unchecked();
            w.local_pos.y = f32_at_unchecked();
            return w;
        });
    });
}

Read<KeyList<KeyframeF32>> BinReader::read_kf_f32_soa() {
    KELMO_KFX_TRY(n, read_len());
    // Width 8 is time plus value. Curves vary in length, so they come last and through the checked
    // reader.
    KELMO_KFX_CHECK(check_columns(n, 8, sizeof(KeyframeF32)));
    KeyList<KeyframeF32> keys(n, KeyAllocator<KeyframeF32>(key_arena_.get()));
    for (KeyframeF32& k : keys) k.time = f32_at_unchecked();
    for (KeyframeF32& k : keys) k.value = f32_at_unchecked();
    for (KeyframeF32& k : keys) KELMO_KFX_CHECK(read_curve_into(k.curve));
    return keys;
}

Read<KeyList<KeyframeVec2>> BinReader::read_kf_vec2_soa() {
    KELMO_KFX_TRY(n, read_len());
    KELMO_KFX_CHECK(check_columns(n, 12, sizeof(KeyframeVec2)));
    KeyList<KeyframeVec2> keys(n, KeyAllocator<KeyframeVec2>(key_arena_.get()));
    for (KeyframeVec2& k : keys) k.time = f32_at_unchecked();
    for (KeyframeVec2& k : keys) k.x = f32_at_unchecked();
    for (KeyframeVec2& k : keys) k.y = f32_at_unchecked();
    for (KeyframeVec2& k : keys) KELMO_KFX_CHECK(read_curve_into(k.curve));
    return keys;
}

Read<KeyList<KeyframeColor>> BinReader::read_kf_color_vec() {
    KELMO_KFX_TRY(n, read_len());
    // Only time is fixed-width here; colours and curves are tagged and check their own bytes.
    KELMO_KFX_CHECK(check_columns(n, 4, sizeof(KeyframeColor)));
    KeyList<KeyframeColor> keys(n, KeyAllocator<KeyframeColor>(key_arena_.get()));
    for (KeyframeColor& k : keys) k.time = f32_at_unchecked();
    for (KeyframeColor& k : keys) KELMO_KFX_CHECK(read_color_into(k.color));
    for (KeyframeColor& k : keys) KELMO_KFX_CHECK(read_curve_into(k.curve));
    return keys;
}

Read<std::vector<std::uint32_t>> BinReader::read_delta_u32(std::string_view overflow_message,
                                                           std::string_view range_message) {
    return read_deltas(std::allocator<std::uint32_t>{}, overflow_message, range_message);
}

template <class Allocator>
Read<std::vector<std::uint32_t, Allocator>> BinReader::read_deltas(const Allocator& allocator,
                                                                   std::string_view overflow_message,
                                                                   std::string_view range_message) {
    std::int64_t sum = 0;
    auto read_one = [&]() -> Read<std::uint32_t> {
        KELMO_KFX_TRY(d, read_vari64());
        if (__builtin_add_overflow(sum, d, &sum)) return fail(std::string(overflow_message));
        if (sum < 0 || sum > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return fail(std::string(range_message));
        return static_cast<std::uint32_t>(sum);
    };
    return read_list_with<std::uint32_t>(allocator, 1, read_one);  // a delta is at least one byte
}

Read<PropertyTargetKind> property_kind_from_u8(std::uint8_t byte) {
    if (byte > 12) return numbered("KFX 无效属性驱动目标标记: ", byte);
    return static_cast<PropertyTargetKind>(byte);
}

}  // namespace kelmo::kfx
