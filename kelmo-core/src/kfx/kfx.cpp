// The KFX container: header checks, checksum, inflate, then the body decode
// and the compile step.
#include "kfx/kfx.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>

#include "kfx/kfx_codec.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo::kfx {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const std::uint8_t* p = bytes.data() + offset;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// zlib's stream state, ended on every path.
struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

Failure status(std::string_view name) { return fail(std::string(name)); }

// zlib reports a bad trailer and invalid data both as data errors; its
// message tells them apart.
Failure data_error(const z_stream& z) {
    if (z.msg != nullptr && std::strcmp(z.msg, "incorrect data check") == 0) return status("Adler32Mismatch");
    return status("Failed");
}

}  // namespace

std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes, std::uint32_t hash) {
    for (std::uint8_t b : bytes) hash = (hash ^ b) * kFnvPrime;
    return hash;
}

Result<InflatedBody> inflate_zlib(std::span<const std::uint8_t> compressed, std::size_t limit) {
    Inflater inf;
    const int init = inflateInit(&inf.z);
    if (init == Z_MEM_ERROR) throw std::bad_alloc();
    if (init != Z_OK) return status("Failed");
    inf.open = true;

    // The output starts at a guess of four times the input and doubles,
    // never past the limit; realloc moves large blocks without copying.
    InflatedBody out;
    std::size_t capacity = 0;
    const auto grow = [&](std::size_t to) {
        void* bigger = std::realloc(out.data_.get(), to);
        if (bigger == nullptr) throw std::bad_alloc();
        out.data_.release();
        out.data_.reset(static_cast<std::uint8_t*>(bigger));
        capacity = to;
    };
    grow(std::min(limit, std::max<std::size_t>(compressed.size() < limit / 4 ? compressed.size() * 4 : limit, 4096)));

    std::size_t consumed = 0;
    std::uint8_t probe = 0;
    for (;;) {
        // Full at the limit, the stream gets one byte of room more: using it
        // means the stream is too long.
        if (out.size_ == capacity && capacity < limit) grow(capacity <= limit / 2 ? capacity * 2 : limit);
        const bool probing = out.size_ == capacity;
        inf.z.next_in = const_cast<Bytef*>(compressed.data() + consumed);
        inf.z.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size() - consumed, 1u << 30));
        inf.z.next_out = probing ? &probe : out.data_.get() + out.size_;
        inf.z.avail_out = probing ? 1u : static_cast<uInt>(std::min<std::size_t>(capacity - out.size_, 1u << 30));
        const uInt room = inf.z.avail_out;
        const int rc = inflate(&inf.z, Z_NO_FLUSH);
        consumed = static_cast<std::size_t>(inf.z.next_in - compressed.data());
        if (probing && inf.z.avail_out == 0) return status("HasMoreOutput");
        if (!probing) out.size_ += room - inf.z.avail_out;
        switch (rc) {
            case Z_STREAM_END: return out;
            case Z_NEED_DICT: return status("Failed");
            case Z_DATA_ERROR: return data_error(inf.z);
            case Z_MEM_ERROR: throw std::bad_alloc();
            case Z_OK:
            case Z_BUF_ERROR:
                // Progress stops only when the input ran out with output room left.
                if (consumed == compressed.size() && inf.z.avail_out != 0)
                    return status("FailedCannotMakeProgress");
                break;
            default: return status("Failed");
        }
    }
}

namespace {

Result<SkeletonData> decode_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return fail("KFX 文件头长度不足");
    if (u32_at(bytes, 0) != kMagic) return fail("无效的 KFX 文件头");
    const std::uint64_t extra = u32_at(bytes, 4);
    const std::uint32_t checksum = u32_at(bytes, 8);
    const std::uint64_t body = u32_at(bytes, 16);
    if (bytes.size() < kHeaderSize + extra + body) return fail("KFX 文件数据截断");
    const std::span<const std::uint8_t> covered = bytes.subspan(kHeaderSize, static_cast<std::size_t>(extra + body));
    if (fnv1a32(covered) != checksum) return fail("KFX 文件校验和不匹配，数据可能已损坏");

    Result<InflatedBody> inflated = inflate_zlib(covered.subspan(static_cast<std::size_t>(extra)));
    if (!inflated) return fail("解压 KFX 主体失败: " + inflated.error());

    Result<SkeletonData> decoded = decode_body(inflated->bytes());
    if (!decoded) return decoded;
    if (Status compiled = compile_skeleton(*decoded); !compiled) return std::move(compiled).take_failure();
    return decoded;
}

}  // namespace

Result<SkeletonData> decode_kfx(std::span<const std::uint8_t> bytes) {
    // The budget bounds what a body may ask for, but not what the machine
    // has: an allocation that fails anyway, in the inflate, the decode or the
    // compile step, is this file's answer, not the end of the process.
    // Unwinding frees everything the load had built.
    try {
        return decode_file(bytes);
    } catch (const std::bad_alloc&) {
        return fail(std::string(kBudgetExceeded));
    }
}

}  // namespace kelmo::kfx
