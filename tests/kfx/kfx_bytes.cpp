// Raw KFX bytes: wire encodings, zlib streams and containers.
#include "kfx_bytes.hpp"

#include <zlib.h>

#include <bit>
#include <stdexcept>

namespace kelmo::kfx_test {

void ByteWriter::f32(float v) {
    // Low byte first and bit for bit, so 1.0f becomes 00 00 80 3f and the sign of zero or a NaN
    // payload is kept.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ByteWriter::varu(std::uint64_t v) {
    // The top bit marks that more bytes follow: 300 becomes ac 02. Zero still writes one byte.
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void ByteWriter::vari(std::int64_t v) {
    // Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3.
    varu((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes, std::uint32_t hash) {
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x01000193u;
    return hash;
}

Bytes compress(std::span<const std::uint8_t> body, int level) {
    // The worst-case size goes in and compress2 overwrites it with the real one, hence the resize
    // afterwards.
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, body.data(), static_cast<uLong>(body.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes container(std::span<const std::uint8_t> compressed, const ContainerOptions& options) {
    ByteWriter w;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w.u8(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Chaining the two calls hashes extra and compressed as one run of bytes; the reserved word
    // and trailing bytes stay outside.
    const std::uint32_t hash = fnv1a(compressed, fnv1a(options.extra));
    // The explicit length keeps the NUL, which is the fourth magic byte.
    w.text(std::string_view("KFX\0", 4));
    u32(static_cast<std::uint32_t>(options.extra.size()));
    u32(options.checksum.value_or(hash));
    u32(options.reserved);
    u32(static_cast<std::uint32_t>(compressed.size()));
    w.bytes(options.extra);
    w.bytes(compressed);
    w.bytes(options.trailing);
    return std::move(w.out);
}

Bytes from_hex(std::string_view hex) {
    Bytes out;
    int nibbles = 0;
    std::uint8_t current = 0;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        current = static_cast<std::uint8_t>(current << 4 | v);
        // Digits pair up across ignored characters, and an odd last digit is dropped.
        if (++nibbles % 2 == 0) out.push_back(current);
    }
    return out;
}

}  // namespace kelmo::kfx_test
