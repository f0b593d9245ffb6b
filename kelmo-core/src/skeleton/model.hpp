// The skeleton data model: SkeletonData and every record nested in it.
//
// Records are plain values. Members are declared in the order of the
// skeleton format's field tables (also the order of a record's JSON array
// form), and their initialisers are the format's defaults. Cross-references
// are zero-based indices into the skeleton's lists; textures are named by id
// and attachments by name. The lists a skeleton has by the thousands, keys
// and the per-vertex lists of attachments, are KeyLists: a loader stores them
// in shared blocks (key_storage.hpp). The JSON field tables are in
// json/records.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/math.hpp"
#include "skeleton/key_storage.hpp"
#include "skeleton/mesh_autofit.hpp"
#include "skeleton/mesh_skinning.hpp"
#include "base/result.hpp"

namespace kelmo {

// ---------------------------------------------------------------------------
// Bones

enum class InheritMode : std::uint8_t { Normal = 0, OnlyTranslation = 1, NoRotation = 2, NoScale = 3 };

// A bone's local transform; angles in degrees.
struct BonePose {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float shear_x = 0.0f;
    float shear_y = 0.0f;
    friend bool operator==(const BonePose&, const BonePose&) = default;
};

enum class BoneControlShape : std::uint8_t {
    Bone = 0,
    Circle = 1,
    Diamond = 2,
    Box = 3,
    Crosshair = 4,
    SliderH = 5,
    SliderV = 6,
};

struct BoneLimits {
    bool lock_x = false;
    bool lock_y = false;
    bool lock_rotation = false;
    std::optional<std::array<float, 2>> x_range{};
    std::optional<std::array<float, 2>> y_range{};
    std::optional<std::array<float, 2>> rotation_range{};
    friend bool operator==(const BoneLimits&, const BoneLimits&) = default;
};

// Settings of a bone's on-screen control handle; carried, never interpreted.
struct BoneControl {
    BoneControlShape shape = BoneControlShape::Bone;
    std::optional<std::array<std::uint8_t, 3>> color{};
    float size = 16.0f;
    BoneLimits limits{};
    friend bool operator==(const BoneControl&, const BoneControl&) = default;
};

struct BoneData {
    std::string name{};
    std::optional<std::size_t> parent{};  // none: a root bone
    float length = 0.0f;
    InheritMode inherit = InheritMode::Normal;
    BonePose setup{};
    std::optional<BoneControl> control{};
    friend bool operator==(const BoneData&, const BoneData&) = default;
};

// ---------------------------------------------------------------------------
// Attachments

// One bone's influence on one vertex.
struct BoneWeight {
    std::size_t bone_index = 0;
    float weight = 0.0f;
    Vec2 local_pos{};
    friend bool operator==(const BoneWeight&, const BoneWeight&) = default;
};

// One vertex's influences.
using WeightList = KeyList<BoneWeight>;
// Empty (unweighted) or one list of influences per vertex.
using VertexWeights = KeyList<WeightList>;

// A linked mesh's reference to its parent mesh.
struct LinkedMeshRef {
    std::size_t slot_index = 0;
    std::optional<std::string> skin{};  // none: the slot's own attachments
    std::string attachment_name{};
    bool inherit_deform = true;
    friend bool operator==(const LinkedMeshRef&, const LinkedMeshRef&) = default;
};

// Flip-book playback of a region inside its uv rectangle.
struct SequenceConfig {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::uint32_t frame_count = 0;
    float fps = 0.0f;
    friend bool operator==(const SequenceConfig&, const SequenceConfig&) = default;
};

struct RegionAttachment {
    std::string name{};
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Color color{};
    std::uint32_t texture_id = 0;
    std::array<float, 4> uv{};  // u0, v0, u1, v1
    std::optional<SequenceConfig> sequence{};
    friend bool operator==(const RegionAttachment&, const RegionAttachment&) = default;
};

struct MeshAttachment {
    std::string name{};
    KeyList<Vec2> vertices{};
    KeyList<Vec2> uvs{};
    KeyList<std::uint32_t> indices{};
    VertexWeights weights{};
    Color color{};
    std::uint32_t texture_id = 0;
    std::optional<LinkedMeshRef> parent_mesh{};  // set: a linked mesh
    MeshSkinning skinning{};                     // set by compilation; in no file
    friend bool operator==(const MeshAttachment&, const MeshAttachment&) = default;
};

struct ClippingAttachment {
    std::string name{};
    KeyList<Vec2> polygon{};
    std::optional<std::size_t> end_slot{};  // none: clip to the end of the draw order
    VertexWeights weights{};
    bool inverted = false;
    friend bool operator==(const ClippingAttachment&, const ClippingAttachment&) = default;
};

struct PathAttachment {
    std::string name{};
    KeyList<Vec2> points{};
    bool closed = false;
    VertexWeights weights{};
    bool is_bezier = false;
    friend bool operator==(const PathAttachment&, const PathAttachment&) = default;
};

struct BoundingBoxAttachment {
    std::string name{};
    KeyList<Vec2> polygon{};
    VertexWeights weights{};
    Color color{0.28f, 0.86f, 0.48f, 1.0f};
    friend bool operator==(const BoundingBoxAttachment&, const BoundingBoxAttachment&) = default;
};

struct PointAttachment {
    std::string name{};
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    Color color{0.98f, 0.82f, 0.28f, 1.0f};
    friend bool operator==(const PointAttachment&, const PointAttachment&) = default;
};

// The attachment's kind is its variant number.
enum class AttachmentKind : std::uint32_t {
    Region = 0,
    Mesh = 1,
    Clipping = 2,
    Path = 3,
    BoundingBox = 4,
    Point = 5,
};

using AttachmentVariant = std::variant<RegionAttachment, MeshAttachment, ClippingAttachment, PathAttachment,
                                       BoundingBoxAttachment, PointAttachment>;

// What a slot shows or carries. It is the variant itself (std::get,
// std::get_if and index() apply directly) plus its kind and its name.
struct Attachment : AttachmentVariant {
    using AttachmentVariant::AttachmentVariant;

    AttachmentKind kind() const { return static_cast<AttachmentKind>(index()); }
    // The name of whichever record the attachment holds.
    std::string_view name() const {
        return std::visit([](const auto& a) -> std::string_view { return a.name; },
                          as_variant());
    }
    const AttachmentVariant& as_variant() const { return *this; }
    AttachmentVariant& as_variant() { return *this; }
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// ---------------------------------------------------------------------------
// Slots

enum class BlendMode : std::uint32_t { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

// 0 Normal, 1 Additive, 2 Multiply, 3 Screen; any other number fails.
Result<BlendMode> blend_mode_from_u32(std::uint32_t value);

struct SlotData {
    std::string name{};
    std::size_t bone_index = 0;
    Color color{};
    Color dark_color{1.0f, 1.0f, 1.0f, 1.0f};
    BlendMode blend_mode = BlendMode::Normal;
    bool visible = true;
    std::optional<Attachment> attachment{};  // shown in the setup pose
    std::vector<Attachment> extra_attachments{};
    friend bool operator==(const SlotData&, const SlotData&) = default;
};

// ---------------------------------------------------------------------------
// Skins and textures

struct SkinEntry {
    std::size_t slot_index = 0;
    Attachment attachment{};
    friend bool operator==(const SkinEntry&, const SkinEntry&) = default;
};

struct Skin {
    std::string name{};
    std::vector<SkinEntry> entries{};
    std::vector<std::size_t> bones{};        // bones the skin activates
    std::vector<std::size_t> constraints{};  // constraints the skin activates
    friend bool operator==(const Skin&, const Skin&) = default;
};

struct TextureAsset {
    // Texel indices (x + y * width) at which opacity flips, starting from
    // transparent; none: the texture gives picking no alpha information.
    std::optional<std::vector<std::uint32_t>> pick_alpha_edges{};
    std::uint32_t id = 0;
    std::string name{};
    std::string path{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const TextureAsset&, const TextureAsset&) = default;
};

// ---------------------------------------------------------------------------
// Keyframes and curves

enum class CurveKind : std::uint32_t { Linear = 0, Step = 1, Bezier = 2 };

// Shape of the segment from a key to the next. Only Bezier uses the control
// points (cx1, cy1) and (cx2, cy2); the other kinds keep them at zero.
struct Curve {
    CurveKind kind = CurveKind::Linear;
    float cx1 = 0.0f;
    float cy1 = 0.0f;
    float cx2 = 0.0f;
    float cy2 = 0.0f;
    friend bool operator==(const Curve&, const Curve&) = default;
};

struct KeyframeF32 {
    float time = 0.0f;
    float value = 0.0f;
    Curve curve{};
    friend bool operator==(const KeyframeF32&, const KeyframeF32&) = default;
};

struct KeyframeVec2 {
    float time = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    Curve curve{};
    friend bool operator==(const KeyframeVec2&, const KeyframeVec2&) = default;
};

struct KeyframeColor {
    float time = 0.0f;
    Color color{};
    Curve curve{};
    friend bool operator==(const KeyframeColor&, const KeyframeColor&) = default;
};

struct KeyframeBool {
    float time = 0.0f;
    bool visible = false;
    friend bool operator==(const KeyframeBool&, const KeyframeBool&) = default;
};

struct KeyframeAttachment {
    float time = 0.0f;
    std::optional<std::string> name{};  // none: the slot shows nothing
    friend bool operator==(const KeyframeAttachment&, const KeyframeAttachment&) = default;
};

struct KeyframeDeform {
    float time = 0.0f;
    std::vector<Vec2> offsets{};  // missing trailing offsets count as (0, 0)
    Curve curve{};
    friend bool operator==(const KeyframeDeform&, const KeyframeDeform&) = default;
};

struct KeyframeIk {
    float time = 0.0f;
    float mix = 0.0f;
    float softness = 0.0f;
    bool bend_positive = false;
    bool compress = false;
    bool stretch = false;
    Curve curve{};
    friend bool operator==(const KeyframeIk&, const KeyframeIk&) = default;
};

// The rotation mix comes first here, unlike in TransformConstraint.
struct KeyframeTransform {
    float time = 0.0f;
    float rotate_mix = 0.0f;
    float translate_mix = 0.0f;
    float scale_mix = 0.0f;
    float shear_mix = 0.0f;
    Curve curve{};
    friend bool operator==(const KeyframeTransform&, const KeyframeTransform&) = default;
};

// A none leaves the constraint's own value in place.
struct KeyframePhysics {
    float time = 0.0f;
    float mix = 0.0f;
    float wind = 0.0f;
    float gravity = 0.0f;
    std::optional<float> inertia{};
    std::optional<float> strength{};
    std::optional<float> damping{};
    std::optional<float> mass{};
    std::optional<float> wind_angle{};
    Curve curve{};
    friend bool operator==(const KeyframePhysics&, const KeyframePhysics&) = default;
};

struct DrawOrderKeyframe {
    float time = 0.0f;
    std::vector<std::size_t> order{};  // slot indices, the first drawn first
    friend bool operator==(const DrawOrderKeyframe&, const DrawOrderKeyframe&) = default;
};

struct EventKeyframe {
    float time = 0.0f;
    std::string name{};
    std::int32_t int_value = 0;
    float float_value = 0.0f;
    std::string string_value{};
    friend bool operator==(const EventKeyframe&, const EventKeyframe&) = default;
};

// ---------------------------------------------------------------------------
// Constraints

struct IkConstraint {
    std::string name{};
    std::vector<std::size_t> bones{};
    std::size_t target_bone = 0;
    float mix = 0.0f;
    bool bend_positive = false;
    float softness = 0.0f;
    bool compress = false;
    bool stretch = false;
    bool uniform = false;
    bool enabled = true;
    friend bool operator==(const IkConstraint&, const IkConstraint&) = default;
};

struct TransformConstraint {
    std::string name{};
    std::size_t source_bone = 0;
    std::vector<std::size_t> target_bones{};
    float translate_mix = 0.0f;
    float rotate_mix = 0.0f;
    float scale_mix = 0.0f;
    float shear_mix = 0.0f;
    float translate_x_to_rotate = 0.0f;
    float offset_rotation = 0.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float offset_scale_x = 0.0f;
    float offset_scale_y = 0.0f;
    float offset_shear_y = 0.0f;
    bool local = false;
    bool relative = false;
    friend bool operator==(const TransformConstraint&, const TransformConstraint&) = default;
};

enum class PathSpacingMode : std::uint8_t { Fixed = 0, Percent = 1, Length = 2 };

struct PathConstraint {
    std::string name{};
    std::size_t path_slot = 0;
    std::vector<std::size_t> bones{};
    float position = 0.0f;
    float spacing = 0.0f;
    float mix_position = 0.0f;
    float mix_rotate = 0.0f;
    bool position_percent = true;
    PathSpacingMode spacing_mode = PathSpacingMode::Fixed;
    float offset_rotation = 0.0f;
    friend bool operator==(const PathConstraint&, const PathConstraint&) = default;
};

struct PhysicsConstraint {
    std::string name{};
    std::size_t bone_index = 0;
    float inertia = 0.0f;
    float strength = 0.0f;
    float damping = 0.0f;
    float gravity = 0.0f;
    float wind = 0.0f;
    float wind_angle = 0.0f;
    float wind_turbulence = 0.35f;
    float gravity_angle = -90.0f;
    float rotate_mix = 0.0f;
    float translate_mix = 0.0f;
    std::optional<float> translate_y_mix{};  // none: y uses translate_mix
    float scale_x_mix = 0.0f;
    float shear_x_mix = 0.0f;
    float mass = 1.0f;
    float limit = 500.0f;
    float max_angle = 65.0f;
    float mix = 1.0f;
    float step = 1.0f / 60.0f;
    bool enabled = true;
    friend bool operator==(const PhysicsConstraint&, const PhysicsConstraint&) = default;
};

enum class PropertyTargetKind : std::uint8_t {
    BoneTranslateX = 0,
    BoneTranslateY = 1,
    BoneRotation = 2,
    BoneScaleX = 3,
    BoneScaleY = 4,
    BoneShearX = 5,
    SlotAlpha = 6,
    IkMix = 7,
    PhysicsWind = 8,
    PhysicsStrength = 9,
    PhysicsMix = 10,
    PathPosition = 11,
    TransformMix = 12,
};

enum class DriverSource : std::uint8_t {
    Manual = 0,
    BoneX = 1,
    BoneY = 2,
    BoneRotation = 3,
    BoneScaleX = 4,
    BoneScaleY = 5,
};

struct PropertyDriverTarget {
    PropertyTargetKind kind = PropertyTargetKind::BoneTranslateX;
    std::size_t target_index = 0;  // a bone, slot or constraint, by kind
    float min_value = 0.0f;
    float max_value = 0.0f;
    bool additive = false;
    Curve curve{};
    friend bool operator==(const PropertyDriverTarget&, const PropertyDriverTarget&) = default;
};

struct SliderConstraint {
    std::string name{};
    std::size_t animation_index = 0;
    float value = 0.0f;
    float mix = 0.0f;
    std::optional<std::size_t> driver_bone{};
    float driver_min_x = 0.0f;
    float driver_max_x = 100.0f;
    DriverSource driver_source = DriverSource::Manual;
    bool drive_properties_only = false;
    std::vector<PropertyDriverTarget> targets{};
    friend bool operator==(const SliderConstraint&, const SliderConstraint&) = default;
};

// The constraint's kind is its variant number.
enum class ConstraintKind : std::uint32_t { Ik = 0, Transform = 1, Path = 2, Physics = 3, Slider = 4 };

using ConstraintVariant =
    std::variant<IkConstraint, TransformConstraint, PathConstraint, PhysicsConstraint, SliderConstraint>;

// One entry of a skeleton's constraints; its position there is its index.
struct Constraint : ConstraintVariant {
    using ConstraintVariant::ConstraintVariant;

    ConstraintKind kind() const { return static_cast<ConstraintKind>(index()); }
    // The name of whichever record the constraint holds, borrowed from it.
    std::string_view name() const {
        return std::visit([](const auto& c) -> std::string_view { return c.name; },
                          as_variant());
    }
    const ConstraintVariant& as_variant() const { return *this; }
    ConstraintVariant& as_variant() { return *this; }
    friend bool operator==(const Constraint&, const Constraint&) = default;
};

// ---------------------------------------------------------------------------
// Animations

struct BoneTrack {
    std::size_t bone_index = 0;
    KeyList<KeyframeVec2> translate{};
    KeyList<KeyframeF32> rotate{};
    KeyList<KeyframeVec2> scale{};
    KeyList<KeyframeVec2> shear{};
    friend bool operator==(const BoneTrack&, const BoneTrack&) = default;
};

struct SlotTrack {
    std::size_t slot_index = 0;
    KeyList<KeyframeColor> color{};
    KeyList<KeyframeColor> dark_color{};
    KeyList<KeyframeBool> visible{};
    KeyList<KeyframeAttachment> attachment{};
    friend bool operator==(const SlotTrack&, const SlotTrack&) = default;
};

struct DeformTrack {
    std::size_t slot_index = 0;
    std::optional<std::string> attachment_name{};  // none: any attachment
    std::optional<std::string> skin_name{};        // none: any skin; "default": the slot's own
    KeyList<KeyframeDeform> keys{};
    friend bool operator==(const DeformTrack&, const DeformTrack&) = default;
};

struct IkTrack {
    std::size_t constraint_index = 0;
    KeyList<KeyframeIk> keys{};
    friend bool operator==(const IkTrack&, const IkTrack&) = default;
};

struct TransformTrack {
    std::size_t constraint_index = 0;
    KeyList<KeyframeTransform> keys{};
    friend bool operator==(const TransformTrack&, const TransformTrack&) = default;
};

struct PathTrack {
    std::size_t constraint_index = 0;
    KeyList<KeyframeF32> position{};
    KeyList<KeyframeF32> spacing{};
    KeyList<KeyframeVec2> mix{};  // x: rotate mix, y: position mix
    friend bool operator==(const PathTrack&, const PathTrack&) = default;
};

struct PhysicsTrack {
    std::size_t constraint_index = 0;
    KeyList<KeyframePhysics> keys{};
    friend bool operator==(const PhysicsTrack&, const PhysicsTrack&) = default;
};

struct Animation {
    std::string name{};
    float duration = 0.0f;
    std::vector<BoneTrack> bone_tracks{};
    std::vector<SlotTrack> slot_tracks{};
    std::vector<DeformTrack> deform_tracks{};
    std::vector<IkTrack> ik_tracks{};
    std::vector<TransformTrack> transform_tracks{};
    std::vector<PathTrack> path_tracks{};
    std::vector<PhysicsTrack> physics_tracks{};
    KeyList<DrawOrderKeyframe> draw_order{};
    KeyList<EventKeyframe> events{};
    friend bool operator==(const Animation&, const Animation&) = default;
};

// ---------------------------------------------------------------------------
// Editor data: carried with the skeleton, used by nothing in the runtime.

struct DrawOrderGroup {
    std::string name{};
    std::vector<std::size_t> slots{};
    std::array<std::uint8_t, 3> color{0, 0, 0};
    bool collapsed = false;
    friend bool operator==(const DrawOrderGroup&, const DrawOrderGroup&) = default;
};

struct HierarchyGroup {
    std::string name{};
    std::array<std::uint8_t, 3> color{96, 178, 236};
    bool collapsed = false;
    std::vector<std::size_t> bones{};
    std::vector<std::size_t> slots{};
    friend bool operator==(const HierarchyGroup&, const HierarchyGroup&) = default;
};

struct ControlPin {
    std::string name{};
    std::size_t slot_index = 0;
    Vec2 rest_pos{};
    float radius = 0.0f;
    bool locked = false;
    friend bool operator==(const ControlPin&, const ControlPin&) = default;
};

struct AudioClipTrack {
    std::string name{};
    std::string path{};
    float start_time = 0.0f;
    float volume = 1.0f;
    bool muted = false;
    float bpm = 120.0f;
    friend bool operator==(const AudioClipTrack&, const AudioClipTrack&) = default;
};

// ---------------------------------------------------------------------------
// The skeleton

struct SkeletonData {
    std::string name{};
    std::vector<BoneData> bones{};
    std::vector<SlotData> slots{};
    std::vector<Animation> animations{};
    std::vector<Skin> skins{};
    std::vector<Constraint> constraints{};
    std::vector<TextureAsset> textures{};
    std::vector<DrawOrderGroup> draw_order_groups{};
    std::vector<HierarchyGroup> hierarchy_groups{};
    std::vector<ControlPin> control_pins{};
    std::vector<AudioClipTrack> audio_tracks{};
    AutoMeshSettings auto_mesh_settings{};
    std::vector<std::size_t> update_order{};  // parents before children; set by compilation
    // Identity of the compiled skeleton; carried by no file, 0 until compiled.
    std::uint64_t topology = 0;
    friend bool operator==(const SkeletonData&, const SkeletonData&) = default;
};

// The constraint at index i when it is of kind T, else null.
template <class T>
const T* constraint_as(const SkeletonData& skeleton, std::size_t i) {
    if (i >= skeleton.constraints.size()) return nullptr;
    return std::get_if<T>(&skeleton.constraints[i].as_variant());
}

}  // namespace kelmo
