// Raw KFX bytes for tests, benchmarks and the fuzz target: the body's wire
// encodings, a zlib stream around a body and the container around a stream.
// Needs nothing of the engine, so tests of the C interface use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelmo::kfx_test {

using Bytes = std::vector<std::uint8_t>;

// Appends the wire encodings of the body.
struct ByteWriter {
    Bytes out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void f32(float v);
    void varu(std::uint64_t v);
    void vari(std::int64_t v);
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
    void text(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
};

// FNV-1a 32, continuing from `hash`.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes, std::uint32_t hash = 0x811C9DC5u);

// One zlib stream holding `body`.
Bytes compress(std::span<const std::uint8_t> body, int level = 9);

struct ContainerOptions {
    Bytes extra{};
    std::optional<std::uint32_t> checksum{};  // none: the correct FNV-1a hash
    std::uint32_t reserved = 0;
    Bytes trailing{};  // after the compressed body, outside the checksum
};

// Header, extra block, the compressed body and any trailing bytes.
Bytes container(std::span<const std::uint8_t> compressed, const ContainerOptions& options = {});

// A body compressed and wrapped with default options.
inline Bytes wrap_body(std::span<const std::uint8_t> body) { return container(compress(body)); }

// "01 ff 80" to bytes (anything but hex digits ignored).
Bytes from_hex(std::string_view hex);

}  // namespace kelmo::kfx_test
