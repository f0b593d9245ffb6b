#include "render/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <variant>

#include "pose/deform.hpp"
#include "render/clipper.hpp"
#include "skeleton/attachments.hpp"

namespace kelmo {

namespace emit_render {
// Atomic, so builds running on different threads still draw different serials; the first one
// handed out is 1.
constinit std::atomic<std::uint64_t> NEXT{1};
}  // namespace emit_render

namespace {

constexpr float kMinAlpha = 1e-4f;    // at or below: nothing is drawn
// Dark colours whose channels each differ by less than this may share one draw command.
constexpr float kDarkTolerance = 0.001f;
constexpr float kDimmed = 0.18f;  // alpha factor of the slots around a highlighted one

Color multiply(const Color& l, const Color& r) { return Color{l.r * r.r, l.g * r.g, l.b * r.b, l.a * r.a}; }

// Appends n default elements and returns the first; capacity grows
// geometrically so that repeated appends stay linear.
template <class T>
T* extend(std::vector<T>& list, std::size_t n) {
    const std::size_t old = list.size();
    // With size 90, capacity 100 and n = 20, this reserves max(110, 200) = 200. The pointer
    // returned below holds only until the list next reallocates, so callers fill the new elements
    // before appending anything else.
    if (list.capacity() - old < n) list.reserve(std::max(old + n, 2 * list.capacity()));
    list.resize(old + n);
    return list.data() + old;
}

// out[k] := base + in[k] for k < n. Blocks of eight on unaliased lists, so
// that the adds go four at a time without the loop needing an alias check.
void offset_indices(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, std::size_t n,
                    std::uint32_t base) {
    std::size_t k = 0;
    // For n = 20, two blocks cover entries 0 to 15 and the loop below does the last four. The two
    // lists must not overlap, as __restrict promises.
    for (; k + 8 <= n; k += 8) {
        for (std::size_t j = 0; j < 8; ++j) out[k + j] = base + in[k + j];
    }
    for (; k < n; ++k) out[k] = base + in[k];
}

// A NaN difference never counts as close.
bool close(float l, float r) { return std::fabs(l - r) < kDarkTolerance; }

// The clip set up by the last clipping attachment; it lasts until its end
// slot has been drawn, another clipping attachment replaces it, or the build
// ends.
struct ActiveClip {
    std::vector<ClipTriangle> triangles;
    // Empty when no slot ends the clip; an empty optional never equals a slot index, so the clip
    // then runs until it is replaced or the build is over.
    std::optional<std::size_t> end_slot;
    bool inverted = false;
};

// One build: the pose it draws, the output and its writable buffers, and
// the clip in force.
struct Build {
    const SkeletonData& skeleton;
    const Pose& pose;
    RenderOutput& output;
    float sequence_time;
    // These refer to the instance's own render lists, so the draw methods append straight to the
    // final output and must not keep element pointers across an append.
    std::vector<RenderVertex>& vertices;
    std::vector<std::uint32_t>& indices;
    std::optional<ActiveClip> clip;

    // One triangle through the clip in force, or as it is without one.
    // Returns the number of indices appended.
    std::uint32_t triangle(const std::array<RenderVertex, 3>& subject) {
        if (!clip) {
            const std::uint32_t n = low32(vertices.size());
            vertices.insert(vertices.end(), subject.begin(), subject.end());
            indices.push_back(n);
            indices.push_back(n + 1);
            indices.push_back(n + 2);
            return 3;
        }
        if (clip->inverted) return clip_triangle_inverted_with_tris(subject, clip->triangles, vertices, indices);
        return clip_triangle_with_tris_scratch(subject, clip->triangles, vertices, indices, output.clip_work_a,
                                               output.clip_work_b);
    }

    std::uint32_t draw_region(const RegionAttachment& region, const WorldTransform& m, const Color& slot_color);
    std::uint32_t draw_mesh(std::size_t slot, const MeshAttachment& mesh, const WorldTransform& m,
                            const Color& slot_color);
    void start_clip(std::size_t slot, const ClippingAttachment& clipping, const WorldTransform& m);
};

std::uint32_t Build::draw_region(const RegionAttachment& region, const WorldTransform& m, const Color& slot_color) {
    const Color color = multiply(slot_color, region.color);
    if (!(color.a > kMinAlpha)) return 0;

    const float angle_x = (region.rotation + 0.0f) * kDegToRad;
    const float angle_y = (region.rotation + 90.0f) * kDegToRad;
    const float cos1 = cos_f32(angle_x);
    const float sin1 = sin_f32(angle_x);
    const float cos2 = cos_f32(angle_y);
    const float sin2 = sin_f32(angle_y);
    const Vec2 axis_x{m.a * cos1 + m.b * sin1, m.c * cos1 + m.d * sin1};
    const Vec2 axis_y{m.a * cos2 + m.b * sin2, m.c * cos2 + m.d * sin2};
    const Vec2 centre = transform_point(m, region.x, region.y);
    const float hw = region.width * 0.5f;
    const float hh = region.height * 0.5f;
    const Vec2 half_x{hw * axis_x.x, hw * axis_x.y};
    const Vec2 half_y{hh * axis_y.x, hh * axis_y.y};

    const Vec2 p0{(centre.x - half_x.x) - half_y.x, (centre.y - half_x.y) - half_y.y};
    const Vec2 p1{(centre.x + half_x.x) - half_y.x, (centre.y + half_x.y) - half_y.y};
    const Vec2 p2{(centre.x + half_x.x) + half_y.x, (centre.y + half_x.y) + half_y.y};
    const Vec2 p3{(centre.x - half_x.x) + half_y.x, (centre.y - half_x.y) + half_y.y};

    // Texture rows run downwards: the bottom corners take v1.
    const auto [u0, v0, u1, v1] = region.uv;
    float left = u0, right = u1, top = v0, bottom = v1;
    if (const auto& seq = region.sequence;
        seq && seq->cols != 0 && seq->rows != 0 && seq->frame_count != 0 && !(seq->fps <= 0.0f)) {
        const std::uint32_t frame = saturating_u32(std::floor(seq->fps * sequence_time)) % seq->frame_count;
        const std::uint32_t col = frame % seq->cols;
        const std::uint32_t row = std::min(frame / seq->cols, seq->rows - 1);
        const float cw = (u1 - u0) / static_cast<float>(seq->cols);
        const float ch = (v1 - v0) / static_cast<float>(seq->rows);
        left = u0 + static_cast<float>(col) * cw;
        right = u0 + static_cast<float>(col + 1) * cw;
        top = v0 + static_cast<float>(row) * ch;
        bottom = v0 + static_cast<float>(row + 1) * ch;
    }

    const auto vertex = [&color](const Vec2& p, float u, float v) {
        return RenderVertex{p.x, p.y, u, v, color.r, color.g, color.b, color.a};
    };
    const RenderVertex c0 = vertex(p0, left, bottom);
    const RenderVertex c1 = vertex(p1, right, bottom);
    const RenderVertex c2 = vertex(p2, right, top);
    const RenderVertex c3 = vertex(p3, left, top);
    const std::uint32_t first = triangle({c0, c1, c2});
    return first + triangle({c0, c2, c3});
}

std::uint32_t Build::draw_mesh(std::size_t slot, const MeshAttachment& mesh, const WorldTransform& m,
                               const Color& slot_color) {
    // A linked mesh takes positions, weights and triangles from its parent,
    // and its texture coordinates, colour and texture from itself.
    const MeshAttachment* geometry = &mesh;
    std::size_t deform_slot = slot;
    const auto& deform_offsets = pose.deform_offsets;
    if (const auto& link = mesh.parent_mesh) {
        const MeshAttachment* parent = find_mesh_by_ref(skeleton, *link);
        if (parent != nullptr && parent->vertices.size() == mesh.uvs.size()) {
            geometry = parent;
            const bool own = slot < deform_offsets.size() && !deform_offsets[slot].empty();
            if (!own && link->inherit_deform) deform_slot = link->slot_index;
        }
    }

    const Color color = multiply(slot_color, mesh.color);
    if (!(color.a > kMinAlpha) || geometry->vertices.size() != mesh.uvs.size()) return 0;
    const std::span<const Vec2> deform = deform_slot < deform_offsets.size()
                                             ? std::span<const Vec2>(deform_offsets[deform_slot])
                                             : std::span<const Vec2>();

    const std::size_t count = geometry->vertices.size();
    const MeshSkinning& skinning = geometry->skinning;
    const std::span<const WorldTransform> bones = pose.world_transforms;
    const bool compiled = skinning.built && skinning.vertex_count == count && skinning.bone_limit <= bones.size();
    // Without a clip the vertices go straight into the output; a clip needs
    // them by index, so they go to the scratch list first.
    std::vector<RenderVertex>& target = clip ? output.mesh_scratch : vertices;
    if (clip) target.clear();
    const std::size_t base = target.size();
    RenderVertex* const written = extend(target, count);
    const Vec2* const uvs = mesh.uvs.data();
    const auto write = [&](std::size_t i, Vec2 p) {
        const Vec2 uv = uvs[i];
        written[i] = RenderVertex{p.x, p.y, uv.x, uv.y, color.r, color.g, color.b, color.a};
    };
    if (compiled) {
        for_each_skinned_vertex<WorldTransform>(geometry->vertices, skinning, deform, m, bones, write);
    } else {
        for_each_world_vertex<WorldTransform>(geometry->vertices, geometry->weights, deform, m, bones, write);
    }

    const std::span<const std::uint32_t> triples = geometry->indices;
    const auto used = [count](std::uint32_t i0, std::uint32_t i1, std::uint32_t i2) {
        return i0 < count && i1 < count && i2 < count;
    };
    std::uint32_t appended = 0;
    if (!clip) {
        const std::uint32_t first_vertex = low32(base);
        const std::size_t whole = triples.size() - triples.size() % 3;
        const std::size_t first = indices.size();
        std::uint32_t* out = extend(indices, whole);
        if (compiled && skinning.index_limit <= count) {
            // Every index was checked against the vertex count by compilation.
            offset_indices(out, triples.data(), whole, first_vertex);
            return low32(whole);
        }
        for (std::size_t k = 0; k < whole; k += 3) {
            const std::uint32_t i0 = triples[k], i1 = triples[k + 1], i2 = triples[k + 2];
            if (!used(i0, i1, i2)) continue;
            out[0] = first_vertex + i0;
            out[1] = first_vertex + i1;
            out[2] = first_vertex + i2;
            out += 3;
            appended += 3;
        }
        indices.resize(first + appended);
        return appended;
    }
    const std::vector<RenderVertex>& scratch = output.mesh_scratch;
    for (std::size_t k = 0; k + 3 <= triples.size(); k += 3) {
        const std::uint32_t i0 = triples[k], i1 = triples[k + 1], i2 = triples[k + 2];
        if (!used(i0, i1, i2)) continue;
        appended += triangle({scratch[i0], scratch[i1], scratch[i2]});
    }
    return appended;
}

void Build::start_clip(std::size_t slot, const ClippingAttachment& clipping, const WorldTransform& m) {
    const auto& deform_offsets = pose.deform_offsets;
    const std::span<const Vec2> deform =
        slot < deform_offsets.size() ? std::span<const Vec2>(deform_offsets[slot]) : std::span<const Vec2>();
    std::vector<Vec2>& polygon = output.clip_polygon_scratch;
    polygon.clear();
    world_vertices(clipping.polygon, clipping.weights, deform, m, pose.world_transforms, polygon);
    if (polygon.size() < 3) return;  // a clip in force stays
    clip.emplace(ActiveClip{triangulate_clip_polygon(polygon), clipping.end_slot, clipping.inverted});
}

// The map that re-textures what the slot draws for this attachment, or null.
const RegionMap* region_map_for(const Wardrobe& wardrobe, std::size_t slot, std::string_view name) {
    // Looked up by slot first and then by attachment name, so one slot can carry a different map
    // for each attachment it may show.
    const auto maps = wardrobe.slots.find(slot);
    if (maps == wardrobe.slots.end()) return nullptr;
    const auto found = maps->second.find(name);
    return found == maps->second.end() ? nullptr : &found->second;
}

void remap(std::span<RenderVertex> vertices, const RegionMap& map) {
    const auto [su0, sv0, su1, sv1] = map.source_uv;
    const auto [tu0, tv0, tu1, tv1] = map.target_uv;
    for (RenderVertex& v : vertices) {
        // A linear move from the source rectangle to the target one. With source u from 0.25 to
        // 0.75 and target from 0 to 0.5, u = 0.5 becomes 0.25 * 0.5 / 0.5 + 0 = 0.25. Being
        // linear, it also suits vertices that clipping interpolated.
        v.u = (v.u - su0) * (tu1 - tu0) / (su1 - su0) + tu0;
        v.v = (v.v - sv0) * (tv1 - tv0) / (sv1 - sv0) + tv0;
    }
}

}  // namespace

void push_command(std::vector<RenderCommand>& commands, std::vector<Color>& dark_colors,
                  std::vector<std::uint32_t>& materials, std::uint32_t texture_id, std::uint32_t blend_mode,
                  Color dark_color, std::uint32_t material, std::uint32_t first_index, std::uint32_t index_count) {
    // An empty draw leaves no command, so first_index strictly increases from one command to the
    // next, which picking's binary search relies on.
    if (index_count == 0) return;
    if (!commands.empty() && !dark_colors.empty() && !materials.empty()) {
        RenderCommand& last = commands.back();
        const Color& last_dark = dark_colors.back();
        if (last.texture_id == texture_id && last.blend_mode == blend_mode && close(last_dark.r, dark_color.r) &&
            close(last_dark.g, dark_color.g) && close(last_dark.b, dark_color.b) && materials.back() == material) {
            // Only the count grows, so the new indices must directly follow the last command's:
            // {first 0, count 6} plus 3 indices from 6 becomes {first 0, count 9}. The merged
            // command keeps the dark colour of its first draw.
            last.index_count += index_count;
            return;
        }
    }
    // The three lists run in parallel: entry k of each describes command k, so they must grow
    // together.
    commands.push_back(RenderCommand{texture_id, blend_mode, first_index, index_count});
    dark_colors.push_back(dark_color);
    materials.push_back(material);
}

RenderOutput::RenderOutput(const SkeletonData& skeleton) {
    const std::size_t slots = skeleton.slots.size();
    vertices = std::make_shared<std::vector<RenderVertex>>();
    indices = std::make_shared<std::vector<std::uint32_t>>();
    commands = std::make_shared<std::vector<RenderCommand>>();
    dark_colors = std::make_shared<std::vector<Color>>();
    materials = std::make_shared<std::vector<std::uint32_t>>();
    vertices->reserve(4 * slots);
    indices->reserve(6 * slots);
    commands->reserve(slots);
    dark_colors->reserve(slots);
    materials->reserve(slots);
    mesh_scratch.reserve(64);
    clip_polygon_scratch.reserve(32);
    clip_work_a.reserve(12);
    clip_work_b.reserve(12);
}

void build_render_data(const SkeletonData& skeleton, const Pose& pose, const RenderSettings& settings,
                       const Wardrobe& wardrobe, RenderOutput& output) {
    const std::size_t slot_count = skeleton.slots.size();
    std::vector<SlotRange>& slot_ranges = output.slot_ranges;
    slot_ranges.resize(slot_count);
    std::fill(slot_ranges.begin(), slot_ranges.end(), SlotRange{});
    output.build_serial = emit_render::NEXT.fetch_add(1);

    std::vector<RenderVertex>& vertices = writable_buffer(output.vertices);
    std::vector<std::uint32_t>& indices = writable_buffer(output.indices);
    std::vector<RenderCommand>& commands = writable_buffer(output.commands);
    std::vector<Color>& dark_colors = writable_buffer(output.dark_colors);
    std::vector<std::uint32_t>& materials = writable_buffer(output.materials);
    vertices.clear();
    indices.clear();
    commands.clear();
    dark_colors.clear();
    materials.clear();

    const std::span<const std::size_t> skins = pose.active_skin_list();
    Build build{skeleton, pose, output, settings.sequence_time, vertices, indices, std::nullopt};

    for (const std::size_t s : pose.draw_order) {
        const std::size_t vertex_start = vertices.size();
        const std::uint32_t index_start = low32(indices.size());
        if (s >= slot_count) continue;

        const SlotData& slot = skeleton.slots[s];
        const SlotState* state = s < pose.slot_states.size() ? &pose.slot_states[s] : nullptr;
        Color color = state ? state->color : slot.color;
        const Color dark = state ? state->dark_color : slot.dark_color;
        const bool visible = state ? state->visible : slot.visible;
        if (const auto tint = settings.slot_tints.find(s); tint != settings.slot_tints.end()) {
            color = multiply(color, tint->second);
        }

        const std::size_t bone = slot.bone_index;
        if (bone >= pose.world_transforms.size()) continue;
        const WorldTransform m = pose.world_transforms[bone];
        const auto found_material = settings.slot_materials.find(s);
        const std::uint32_t material = found_material == settings.slot_materials.end() ? 0 : found_material->second;
        const bool bone_on = bone >= pose.bone_active.size() || pose.bone_active[bone] == 1;

        const Attachment* attachment = nullptr;
        if (visible && bone_on) {
            const AttachmentFilter filter = state ? state->attachment.filter() : AttachmentFilter::setup();
            const std::optional<AttachmentLocation> location =
                attachment_location_for_skins(skeleton, s, skins, filter);
            if (location) attachment = location->get(skeleton);
        }
        if (attachment != nullptr) {
            const RegionMap* map = region_map_for(wardrobe, s, attachment->name());
            const std::uint32_t blend = static_cast<std::uint32_t>(slot.blend_mode);
            if (const auto* region = std::get_if<RegionAttachment>(attachment)) {
                const std::uint32_t count = build.draw_region(*region, m, color);
                push_command(commands, dark_colors, materials, map ? map->page : region->texture_id, blend, dark,
                             material, index_start, count);
            } else if (const auto* mesh = std::get_if<MeshAttachment>(attachment)) {
                const std::uint32_t count = build.draw_mesh(s, *mesh, m, color);
                push_command(commands, dark_colors, materials, map ? map->page : mesh->texture_id, blend, dark,
                             material, index_start, count);
            } else if (const auto* clipping = std::get_if<ClippingAttachment>(attachment)) {
                build.start_clip(s, *clipping, m);
            }
            if (map != nullptr) remap(std::span<RenderVertex>(vertices).subspan(vertex_start), *map);
        }

        slot_ranges[s] = SlotRange{index_start, low32(indices.size()) - index_start};
        if (settings.highlighted_slot && *settings.highlighted_slot != s) {
            for (RenderVertex& v : std::span<RenderVertex>(vertices).subspan(vertex_start)) v.a *= kDimmed;
        }
        if (build.clip && build.clip->end_slot == s) build.clip.reset();
    }
}

void build_render_with_slot_ranges(const SkeletonData& skeleton, const Pose& pose, const RenderSettings& settings,
                                   const Wardrobe& wardrobe, RenderOutput& output, std::span<SlotRange> destination) {
    build_render_data(skeleton, pose, settings, wardrobe, output);
    const std::vector<SlotRange>& slot_ranges = output.slot_ranges;
    const std::size_t n = std::min(destination.size(), slot_ranges.size());
    std::copy_n(slot_ranges.begin(), n, destination.begin());
    std::fill(destination.begin() + static_cast<std::ptrdiff_t>(n), destination.end(), SlotRange{});
}

}  // namespace kelmo
