// The KFX container: a 20-byte header, an extra block the reader skips, and
// one zlib stream that inflates to the KFX body. decode_kfx checks the
// header and the checksum, inflates the body, decodes it and compiles the
// skeleton.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "skeleton/model.hpp"

namespace kelmo::kfx {

inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::uint32_t kMagic = 0x0058464Bu;  // "KFX\0" read little-endian
inline constexpr std::uint32_t kFnvOffsetBasis = 0x811C9DC5u;
inline constexpr std::uint32_t kFnvPrime = 0x01000193u;
// Largest KFX body a file may inflate to; exactly this many bytes pass.
inline constexpr std::size_t kInflateLimit = std::size_t{1} << 28;

// FNV-1a 32 over `bytes`, continuing from `hash`.
std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes, std::uint32_t hash = kFnvOffsetBasis);

// An inflated KFX body, owned for the duration of a decode.
class InflatedBody {
public:
    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
    friend Result<InflatedBody> inflate_zlib(std::span<const std::uint8_t>, std::size_t);
};

// Inflates one zlib stream (header and Adler-32 trailer checked) to at most
// `limit` bytes; bytes after the end of the stream are ignored. A failure
// carries the status name: "FailedCannotMakeProgress", "Failed",
// "Adler32Mismatch" or "HasMoreOutput". Running out of memory throws
// std::bad_alloc (decode_kfx turns it into its message).
Result<InflatedBody> inflate_zlib(std::span<const std::uint8_t> compressed, std::size_t limit = kInflateLimit);

// A whole KFX file to a compiled skeleton, or the message of the first failed
// check. An allocation that fails anywhere in the load gives "KFX 解码数据过大",
// like a body that asks for more than the decode budget, and leaves nothing
// allocated.
Result<SkeletonData> decode_kfx(std::span<const std::uint8_t> bytes);

}  // namespace kelmo::kfx
