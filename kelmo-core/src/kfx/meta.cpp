/*
 * Turns a skeleton into one JSON text in two stages. build_kfx_meta first flattens the skeleton
 * into plain records, then encode_kfx_meta_json walks those records and writes them through a
 * single MetaWriter, which its helper functions share by reference. Floats pass through
 * format_meta_f32 on the way, and texts through a UTF-8 check whose outcome collects in one flag.
 * A bad text does not stop the writing; the flag is read once at the end and decides between the
 * finished JSON and an error.
 */
#include "kfx/meta.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/utf8.hpp"
#include "json/writer.hpp"

namespace kelmo::kfx {

namespace {

constexpr std::string_view kEncodeFailure = "编码 KFX 索引元数据失败: ";
// Decimal exponents of the first significant digit written in plain notation.
constexpr int kPlainLowest = -6;
constexpr int kPlainHighest = 12;

// Writes the summary and notes whether any text was not UTF-8 (the JSON
// text would not be either).
class MetaWriter {
public:
    json::Writer out;
    // Only ever goes from true to false, so one bad text anywhere marks the whole output, however
    // many good ones follow.
    bool text_ok = true;

    void string(std::string_view text) {
        if (!is_valid_utf8(text)) text_ok = false;
        out.string(text);
    }
    void key_string(std::string_view key, std::string_view text) {
        out.key(key);
        string(text);
    }
    void key_f32(std::string_view key, float value) {
        out.key(key);
        out.number(format_meta_f32(value));
    }
    void key_index(std::string_view key, std::uint64_t value) {
        out.key(key);
        out.unsigned_integer(value);
    }
    // write_item must write exactly one JSON value per item. An empty list still writes its key,
    // with an empty array.
    template <class List, class WriteItem>
    void key_array(std::string_view key, const List& items, WriteItem write_item) {
        out.key(key);
        out.begin_array();
        for (const auto& item : items) write_item(item);
        out.end_array();
    }
};

void write_bone(MetaWriter& w, const KfxMetaBone& bone) {
    w.out.begin_object();
    w.key_string("name", bone.name);
    w.out.key("parent");
    // Tests whether a parent is present, not its value: a child of bone 0 writes 0, while a root
    // bone writes null.
    if (bone.parent) {
        w.out.unsigned_integer(*bone.parent);
    } else {
        w.out.null();
    }
    w.key_f32("length", bone.length);
    w.out.key("setup");
    w.out.begin_object();
    w.key_f32("x", bone.x);
    w.key_f32("y", bone.y);
    w.key_f32("rotation", bone.rotation);
    w.key_f32("shear_x", bone.shear_x);
    w.out.end_object();
    w.out.end_object();
}

void write_texture(MetaWriter& w, const KfxMetaTexture& texture) {
    w.out.begin_object();
    w.key_index("id", texture.id);
    w.key_string("name", texture.name);
    w.key_string("path", texture.path);
    w.key_index("width", texture.width);
    w.key_index("height", texture.height);
    w.out.end_object();
}

}  // namespace

// Records keep the skeleton's order, since parent, bone_index and update_order refer to bones by
// position and are passed on unchanged.
KfxMeta build_kfx_meta(const SkeletonData& skeleton) {
    KfxMeta meta;
    meta.name = skeleton.name;
    meta.bones.reserve(skeleton.bones.size());
    for (const BoneData& bone : skeleton.bones) {
        // Initialised by position, so these values must follow KfxMetaBone's field order; swapping
        // two floats would still compile.
        meta.bones.push_back(KfxMetaBone{bone.name, bone.parent, bone.length, bone.setup.x, bone.setup.y,
                                         bone.setup.rotation, bone.setup.shear_x});
    }
    meta.slots.reserve(skeleton.slots.size());
    for (const SlotData& slot : skeleton.slots) meta.slots.push_back(KfxMetaSlot{slot.name, slot.bone_index});
    meta.animations.reserve(skeleton.animations.size());
    for (const Animation& animation : skeleton.animations) {
        meta.animations.push_back(KfxMetaAnimation{animation.name, animation.duration});
    }
    meta.skins.reserve(skeleton.skins.size());
    for (const Skin& skin : skeleton.skins) meta.skins.push_back(KfxMetaSkin{skin.name});
    meta.textures.reserve(skeleton.textures.size());
    for (const TextureAsset& t : skeleton.textures) {
        meta.textures.push_back(KfxMetaTexture{t.id, t.name, t.path, t.width, t.height});
    }
    meta.update_order = skeleton.update_order;
    return meta;
}

Result<std::string> encode_kfx_meta_json(const SkeletonData& skeleton) {
    const KfxMeta meta = build_kfx_meta(skeleton);
    MetaWriter w;
    w.out.begin_object();
    w.key_string("name", meta.name);
    w.key_array("bones", meta.bones, [&](const KfxMetaBone& bone) { write_bone(w, bone); });
    w.key_array("slots", meta.slots, [&](const KfxMetaSlot& slot) {
        w.out.begin_object();
        w.key_string("name", slot.name);
        w.key_index("bone_index", slot.bone_index);
        w.out.end_object();
    });
    w.key_array("animations", meta.animations, [&](const KfxMetaAnimation& animation) {
        w.out.begin_object();
        w.key_string("name", animation.name);
        w.key_f32("duration", animation.duration);
        w.out.end_object();
    });
    w.key_array("skins", meta.skins, [&](const KfxMetaSkin& skin) {
        w.out.begin_object();
        w.key_string("name", skin.name);
        w.out.end_object();
    });
    w.key_array("textures", meta.textures, [&](const KfxMetaTexture& texture) { write_texture(w, texture); });
    w.key_array("update_order", meta.update_order, [&](std::size_t bone) { w.out.unsigned_integer(bone); });
    w.out.end_object();

    // Checked only after the last text is written; on failure the JSON built so far is dropped
    // with the writer.
    if (!w.text_ok) return fail(std::string(kEncodeFailure) + "string is not valid UTF-8");
    return w.out.take();
}

std::string format_meta_f32(float value) {
    // to_chars would spell these as inf or nan, which are not JSON numbers.
    if (!std::isfinite(value)) return "null";
    // The shortest digits that read back to the same 32-bit value.
    char scientific[32];
    // Scientific form puts one digit before the point, so its exponent is that of the first
    // significant digit, the one the two limits apply to. For example 56 comes out as 5.6e+01 and
    // is laid out as 56.0, since 1 lies between -6 and 12.
    const auto [end, error] =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    if (error != std::errc{}) return "null";  // cannot happen: the buffer holds any float
    return json::decimal_layout(std::string_view(scientific, static_cast<std::size_t>(end - scientific)),
                                kPlainLowest, kPlainHighest, true);
}

}  // namespace kelmo::kfx
