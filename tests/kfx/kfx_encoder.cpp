// The test-side KFX writer: the mirror image of the reader's record order.
#include "kfx_encoder.hpp"

#include <bit>
#include <span>
#include <string>
#include <unordered_map>

namespace kelmo::kfx_test {

namespace {

// Compares bit patterns, not values: -0 differs from 0, and a NaN equals an identical NaN. Fields
// may be left out or shortened only on this test, otherwise a round trip would lose the sign of
// zero.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

class BodyEncoder {
public:
    Bytes finish(const SkeletonData& s) {
        // The name is interned first and so takes index 0. The order of the sections below is the
        // format itself: nothing in the bytes labels a section, so swapping two calls makes the
        // body unreadable.
        str(s.name);
        list(s.bones, [&](const BoneData& b) { bone(b); });
        list(s.textures, [&](const TextureAsset& t) { texture(t); });
        list(s.slots, [&](const SlotData& sl) { slot(sl); });
        list(s.skins, [&](const Skin& sk) { skin(sk); });
        list(s.constraints, [&](const Constraint& c) { constraint(c); });
        list(s.animations, [&](const Animation& a) { animation(a); });
        list(s.draw_order_groups, [&](const DrawOrderGroup& g) {
            str(g.name);
            indices(g.slots);
            // These are raw channel bytes without the tag that color() writes.
            for (std::uint8_t c : g.color) w_.u8(c);
            w_.u8(g.collapsed);
        });
        list(s.audio_tracks, [&](const AudioClipTrack& a) {
            str(a.name);
            str(a.path);
            w_.f32(a.start_time);
            w_.f32(a.volume);
            w_.u8(a.muted);
            w_.f32(a.bpm);
        });
        indices(s.update_order);

        ByteWriter whole;
        // From here on table_ must not grow, since its size is already fixed in the output.
        // Lengths count bytes, not characters.
        whole.varu(table_.size());
        for (const std::string& t : table_) {
            whole.varu(t.size());
            whole.text(t);
        }
        whole.bytes(w_.out);
        // The member of a local is not moved implicitly, so without std::move the whole body would
        // be copied.
        return std::move(whole.out);
    }

private:
    template <class T, class Allocator, class Fn>
    void list(const std::vector<T, Allocator>& items, Fn&& each) {
        // A count and then the items back to back, with no item sizes. A reader cannot skip an
        // item, so each callback must write exactly the fields of its record.
        w_.varu(items.size());
        for (const T& item : items) each(item);
    }

    std::uint64_t intern(const std::string& s) {
        // The table size before the push is the index the new string will get; a known string
        // keeps its old one. "a", "b", "a" give 0, 1, 0 and two table entries.
        auto [it, added] = index_.try_emplace(s, table_.size());
        if (added) table_.push_back(s);
        return it->second;
    }
    void str(const std::string& s) { w_.varu(intern(s)); }
    // Zero means absent and present strings are shifted by one, so an empty string that is present
    // stays distinct from none. str() does not shift, so the two are not interchangeable for a
    // field.
    void opt_str(const std::optional<std::string>& s) { w_.varu(s ? intern(*s) + 1 : 0); }
    // Index 0 is stored as 1. The largest size_t would wrap to 0 and read as absent.
    void opt_index(const std::optional<std::size_t>& i) { w_.varu(i ? *i + 1 : 0); }
    void indices(const std::vector<std::size_t>& list) {
        w_.varu(list.size());
        for (std::size_t i : list) w_.varu(i);
    }
    void floats(std::initializer_list<float> values) {
        for (float v : values) w_.f32(v);
    }

    // Picks the shortest form that loses nothing: a lone tag for opaque white or all zeros, tag 2
    // with four bytes, or tag 3 with four floats.
    void color(const Color& c) {
        if (same_bits(c.r, 1) && same_bits(c.g, 1) && same_bits(c.b, 1) && same_bits(c.a, 1)) return w_.u8(0);
        if (same_bits(c.r, 0) && same_bits(c.g, 0) && same_bits(c.b, 0) && same_bits(c.a, 0)) return w_.u8(1);
        std::uint8_t bytes[4];
        const float channels[4] = {c.r, c.g, c.b, c.a};
        bool as_bytes = true;
        for (int i = 0; i < 4 && as_bytes; ++i) {
            const float scaled = channels[i] * 255.0f;
            // Written as a negation so that NaN fails too. The check has to come before the cast,
            // which is undefined for values outside the byte range.
            if (!(scaled >= 0.0f && scaled <= 255.0f)) {
                as_bytes = false;
                break;
            }
            bytes[i] = static_cast<std::uint8_t>(scaled + 0.5f);
            // Rounding is accepted only if the division gives back the same bits. 0.5 scales to
            // 127.5 and rounds to 128, but 128 / 255 is about 0.502, so that color is written as
            // floats. -0 fails here as well, since it would come back as +0.
            as_bytes = same_bits(bytes[i] / 255.0f, channels[i]);
        }
        if (as_bytes) {
            w_.u8(2);
            w_.bytes(bytes);
            return;
        }
        w_.u8(3);
        floats({c.r, c.g, c.b, c.a});
    }

    void curve(const Curve& c) {
        const auto bezier_is = [&](float a, float b, float d, float e) {
            return same_bits(c.cx1, a) && same_bits(c.cy1, b) && same_bits(c.cx2, d) && same_bits(c.cy2, e);
        };
        // Two common Bezier shapes have tags of their own: 0.42, 0, 0.58, 1 takes one byte instead
        // of seventeen. The match is by bits, so a nearly equal curve keeps its own control points
        // under tag 4.
        switch (c.kind) {
            case CurveKind::Linear: return w_.u8(0);
            case CurveKind::Step: return w_.u8(1);
            case CurveKind::Bezier:
                if (bezier_is(0.42f, 0.0f, 0.58f, 1.0f)) return w_.u8(2);
                if (bezier_is(0.16f, 1.0f, 0.3f, 1.0f)) return w_.u8(3);
                w_.u8(4);
                floats({c.cx1, c.cy1, c.cx2, c.cy2});
                return;
        }
    }

    void points(std::span<const Vec2> list) {
        w_.varu(list.size());
        for (const Vec2& p : list) w_.f32(p.x);
        for (const Vec2& p : list) w_.f32(p.y);
    }

    void weights(const VertexWeights& list) {
        list_of(list, [&](const WeightList& influences) {
            list_of(influences, [&](const BoneWeight& bw) {
                w_.varu(bw.bone_index);
                floats({bw.weight, bw.local_pos.x, bw.local_pos.y});
            });
        });
    }
    template <class T, class Allocator, class Fn>
    void list_of(const std::vector<T, Allocator>& items, Fn&& each) {
        list(items, each);
    }

    void deltas(std::span<const std::uint32_t> values) {
        w_.varu(values.size());
        std::int64_t previous = 0;
        for (std::uint32_t v : values) {
            w_.vari(std::int64_t{v} - previous);
            previous = v;
        }
    }

    void bone(const BoneData& b) {
        str(b.name);
        opt_index(b.parent);
        w_.f32(b.length);
        w_.u8(static_cast<std::uint8_t>(b.inherit));
        // The fallback values come from a default BonePose, so the reader must fill omitted fields
        // from the same defaults.
        const BonePose defaults;
        const float values[7] = {b.setup.x, b.setup.y, b.setup.rotation, b.setup.scale_x,
                                 b.setup.scale_y, b.setup.shear_x, b.setup.shear_y};
        const float fallback[7] = {defaults.x, defaults.y, defaults.rotation, defaults.scale_x,
                                   defaults.scale_y, defaults.shear_x, defaults.shear_y};
        std::uint8_t flags = 0;
        // Bit i belongs to entry i of both arrays, and the flagged floats follow in that order.
        // With only x = 5 and scale_x = 2 off their defaults, the flags are 1 + 8 = 9 and two
        // floats follow. Reordering the arrays changes the format.
        for (int i = 0; i < 7; ++i)
            if (!same_bits(values[i], fallback[i])) flags |= static_cast<std::uint8_t>(1u << i);
        w_.u8(flags);
        for (int i = 0; i < 7; ++i)
            if (flags & (1u << i)) w_.f32(values[i]);
    }

    void texture(const TextureAsset& t) {
        w_.varu(t.id);
        str(t.name);
        str(t.path);
        w_.varu(t.width);
        w_.varu(t.height);
        // This byte keeps a missing list apart from an empty one: 00 against 01 00.
        w_.u8(t.pick_alpha_edges.has_value());
        if (t.pick_alpha_edges) deltas(*t.pick_alpha_edges);
    }

    void slot(const SlotData& s) {
        str(s.name);
        w_.varu(s.bone_index);
        color(s.color);
        color(s.dark_color);
        // The blend mode must fit the low two bits, or it would spill into the visible flag. A
        // visible slot with blend mode 3 and an attachment gives 3 + 4 + 8 = 15.
        w_.u8(static_cast<std::uint8_t>(static_cast<unsigned>(s.blend_mode) | (s.visible ? 4u : 0u) |
                                        (s.attachment ? 8u : 0u)));
        if (s.attachment) attachment(*s.attachment);
        // The extras have no flag; their count is written even when it is zero.
        list(s.extra_attachments, [&](const Attachment& a) { attachment(a); });
    }

    void skin(const Skin& s) {
        str(s.name);
        list(s.entries, [&](const SkinEntry& e) {
            w_.varu(e.slot_index);
            attachment(e.attachment);
        });
        indices(s.bones);
        indices(s.constraints);
    }

    void attachment(const Attachment& a) {
        // The tag is the position of the alternative in the variant, so reordering the
        // alternatives changes the format. The type then selects the matching record() overload, a
        // set shared with the constraints.
        w_.u8(static_cast<std::uint8_t>(a.index()));
        std::visit([&](const auto& v) { record(v); }, a.as_variant());
    }
    void record(const RegionAttachment& a) {
        str(a.name);
        floats({a.x, a.y, a.rotation, a.width, a.height});
        color(a.color);
        w_.varu(a.texture_id);
        floats({a.uv[0], a.uv[1], a.uv[2], a.uv[3]});
        // A presence byte rather than a zero-sized sequence, so the four sequence fields are left
        // out when there is none.
        w_.u8(a.sequence.has_value());
        if (a.sequence) {
            w_.varu(a.sequence->cols);
            w_.varu(a.sequence->rows);
            w_.varu(a.sequence->frame_count);
            w_.f32(a.sequence->fps);
        }
    }
    void record(const MeshAttachment& a) {
        str(a.name);
        // Vertices and UVs each carry their own count, so unequal lengths are written as they are.
        points(a.vertices);
        points(a.uvs);
        deltas(a.indices);
        weights(a.weights);
        color(a.color);
        w_.varu(a.texture_id);
        w_.u8(a.parent_mesh.has_value());
        if (a.parent_mesh) {
            w_.varu(a.parent_mesh->slot_index);
            // The skin is optional and shifted by one, while the attachment name next to it is a
            // plain index.
            opt_str(a.parent_mesh->skin);
            str(a.parent_mesh->attachment_name);
            w_.u8(a.parent_mesh->inherit_deform);
        }
    }
    void record(const ClippingAttachment& a) {
        str(a.name);
        points(a.polygon);
        opt_index(a.end_slot);
        weights(a.weights);
        w_.u8(a.inverted);
    }
    void record(const PathAttachment& a) {
        str(a.name);
        points(a.points);
        // Bit 0 is closed and bit 1 is_bezier; the byte stands between the points and the weights.
        w_.u8(static_cast<std::uint8_t>((a.closed ? 1 : 0) | (a.is_bezier ? 2 : 0)));
        weights(a.weights);
    }
    void record(const BoundingBoxAttachment& a) {
        str(a.name);
        points(a.polygon);
        weights(a.weights);
        color(a.color);
    }
    void record(const PointAttachment& a) {
        str(a.name);
        floats({a.x, a.y, a.rotation});
        color(a.color);
    }

    void constraint(const Constraint& c) {
        w_.u8(static_cast<std::uint8_t>(c.index()));
        std::visit([&](const auto& v) { record(v); }, c.as_variant());
    }
    void record(const IkConstraint& c) {
        str(c.name);
        indices(c.bones);
        w_.varu(c.target_bone);
        floats({c.mix, c.softness});
        // Shifts bind tighter than |, so the flags fill bits 0 to 4 in the order listed:
        // bend_positive, stretch and enabled give 1 + 4 + 16 = 21.
        w_.u8(static_cast<std::uint8_t>(c.bend_positive | c.compress << 1 | c.stretch << 2 | c.uniform << 3 |
                                        c.enabled << 4));
    }
    void record(const TransformConstraint& c) {
        str(c.name);
        w_.varu(c.source_bone);
        indices(c.target_bones);
        // Here translate_mix comes before rotate_mix, whereas the transform keyframes below write
        // rotate_mix first.
        floats({c.translate_mix, c.rotate_mix, c.scale_mix, c.shear_mix, c.translate_x_to_rotate, c.offset_rotation,
                c.offset_x, c.offset_y, c.offset_scale_x, c.offset_scale_y, c.offset_shear_y});
        w_.u8(static_cast<std::uint8_t>(c.local | c.relative << 1));
    }
    void record(const PathConstraint& c) {
        str(c.name);
        w_.varu(c.path_slot);
        indices(c.bones);
        floats({c.position, c.spacing, c.mix_position, c.mix_rotate, c.offset_rotation});
        // The flag takes bit 0 and the spacing mode the bits above it, so mode 2 with percent
        // positions gives 5.
        w_.u8(static_cast<std::uint8_t>(c.position_percent | static_cast<unsigned>(c.spacing_mode) << 1));
    }
    void record(const PhysicsConstraint& c) {
        str(c.name);
        w_.varu(c.bone_index);
        floats({c.inertia, c.strength, c.damping, c.gravity, c.wind, c.wind_angle, c.wind_turbulence, c.gravity_angle,
                c.rotate_mix, c.translate_mix, c.scale_x_mix, c.shear_x_mix, c.mass, c.limit, c.max_angle, c.mix,
                c.step});
        // Bit 1 announces the optional float that ends the record. Without it the value is absent,
        // which is not the same as zero.
        w_.u8(static_cast<std::uint8_t>(c.enabled | (c.translate_y_mix ? 2 : 0)));
        if (c.translate_y_mix) w_.f32(*c.translate_y_mix);
    }
    void record(const SliderConstraint& c) {
        str(c.name);
        w_.varu(c.animation_index);
        floats({c.value, c.mix});
        opt_index(c.driver_bone);
        floats({c.driver_min_x, c.driver_max_x});
        // Packed like the path constraint: the flag in bit 0, the driver source above it.
        w_.u8(static_cast<std::uint8_t>(c.drive_properties_only | static_cast<unsigned>(c.driver_source) << 1));
        list(c.targets, [&](const PropertyDriverTarget& t) {
            w_.u8(static_cast<std::uint8_t>(t.kind));
            w_.varu(t.target_index);
            floats({t.min_value, t.max_value});
            w_.u8(t.additive);
            curve(t.curve);
        });
    }

    void keys_f32(const KeyList<KeyframeF32>& keys) {
        w_.varu(keys.size());
        // Keys are stored by column: all times, then all values, then all curves, under one count.
        // The other keys_ methods do the same, while tracks written through list() store whole
        // keys one after another.
        for (const auto& k : keys) w_.f32(k.time);
        for (const auto& k : keys) w_.f32(k.value);
        for (const auto& k : keys) curve(k.curve);
    }
    void keys_vec2(const KeyList<KeyframeVec2>& keys) {
        w_.varu(keys.size());
        for (const auto& k : keys) w_.f32(k.time);
        for (const auto& k : keys) w_.f32(k.x);
        for (const auto& k : keys) w_.f32(k.y);
        for (const auto& k : keys) curve(k.curve);
    }
    void keys_color(const KeyList<KeyframeColor>& keys) {
        w_.varu(keys.size());
        for (const auto& k : keys) w_.f32(k.time);
        for (const auto& k : keys) color(k.color);
        for (const auto& k : keys) curve(k.curve);
    }

    void deform_offsets(const std::vector<Vec2>& offsets) {
        std::size_t set = 0;
        for (const Vec2& v : offsets) set += !(same_bits(v.x, 0) && same_bits(v.y, 0));
        // Estimates the sparse form at ten bytes per set offset (eight for the floats, two for the
        // gap) plus two, against eight bytes per offset in the dense form. Of 10 offsets, 7 set
        // gives 72 against 80 and goes sparse; 8 set gives 82 and goes dense. An empty list goes
        // dense, as 2 is not below 0.
        if (set * 10 + 2 >= offsets.size() * 8) {
            w_.u8(0);
            points(offsets);
            return;
        }
        w_.u8(1);
        // The total is needed as well as the number set, because zero offsets after the last set
        // one leave no other trace.
        w_.varu(offsets.size());
        w_.varu(set);
        std::size_t previous = 0;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (same_bits(offsets[i].x, 0) && same_bits(offsets[i].y, 0)) continue;
            // The gap to the previous set index, starting from 0: offsets set at 2 and 5 are
            // written with gaps 2 and 3. This must skip by the same test that counted the set
            // ones, or the count would not match the entries.
            w_.varu(i - previous);
            floats({offsets[i].x, offsets[i].y});
            previous = i;
        }
    }

    void animation(const Animation& a) {
        str(a.name);
        w_.f32(a.duration);
        list(a.bone_tracks, [&](const BoneTrack& t) {
            w_.varu(t.bone_index);
            // The mask says which lists follow, and the lines below must keep its bit order.
            // Rotate and scale alone give 2 + 4 = 6. Empty lists are left out, so they cost no
            // count.
            w_.u8(static_cast<std::uint8_t>(int{!t.translate.empty()} | int{!t.rotate.empty()} << 1 |
                                            int{!t.scale.empty()} << 2 | int{!t.shear.empty()} << 3));
            if (!t.translate.empty()) keys_vec2(t.translate);
            if (!t.rotate.empty()) keys_f32(t.rotate);
            if (!t.scale.empty()) keys_vec2(t.scale);
            if (!t.shear.empty()) keys_vec2(t.shear);
        });
        list(a.slot_tracks, [&](const SlotTrack& t) {
            w_.varu(t.slot_index);
            w_.u8(static_cast<std::uint8_t>(int{!t.color.empty()} | int{!t.dark_color.empty()} << 1 |
                                            int{!t.visible.empty()} << 2 | int{!t.attachment.empty()} << 3));
            if (!t.color.empty()) keys_color(t.color);
            if (!t.dark_color.empty()) keys_color(t.dark_color);
            // Visibility and attachment keys are written whole, time beside value, and have no
            // curve.
            if (!t.visible.empty()) list(t.visible, [&](const KeyframeBool& k) {
                w_.f32(k.time);
                w_.u8(k.visible);
            });
            if (!t.attachment.empty()) list(t.attachment, [&](const KeyframeAttachment& k) {
                w_.f32(k.time);
                opt_str(k.name);
            });
        });
        list(a.deform_tracks, [&](const DeformTrack& t) {
            w_.varu(t.slot_index);
            // Both names are optional, so absent and empty stay different.
            opt_str(t.attachment_name);
            opt_str(t.skin_name);
            list(t.keys, [&](const KeyframeDeform& k) {
                w_.f32(k.time);
                curve(k.curve);
                deform_offsets(k.offsets);
            });
        });
        list(a.ik_tracks, [&](const IkTrack& t) {
            w_.varu(t.constraint_index);
            list(t.keys, [&](const KeyframeIk& k) {
                floats({k.time, k.mix, k.softness});
                // The same first three bits as in the IK constraint, without uniform and enabled.
                w_.u8(static_cast<std::uint8_t>(k.bend_positive | k.compress << 1 | k.stretch << 2));
                curve(k.curve);
            });
        });
        list(a.transform_tracks, [&](const TransformTrack& t) {
            w_.varu(t.constraint_index);
            list(t.keys, [&](const KeyframeTransform& k) {
                floats({k.time, k.rotate_mix, k.translate_mix, k.scale_mix, k.shear_mix});
                curve(k.curve);
            });
        });
        list(a.path_tracks, [&](const PathTrack& t) {
            w_.varu(t.constraint_index);
            // Path tracks have no mask: an empty list must still write its zero count, or the next
            // list would be read in its place.
            keys_f32(t.position);
            keys_f32(t.spacing);
            keys_vec2(t.mix);
        });
        list(a.physics_tracks, [&](const PhysicsTrack& t) {
            w_.varu(t.constraint_index);
            list(t.keys, [&](const KeyframePhysics& k) {
                floats({k.time, k.mix, k.wind, k.gravity});
                // The order of the pointers sets both the flag bits and the order of the floats.
                // Strength and mass alone give 2 + 8 = 10, then two floats. The optionals go
                // between the four fixed floats and the curve.
                const std::optional<float>* optionals[] = {&k.inertia, &k.strength, &k.damping, &k.mass,
                                                           &k.wind_angle};
                std::uint8_t flags = 0;
                for (int i = 0; i < 5; ++i)
                    if (optionals[i]->has_value()) flags |= static_cast<std::uint8_t>(1u << i);
                w_.u8(flags);
                for (const auto* o : optionals)
                    if (o->has_value()) w_.f32(**o);
                curve(k.curve);
            });
        });
        list(a.draw_order, [&](const DrawOrderKeyframe& k) {
            w_.f32(k.time);
            indices(k.order);
        });
        list(a.events, [&](const EventKeyframe& k) {
            w_.f32(k.time);
            str(k.name);
            // Tested by bits, so -0 is written out; a plain comparison with 0 would drop its sign.
            const bool has_float = !same_bits(k.float_value, 0);
            // An empty string is marked by a clear bit and never reaches the table through this
            // field. The integer is zigzag coded, so -1 takes one byte.
            w_.u8(static_cast<std::uint8_t>(int{k.int_value != 0} | int{has_float} << 1 | int{!k.string_value.empty()} << 2));
            if (k.int_value != 0) w_.vari(k.int_value);
            if (has_float) w_.f32(k.float_value);
            if (!k.string_value.empty()) str(k.string_value);
        });
    }

    ByteWriter w_;
    std::vector<std::string> table_;
    // Maps a string to its position in table_. The two must grow together, as intern() takes the
    // next index from the table's size.
    std::unordered_map<std::string, std::uint64_t> index_;
};

}  // namespace

// A fresh encoder for each call, so no strings or bytes carry over from an earlier skeleton.
Bytes encode_body(const SkeletonData& skeleton) { return BodyEncoder().finish(skeleton); }

}  // namespace kelmo::kfx_test
