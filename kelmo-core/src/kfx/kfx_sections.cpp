// decode_body: the KFX body's sections in their fixed order (string table,
// name, bones, textures, slots, skins, constraints, animations, draw-order
// groups, audio tracks, update order), with nothing after the last one.
#include "base/utf8.hpp"
#include "kfx/kfx_codec.hpp"

namespace kelmo::kfx {
namespace {

// The fewest body bytes of one record of each section, every string,
// index and count one byte, every list empty: what a list reserves for
// its declared count is bounded by the remaining bytes over these.
constexpr std::uint64_t kStringMinBytes = 1;      // length
constexpr std::uint64_t kBoneMinBytes = 8;        // name, parent, length (f32), inherit, pose flags
constexpr std::uint64_t kTextureMinBytes = 6;     // id, name, path, width, height, alpha-edge flag
constexpr std::uint64_t kSlotMinBytes = 6;        // name, bone, colour, dark colour, flags, extra count
constexpr std::uint64_t kSkinMinBytes = 4;        // name, entry count, two index lists
constexpr std::uint64_t kSkinEntryMinBytes = 1 + kAttachmentMinBytes;  // slot, attachment
constexpr std::uint64_t kGroupMinBytes = 6;       // name, slot list, three colour bytes, collapsed
constexpr std::uint64_t kAudioMinBytes = 15;      // name, path, start, volume, muted, tempo

Read<std::vector<std::string>> read_string_table(BinReader& r) {
    KELMO_KFX_TRY(n, r.read_len());
    std::vector<std::string> strings;
    r.reserve_for(strings, n, kStringMinBytes);
    for (std::size_t i = 0; i < n; ++i) {
        KELMO_KFX_TRY(length, r.read_len());
        KELMO_KFX_TRY(bytes, r.read_bytes(length));
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!is_valid_utf8(text)) return fail("KFX 字符串表包含非法 UTF-8");
        KELMO_KFX_CHECK(r.charge(sizeof(std::string) + heap_cost(1, text.size())));
        strings.emplace_back(text);
    }
    return strings;
}

Read<BoneData> read_bone(BinReader& r) {
    BoneData b;
    KELMO_KFX_SET(b.name, r.read_str());
    KELMO_KFX_SET(b.parent, r.read_opt_usize());
    KELMO_KFX_SET(b.length, r.read_f32());
    KELMO_KFX_TRY(inherit, r.read_u8());
    if (inherit > 3) return numbered("无效的继承模式编号: ", inherit);
    b.inherit = static_cast<InheritMode>(inherit);
    KELMO_KFX_TRY(flags, r.read_u8());
    // Position in this array is the bit number in flags, so its order is part of the format.
    float* fields[] = {&b.setup.x,       &b.setup.y,       &b.setup.rotation, &b.setup.scale_x,
                       &b.setup.scale_y, &b.setup.shear_x, &b.setup.shear_y};
    for (unsigned bit = 0; bit < 7; ++bit) {
        // A clear bit means no float is stored and the setup value keeps its default: flags 0x05
        // is followed by x and rotation only.
        if ((flags & (1u << bit)) == 0) continue;
        KELMO_KFX_TRY(value, r.read_f32());
        *fields[bit] = value;
    }
    return b;
}

Read<TextureAsset> read_texture(BinReader& r) {
    TextureAsset t;
    KELMO_KFX_SET(t.id, r.read_varu32());
    KELMO_KFX_SET(t.name, r.read_str());
    KELMO_KFX_SET(t.path, r.read_str());
    KELMO_KFX_SET(t.width, r.read_varu32());
    KELMO_KFX_SET(t.height, r.read_varu32());
    KELMO_KFX_TRY(has_edges, r.read_u8());
    // After 0 no list is stored at all, not even a count.
    if (has_edges != 0) {
        KELMO_KFX_SET(t.pick_alpha_edges, r.read_delta_u32("KFX 透明边表数据溢出", "KFX 透明边表数值越界"));
    }
    return t;
}

Read<SlotData> read_slot(BinReader& r) {
    SlotData s;
    KELMO_KFX_SET(s.name, r.read_str());
    KELMO_KFX_SET(s.bone_index, r.read_varu64());
    KELMO_KFX_SET(s.color, r.read_color());
    KELMO_KFX_SET(s.dark_color, r.read_color());
    KELMO_KFX_TRY(flags, r.read_u8());
    KELMO_KFX_SET(s.blend_mode, blend_mode_from_u32(flags & 3u));
    s.visible = (flags & 4u) != 0;
    if (flags & 8u) KELMO_KFX_SET(s.attachment, r.read_attachment());
    KELMO_KFX_SET(s.extra_attachments, r.read_list<Attachment>(kAttachmentMinBytes, [&] { return r.read_attachment(); }));
    return s;
}

Read<Skin> read_skin(BinReader& r) {
    Skin s;
    KELMO_KFX_SET(s.name, r.read_str());
    KELMO_KFX_SET(s.entries, r.read_list<SkinEntry>(kSkinEntryMinBytes, [&]() -> Read<SkinEntry> {
        KELMO_KFX_TRY(slot, r.read_varu64());
        KELMO_KFX_TRY(attachment, r.read_attachment());
        return SkinEntry{static_cast<std::size_t>(slot), std::move(attachment)};
    }));
    KELMO_KFX_SET(s.bones, r.read_usize_vec());
    KELMO_KFX_SET(s.constraints, r.read_usize_vec());
    return s;
}

Read<DrawOrderGroup> read_draw_order_group(BinReader& r) {
    DrawOrderGroup g;
    KELMO_KFX_SET(g.name, r.read_str());
    KELMO_KFX_SET(g.slots, r.read_usize_vec());
    // Raw bytes, without the tag that read_color expects.
    for (std::uint8_t& channel : g.color) {
        KELMO_KFX_SET(channel, r.read_u8());
    }
    KELMO_KFX_SET(g.collapsed, r.read_bool());
    return g;
}

Read<AudioClipTrack> read_audio_track(BinReader& r) {
    AudioClipTrack a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_SET(a.path, r.read_str());
    KELMO_KFX_CHECK(r.read_floats({&a.start_time, &a.volume}));
    KELMO_KFX_SET(a.muted, r.read_bool());
    KELMO_KFX_SET(a.bpm, r.read_f32());
    return a;
}

// The sections in their order, then nothing.
Read<SkeletonData> read_sections(BinReader& r) {
    KELMO_KFX_TRY(strings, read_string_table(r));
    r.set_strings(std::move(strings));

    SkeletonData s;  // the fields the body does not carry keep their defaults
    KELMO_KFX_SET(s.name, r.read_str());
    KELMO_KFX_SET(s.bones, r.read_list<BoneData>(kBoneMinBytes, [&] { return read_bone(r); }));
    KELMO_KFX_SET(s.textures, r.read_list<TextureAsset>(kTextureMinBytes, [&] { return read_texture(r); }));
    KELMO_KFX_SET(s.slots, r.read_list<SlotData>(kSlotMinBytes, [&] { return read_slot(r); }));
    KELMO_KFX_SET(s.skins, r.read_list<Skin>(kSkinMinBytes, [&] { return read_skin(r); }));
    KELMO_KFX_SET(s.constraints, r.read_list<Constraint>(kConstraintMinBytes, [&] { return r.read_constraint(); }));
    KELMO_KFX_SET(s.animations, r.read_list<Animation>(kAnimationMinBytes, [&] { return r.read_animation(); }));
    KELMO_KFX_SET(s.draw_order_groups,
                  r.read_list<DrawOrderGroup>(kGroupMinBytes, [&] { return read_draw_order_group(r); }));
    KELMO_KFX_SET(s.audio_tracks, r.read_list<AudioClipTrack>(kAudioMinBytes, [&] { return read_audio_track(r); }));
    KELMO_KFX_SET(s.update_order, r.read_usize_vec());
    if (!r.at_end()) return fail("KFX 主体存在未解析尾部字节");
    return s;
}

}  // namespace

Read<SkeletonData> decode_body(std::span<const std::uint8_t> body, std::uint64_t* materialised) {
    BinReader r(body);
    Read<SkeletonData> decoded = read_sections(r);
    if (materialised) *materialised = r.materialised();
    return decoded;
}

}  // namespace kelmo::kfx
