// The metadata summary of a compiled skeleton: its index data (bone tree,
// slot owners, animation lengths, skins, textures and update order) as one
// compact JSON text, so that a host needs no per-item calls to learn it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "skeleton/model.hpp"

namespace kelmo::kfx {

// The summary record, built for one encoding. It borrows the skeleton's
// texts and lists, so it must not outlive the skeleton.
struct KfxMetaBone {
    std::string_view name;
    std::optional<std::size_t> parent;  // none: a root bone
    float length = 0.0f;
    // From the setup pose; its scales and shear_y are not part of the summary.
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    float shear_x = 0.0f;
};

struct KfxMetaSlot {
    std::string_view name;
    std::size_t bone_index = 0;
};

struct KfxMetaAnimation {
    std::string_view name;
    float duration = 0.0f;
};

struct KfxMetaSkin {
    std::string_view name;
};

struct KfxMetaTexture {
    std::uint32_t id = 0;
    std::string_view name;
    std::string_view path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Fields in the order they are written.
struct KfxMeta {
    std::string_view name;
    std::vector<KfxMetaBone> bones;
    std::vector<KfxMetaSlot> slots;
    std::vector<KfxMetaAnimation> animations;
    std::vector<KfxMetaSkin> skins;
    std::vector<KfxMetaTexture> textures;
    std::span<const std::size_t> update_order;
};

KfxMeta build_kfx_meta(const SkeletonData& skeleton);

// The summary as compact JSON. Every value has a JSON form (numbers that are
// not finite become null), so the only failure is a text of the skeleton
// that is not UTF-8, which no loader lets through: it is reported as
// "编码 KFX 索引元数据失败: {description}".
Result<std::string> encode_kfx_meta_json(const SkeletonData& skeleton);

// A single-precision number as the summary writes it: the shortest digits
// that read back to the same float; plain notation with at least one digit
// after the point when the exponent of the first significant digit is
// between -6 and 12 (0.0, -0.0, 56.0, 0.016666668, 1000000000000.0), else
// exponent notation (1e-7, 1.5e+13); "null" for NaN and infinities.
std::string format_meta_f32(float value);

}  // namespace kelmo::kfx
