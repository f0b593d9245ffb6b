// decode_body: the KFX body's sections in their fixed order (string table,
// name, bones, textures, slots, skins, constraints, animations, draw-order
// groups, audio tracks, update order), with nothing after the last one.
#include "base/utf8.hpp"
#include "kfx/kfx_codec.hpp"

namespace kelmo::kfx {
namespace {

Read<std::vector<std::string>> read_string_table(BinReader& r) {
    KELMO_KFX_TRY(n, r.read_len());
    std::vector<std::string> strings;
    r.reserve_for(strings, n);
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
    KELMO_KFX_TRY(name, r.read_str());
    b.name = std::move(name);
    KELMO_KFX_TRY(parent, r.read_opt_usize());
    b.parent = parent;
    KELMO_KFX_TRY(length, r.read_f32());
    b.length = length;
    KELMO_KFX_TRY(inherit, r.read_u8());
    if (inherit > 3) return numbered("无效的继承模式编号: ", inherit);
    b.inherit = static_cast<InheritMode>(inherit);
    KELMO_KFX_TRY(flags, r.read_u8());
    float* fields[] = {&b.setup.x,       &b.setup.y,       &b.setup.rotation, &b.setup.scale_x,
                       &b.setup.scale_y, &b.setup.shear_x, &b.setup.shear_y};
    for (unsigned bit = 0; bit < 7; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        KELMO_KFX_TRY(value, r.read_f32());
        *fields[bit] = value;
    }
    return b;
}

Read<TextureAsset> read_texture(BinReader& r) {
    TextureAsset t;
    KELMO_KFX_TRY(id, r.read_varu32());
    t.id = id;
    KELMO_KFX_TRY(name, r.read_str());
    t.name = std::move(name);
    KELMO_KFX_TRY(path, r.read_str());
    t.path = std::move(path);
    KELMO_KFX_TRY(width, r.read_varu32());
    t.width = width;
    KELMO_KFX_TRY(height, r.read_varu32());
    t.height = height;
    KELMO_KFX_TRY(has_edges, r.read_u8());
    if (has_edges != 0) {
        KELMO_KFX_TRY(edges, r.read_delta_u32("KFX 透明边表数据溢出", "KFX 透明边表数值越界"));
        t.pick_alpha_edges = std::move(edges);
    }
    return t;
}

Read<SlotData> read_slot(BinReader& r) {
    SlotData s;
    KELMO_KFX_TRY(name, r.read_str());
    s.name = std::move(name);
    KELMO_KFX_TRY(bone, r.read_varu64());
    s.bone_index = static_cast<std::size_t>(bone);
    KELMO_KFX_TRY(color, r.read_color());
    s.color = color;
    KELMO_KFX_TRY(dark, r.read_color());
    s.dark_color = dark;
    KELMO_KFX_TRY(flags, r.read_u8());
    KELMO_KFX_TRY(blend, blend_mode_from_u32(flags & 3u));
    s.blend_mode = blend;
    s.visible = (flags & 4u) != 0;
    if (flags & 8u) {
        KELMO_KFX_TRY(attachment, r.read_attachment());
        s.attachment = std::move(attachment);
    }
    KELMO_KFX_TRY(extras, r.read_list<Attachment>([&] { return r.read_attachment(); }));
    s.extra_attachments = std::move(extras);
    return s;
}

Read<Skin> read_skin(BinReader& r) {
    Skin s;
    KELMO_KFX_TRY(name, r.read_str());
    s.name = std::move(name);
    KELMO_KFX_TRY(entries, r.read_list<SkinEntry>([&]() -> Read<SkinEntry> {
        KELMO_KFX_TRY(slot, r.read_varu64());
        KELMO_KFX_TRY(attachment, r.read_attachment());
        return SkinEntry{static_cast<std::size_t>(slot), std::move(attachment)};
    }));
    s.entries = std::move(entries);
    KELMO_KFX_TRY(bones, r.read_usize_vec());
    s.bones = std::move(bones);
    KELMO_KFX_TRY(constraints, r.read_usize_vec());
    s.constraints = std::move(constraints);
    return s;
}

Read<DrawOrderGroup> read_draw_order_group(BinReader& r) {
    DrawOrderGroup g;
    KELMO_KFX_TRY(name, r.read_str());
    g.name = std::move(name);
    KELMO_KFX_TRY(slots, r.read_usize_vec());
    g.slots = std::move(slots);
    for (std::uint8_t& channel : g.color) {
        KELMO_KFX_TRY(byte, r.read_u8());
        channel = byte;
    }
    KELMO_KFX_TRY(collapsed, r.read_u8());
    g.collapsed = collapsed != 0;
    return g;
}

Read<AudioClipTrack> read_audio_track(BinReader& r) {
    AudioClipTrack a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_TRY(path, r.read_str());
    a.path = std::move(path);
    KELMO_KFX_CHECK(r.read_floats({&a.start_time, &a.volume}));
    KELMO_KFX_TRY(muted, r.read_u8());
    a.muted = muted != 0;
    KELMO_KFX_TRY(bpm, r.read_f32());
    a.bpm = bpm;
    return a;
}

}  // namespace

Read<SkeletonData> decode_body(std::span<const std::uint8_t> body) {
    BinReader r(body);
    KELMO_KFX_TRY(strings, read_string_table(r));
    r.set_strings(std::move(strings));

    SkeletonData s;  // the fields the body does not carry keep their defaults
    KELMO_KFX_TRY(name, r.read_str());
    s.name = std::move(name);
    KELMO_KFX_TRY(bones, r.read_list<BoneData>([&] { return read_bone(r); }));
    s.bones = std::move(bones);
    KELMO_KFX_TRY(textures, r.read_list<TextureAsset>([&] { return read_texture(r); }));
    s.textures = std::move(textures);
    KELMO_KFX_TRY(slots, r.read_list<SlotData>([&] { return read_slot(r); }));
    s.slots = std::move(slots);
    KELMO_KFX_TRY(skins, r.read_list<Skin>([&] { return read_skin(r); }));
    s.skins = std::move(skins);
    KELMO_KFX_TRY(constraints, r.read_list<Constraint>([&] { return r.read_constraint(); }));
    s.constraints = std::move(constraints);
    KELMO_KFX_TRY(animations, r.read_list<Animation>([&] { return r.read_animation(); }));
    s.animations = std::move(animations);
    KELMO_KFX_TRY(groups, r.read_list<DrawOrderGroup>([&] { return read_draw_order_group(r); }));
    s.draw_order_groups = std::move(groups);
    KELMO_KFX_TRY(audio, r.read_list<AudioClipTrack>([&] { return read_audio_track(r); }));
    s.audio_tracks = std::move(audio);
    KELMO_KFX_TRY(update_order, r.read_usize_vec());
    s.update_order = std::move(update_order);
    if (!r.at_end()) return fail("KFX 主体存在未解析尾部字节");
    return s;
}

}  // namespace kelmo::kfx
