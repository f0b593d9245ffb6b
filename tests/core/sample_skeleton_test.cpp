// Reads the sample character samples/hero.json and checks a broad set of the
// values it carries: counts, bones, every attachment kind, skins, textures,
// the constraints in order, both animations and the editor data.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "skeleton/model.hpp"
#include "json/loader.hpp"

namespace kelmo {
namespace {

// Parses one sample character once for the whole suite and lets the tests compare parts of the
// shared result with literal values. The suite setup locates the samples folder, reads the text
// and fills a static skeleton; the per-test setup then stops a test before its body if the text
// was empty or the parse failed. The tests see the skeleton through a const reference, so they can
// run in whatever order. Bones, slots, constraints and animations refer to one another by index,
// so inserting an element in the middle of a list in the JSON shifts expectations in several tests
// at once.
std::string samples_dir() {
#ifdef KELMO_SAMPLES_DIR
    // When the build defines this macro it wins over the path worked out from the source file. It
    // has to expand to something a std::string can be built from, such as a quoted path.
    return KELMO_SAMPLES_DIR;
#else
    // __FILE__ holds the path as the compiler was given it. If that was relative, the result is
    // relative too and resolves against the directory the test is run from.
    std::string file = __FILE__;  // .../tests/core/sample_skeleton_test.cpp
    for (int i = 0; i < 3; ++i) {
        // Both separators are searched because Windows paths can contain either.
        const auto slash = file.find_last_of("/\\");
        // With no separator left the path collapses to the current directory and stays there on
        // later rounds. A relative tests/core/x.cpp goes to tests/core, tests and then ".", which
        // gives ./samples.
        file = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    }
    return file + "/samples";
#endif
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened raises no error here: nothing reaches the string stream and the
    // result is an empty string, which SetUp reports. Binary mode keeps line endings exactly as
    // they are stored.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// GoogleTest builds a new fixture object for each test, so the parsed skeleton lives in static
// members to survive from one test to the next. The suite setup owns the allocation and the suite
// teardown frees it.
class HeroSample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        text_ = new std::string(read_file(samples_dir() + "/hero.json"));
        // Allocated before parsing, so the pointer is valid even when the parse fails and hero()
        // can be called at any time between suite setup and teardown.
        hero_ = new SkeletonData();
        json::Error error;
        // The outcome is stored instead of asserted, which lets SetUp report it for each test. The
        // error object is local to this function, so its text has to be copied out on failure.
        ok_ = json::read_skeleton_text(*text_, *hero_, error);
        if (!ok_) message_ = error.text();
    }
    static void TearDownTestSuite() {
        delete hero_;
        delete text_;
        // Clearing the pointers leaves no dangling addresses behind if the suite is set up again,
        // as happens when GoogleTest repeats the run.
        hero_ = nullptr;
        text_ = nullptr;
    }
    void SetUp() override {
        // Checked before the parse result so that a missing file is reported with its path and not
        // as a parser error about empty text. A fatal failure in SetUp keeps GoogleTest from
        // running the test body.
        ASSERT_FALSE(text_->empty()) << "could not read " << samples_dir() << "/hero.json";
        ASSERT_TRUE(ok_) << message_;
    }

    static const SkeletonData& hero() { return *hero_; }
    // Looks only at the attachment set on the slot itself, not at its extra attachments or at skin
    // entries. A bad slot index, an empty slot or an attachment of a kind other than T each end in
    // an exception, which GoogleTest by default reports as a failure of the current test. The
    // returned reference points into the shared skeleton and lasts until the suite teardown.
    template <class T>
    static const T& slot_attachment(std::size_t slot) {
        const auto& a = hero().slots.at(slot).attachment;
        if (!a.has_value()) throw std::runtime_error("slot " + std::to_string(slot) + " has no attachment");
        return std::get<T>(*a);
    }

    static inline std::string* text_ = nullptr;
    static inline SkeletonData* hero_ = nullptr;
    static inline bool ok_ = false;
    static inline std::string message_;
};

// Written as the division and not as a rounded decimal, because the physics step is compared with
// it for exact equality.
constexpr float kStep = 1.0f / 60.0f;

// These totals back the literal indices used in the other tests: 23 bones make 22 the last valid
// bone index, and 21 slots make 20 the last valid slot index.
TEST_F(HeroSample, ReadsWithExpectedCounts) {
    const auto& s = hero();
    EXPECT_EQ(s.name, "hero");
    EXPECT_EQ(s.bones.size(), 23u);
    EXPECT_EQ(s.slots.size(), 21u);
    EXPECT_EQ(s.animations.size(), 2u);
    EXPECT_EQ(s.skins.size(), 2u);
    EXPECT_EQ(s.constraints.size(), 6u);
    EXPECT_EQ(s.textures.size(), 2u);
    EXPECT_EQ(s.draw_order_groups.size(), 3u);
    EXPECT_EQ(s.hierarchy_groups.size(), 3u);
    EXPECT_EQ(s.control_pins.size(), 2u);
    EXPECT_EQ(s.audio_tracks.size(), 2u);
    // Not in the file: read as the defaults, left for compilation.
    EXPECT_TRUE(s.update_order.empty());
    EXPECT_EQ(s.topology, 0u);
}

// Reads the same text into a fresh object and compares the two as a whole. State carried over
// between reads, or a compared field left unset by the loader, could show up here as a difference.
TEST_F(HeroSample, ReadingTwiceGivesEqualSkeletons) {
    SkeletonData again;
    json::Error error;
    ASSERT_TRUE(json::read_skeleton_text(*text_, again, error)) << error.text();
    EXPECT_TRUE(again == hero());
}

// In each parent link checked here the parent has a lower index than the child, for example 8
// under 7 and 9 under 8. Reordering bones in the sample must carry the parent numbers along.
TEST_F(HeroSample, BoneHierarchyAndSetup) {
    const auto& b = hero().bones;
    EXPECT_EQ(b[0].name, "root");
    // A missing parent is an empty optional and not index 0, since 0 is a real bone: the hip just
    // below names it as its parent.
    EXPECT_FALSE(b[0].parent.has_value());
    EXPECT_EQ(b[0].setup, (BonePose{0, 0, 0, 1, 1, 0, 0}));

    EXPECT_EQ(b[1].name, "hip");
    EXPECT_EQ(b[1].parent, std::optional<std::size_t>(0));
    // EXPECT_FLOAT_EQ accepts a difference of up to four units in the last place, whereas
    // EXPECT_EQ on poses, colours and other structs goes through their own equality operator.
    EXPECT_FLOAT_EQ(b[1].length, 15.0f);
    EXPECT_FLOAT_EQ(b[1].setup.y, 95.0f);
    EXPECT_FLOAT_EQ(b[1].setup.rotation, 90.0f);
    EXPECT_EQ(b[1].inherit, InheritMode::Normal);

    EXPECT_EQ(b[4].name, "head");
    EXPECT_EQ(b[4].parent, std::optional<std::size_t>(3));
    EXPECT_EQ(b[4].inherit, InheritMode::NoScale);

    EXPECT_EQ(b[8].name, "lower_arm_r");
    EXPECT_EQ(b[8].parent, std::optional<std::size_t>(7));
    EXPECT_FLOAT_EQ(b[8].setup.x, 28.0f);
    EXPECT_FLOAT_EQ(b[8].setup.rotation, 10.0f);

    EXPECT_EQ(b[9].name, "weapon");
    EXPECT_EQ(b[9].parent, std::optional<std::size_t>(8));
    EXPECT_EQ(b[9].inherit, InheritMode::NoScale);
    EXPECT_FLOAT_EQ(b[9].length, 60.0f);

    EXPECT_EQ(b[11].name, "shin_l");
    EXPECT_EQ(b[11].parent, std::optional<std::size_t>(10));
    EXPECT_FLOAT_EQ(b[11].setup.rotation, -3.0f);

    EXPECT_EQ(b[17].name, "cape_1");
    EXPECT_EQ(b[17].inherit, InheritMode::NoRotation);
    EXPECT_FLOAT_EQ(b[17].setup.rotation, -90.0f);
    EXPECT_EQ(b[19].parent, std::optional<std::size_t>(18));

    EXPECT_EQ(b[20].name, "shadow");
    EXPECT_EQ(b[20].parent, std::optional<std::size_t>(1));
    EXPECT_EQ(b[20].inherit, InheritMode::OnlyTranslation);
    // Taken in the frame of the hip, which is turned by 90 degrees, an x of -95 points straight
    // down and cancels the hip's own y of 95. The two numbers have to change together to keep the
    // shadow at ground height.
    EXPECT_FLOAT_EQ(b[20].setup.x, -95.0f);
    EXPECT_FLOAT_EQ(b[20].setup.scale_y, 0.35f);
    EXPECT_FLOAT_EQ(b[20].setup.shear_x, 0.0f);

    EXPECT_EQ(b[22].name, "belt");
    EXPECT_EQ(b[22].parent, std::optional<std::size_t>(2));
    EXPECT_FALSE(b[22].control.has_value());
}

TEST_F(HeroSample, BoneControls) {
    const auto& b = hero().bones;
    ASSERT_TRUE(b[0].control.has_value());
    EXPECT_EQ(b[0].control->shape, BoneControlShape::Crosshair);
    EXPECT_FLOAT_EQ(b[0].control->size, 24.0f);
    EXPECT_FALSE(b[0].control->color.has_value());
    // Comparing with a default-constructed value covers all the limits in one check, so a lock or
    // range that the file does not set cannot slip in unnoticed.
    EXPECT_EQ(b[0].control->limits, BoneLimits{});

    // Written in array form: shape, colour, size.
    ASSERT_TRUE(b[9].control.has_value());
    EXPECT_EQ(b[9].control->shape, BoneControlShape::Diamond);
    // The colour is optional, and comparing an optional with a plain value is false when it is
    // empty. This one check therefore covers both presence and content.
    EXPECT_EQ(b[9].control->color, (std::array<std::uint8_t, 3>{230, 230, 240}));
    EXPECT_FLOAT_EQ(b[9].control->size, 14.0f);

    ASSERT_TRUE(b[14].control.has_value());
    EXPECT_EQ(b[14].control->shape, BoneControlShape::Circle);
    EXPECT_TRUE(b[14].control->limits.lock_rotation);
    EXPECT_FALSE(b[14].control->limits.lock_x);

    ASSERT_TRUE(b[21].control.has_value());
    const auto& lean = *b[21].control;
    EXPECT_EQ(lean.shape, BoneControlShape::SliderH);
    EXPECT_EQ(lean.color, (std::array<std::uint8_t, 3>{255, 200, 0}));
    EXPECT_TRUE(lean.limits.lock_y);
    EXPECT_TRUE(lean.limits.lock_rotation);
    // The same 80 to 120 appears as the driver range of the slider constraint, which is driven by
    // this bone's x. Here it limits the control, so both ends of the slider can be reached.
    EXPECT_EQ(lean.limits.x_range, (std::array<float, 2>{80.0f, 120.0f}));
    EXPECT_FALSE(lean.limits.y_range.has_value());
}

TEST_F(HeroSample, SlotsAndBlendModes) {
    const auto& sl = hero().slots;
    EXPECT_EQ(sl[0].name, "shadow");
    EXPECT_EQ(sl[0].bone_index, 20u);
    EXPECT_EQ(sl[0].blend_mode, BlendMode::Multiply);
    EXPECT_EQ(sl[0].color, (Color{1, 1, 1, 0.55f}));
    EXPECT_EQ(sl[0].dark_color, (Color{1, 1, 1, 1}));
    EXPECT_TRUE(sl[0].visible);

    EXPECT_EQ(sl[8].name, "weapon_fx");
    EXPECT_EQ(sl[8].blend_mode, BlendMode::Additive);
    // The slot starts empty while still carrying two extra attachments, so slot_attachment would
    // throw for it. Tests that need these regions go through extra_attachments by position, which
    // makes their order matter.
    EXPECT_FALSE(sl[8].attachment.has_value());
    ASSERT_EQ(sl[8].extra_attachments.size(), 2u);
    EXPECT_EQ(sl[8].extra_attachments[0].name(), "slash");
    EXPECT_EQ(sl[8].extra_attachments[1].name(), "spark");

    EXPECT_EQ(sl[11].name, "torso");
    EXPECT_EQ(sl[11].dark_color, (Color{0.1f, 0.05f, 0.1f, 1}));

    EXPECT_EQ(sl[12].name, "belt");
    EXPECT_FALSE(sl[12].attachment.has_value());  // written as null

    EXPECT_EQ(sl[16].name, "eyes");
    ASSERT_EQ(sl[16].extra_attachments.size(), 1u);
    EXPECT_EQ(sl[16].extra_attachments[0].name(), "eyes_closed");

    EXPECT_EQ(sl[19].name, "hitbox");
    // Visibility is separate from the attachment: this hidden slot still holds the bounding box
    // that another test reads.
    EXPECT_FALSE(sl[19].visible);
    EXPECT_EQ(sl[20].name, "weapon_tip");
    EXPECT_EQ(sl[20].bone_index, 9u);
}

TEST_F(HeroSample, OneAttachmentOfEachKind) {
    const auto& region = slot_attachment<RegionAttachment>(0);
    EXPECT_EQ(region.name, "shadow");
    EXPECT_FLOAT_EQ(region.width, 90.0f);
    EXPECT_FLOAT_EQ(region.height, 24.0f);
    EXPECT_EQ(region.texture_id, 1u);
    EXPECT_EQ(region.color, (Color{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(region.uv[0], 0.5234f);
    EXPECT_FLOAT_EQ(region.uv[3], 0.5156f);
    EXPECT_FALSE(region.sequence.has_value());

    const auto& slash = std::get<RegionAttachment>(hero().slots[8].extra_attachments[0]);
    ASSERT_TRUE(slash.sequence.has_value());
    EXPECT_EQ(*slash.sequence, (SequenceConfig{4, 2, 8, 24.0f}));
    EXPECT_EQ(std::get<RegionAttachment>(hero().slots[8].extra_attachments[1]).texture_id, 2u);

    const auto& path = slot_attachment<PathAttachment>(1);
    EXPECT_EQ(path.name, "cape_path");
    EXPECT_EQ(path.points.size(), 9u);
    EXPECT_EQ(path.points[4], (Vec2{10, 2}));
    EXPECT_FALSE(path.closed);
    EXPECT_TRUE(path.is_bezier);
    EXPECT_TRUE(path.weights.empty());

    const auto& cape = slot_attachment<MeshAttachment>(2);
    EXPECT_EQ(cape.name, "cape");
    EXPECT_EQ(cape.vertices.size(), 8u);
    EXPECT_EQ(cape.uvs.size(), 8u);
    EXPECT_EQ(cape.indices.size(), 18u);
    ASSERT_EQ(cape.weights.size(), 8u);
    EXPECT_EQ(cape.weights[0], (WeightList{{17, 1.0f, {0, 10}}}));
    ASSERT_EQ(cape.weights[2].size(), 2u);
    EXPECT_EQ(cape.weights[2][0], (BoneWeight{17, 0.5f, {20, 12}}));
    EXPECT_EQ(cape.weights[2][1], (BoneWeight{18, 0.5f, {0, 12}}));
    EXPECT_EQ(cape.weights[5][1].bone_index, 19u);
    EXPECT_FLOAT_EQ(cape.weights[5][1].weight, 0.4f);
    EXPECT_EQ(cape.color, (Color{0.85f, 0.15f, 0.2f, 1}));
    EXPECT_FALSE(cape.parent_mesh.has_value());

    const auto& torso = slot_attachment<MeshAttachment>(11);
    EXPECT_EQ(torso.name, "torso");
    EXPECT_EQ(torso.vertices.size(), 6u);
    EXPECT_EQ(torso.vertices[5], (Vec2{48, -17}));
    EXPECT_EQ(torso.uvs.size(), 6u);
    EXPECT_EQ(torso.indices, (KeyList<std::uint32_t>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}));
    EXPECT_TRUE(torso.weights.empty());

    const auto& clip = slot_attachment<ClippingAttachment>(15);
    EXPECT_EQ(clip.name, "face_mask");
    EXPECT_EQ(clip.polygon.size(), 6u);
    EXPECT_EQ(clip.end_slot, std::optional<std::size_t>(16));
    EXPECT_FALSE(clip.inverted);
    EXPECT_TRUE(clip.weights.empty());

    const auto& box = slot_attachment<BoundingBoxAttachment>(19);
    EXPECT_EQ(box.name, "body_hitbox");
    EXPECT_EQ(box.polygon.size(), 4u);
    EXPECT_EQ(box.polygon[2], (Vec2{50, -20}));
    EXPECT_EQ(box.color, (Color{0.3f, 0.9f, 0.5f, 1}));

    // Written in array form.
    const auto& point = slot_attachment<PointAttachment>(20);
    EXPECT_EQ(point.name, "weapon_tip");
    EXPECT_FLOAT_EQ(point.x, 58.0f);
    EXPECT_FLOAT_EQ(point.y, 0.0f);
    EXPECT_FLOAT_EQ(point.rotation, 0.0f);
    EXPECT_EQ(point.color, (Color{1, 0.35f, 0.2f, 1}));
}

TEST_F(HeroSample, SkinsWithLinkedMeshAndRestrictions) {
    const auto& def = hero().skins[0];
    EXPECT_EQ(def.name, "default");
    ASSERT_EQ(def.entries.size(), 2u);
    // Slot 12 is written with no attachment of its own, so the belt is found only through this
    // skin entry.
    EXPECT_EQ(def.entries[0].slot_index, 12u);
    EXPECT_EQ(def.entries[0].attachment.name(), "belt");
    EXPECT_EQ(def.entries[1].slot_index, 13u);
    EXPECT_EQ(def.entries[1].attachment.kind(), AttachmentKind::Region);
    EXPECT_TRUE(def.bones.empty());
    EXPECT_TRUE(def.constraints.empty());

    const auto& knight = hero().skins[1];
    EXPECT_EQ(knight.name, "knight");
    ASSERT_EQ(knight.entries.size(), 4u);
    // Bone 16 and constraint 4 belong together: that constraint is plume_sway, which acts on bone
    // 16. Renumbering either list has to be followed here.
    EXPECT_EQ(knight.bones, (std::vector<std::size_t>{16}));
    EXPECT_EQ(knight.constraints, (std::vector<std::size_t>{4}));
    EXPECT_EQ(knight.entries[2].attachment.name(), "helmet");
    EXPECT_EQ(knight.entries[3].slot_index, 14u);

    // Checking the kind first turns a mismatch into a readable failure, where std::get alone would
    // throw.
    ASSERT_EQ(knight.entries[0].attachment.kind(), AttachmentKind::Mesh);
    const auto& armor = std::get<MeshAttachment>(knight.entries[0].attachment);
    EXPECT_EQ(knight.entries[0].slot_index, 11u);
    EXPECT_EQ(armor.name, "torso_armor");
    ASSERT_TRUE(armor.parent_mesh.has_value());
    // The link leads back to slot 11's own torso mesh, the same slot this entry is for. It names
    // no skin, which is recorded as an empty optional and not as the name default.
    EXPECT_EQ(armor.parent_mesh->slot_index, 11u);
    EXPECT_FALSE(armor.parent_mesh->skin.has_value());
    EXPECT_EQ(armor.parent_mesh->attachment_name, "torso");
    EXPECT_TRUE(armor.parent_mesh->inherit_deform);
    // As written: the geometry comes from the parent when the skeleton is compiled.
    EXPECT_TRUE(armor.vertices.empty());
    EXPECT_TRUE(armor.indices.empty());
    EXPECT_EQ(armor.uvs.size(), 4u);
    EXPECT_EQ(armor.color, (Color{0.9f, 0.92f, 1, 1}));
}

TEST_F(HeroSample, Textures) {
    const auto& t = hero().textures;
    EXPECT_EQ(t[0].id, 1u);
    EXPECT_EQ(t[0].name, "hero");
    EXPECT_EQ(t[0].path, "images/hero.png");
    EXPECT_EQ(t[0].width, 512u);
    EXPECT_EQ(t[0].height, 512u);
    EXPECT_FALSE(t[0].pick_alpha_edges.has_value());

    EXPECT_EQ(t[1].id, 2u);
    EXPECT_EQ(t[1].name, "hero_fx");
    EXPECT_EQ(t[1].width, 32u);
    ASSERT_TRUE(t[1].pick_alpha_edges.has_value());
    const auto& edges = *t[1].pick_alpha_edges;
    // Must hold before front, back and the loop are used, since front and back are undefined on an
    // empty vector.
    ASSERT_EQ(edges.size(), 52u);
    EXPECT_EQ(edges.front(), 108u);
    EXPECT_EQ(edges.back(), 916u);
    // Strictly less, so the loop rules out duplicates as well as disorder.
    for (std::size_t i = 1; i < edges.size(); ++i) EXPECT_LT(edges[i - 1], edges[i]);
    // Because the list ascends, checking the last value bounds all of them. With a width of 32,
    // the value 916 needs a height of at least 29, as 28 rows hold only 896 pixels.
    EXPECT_LT(edges.back(), t[1].width * t[1].height);
}

TEST_F(HeroSample, ConstraintsInOrder) {
    const auto& c = hero().constraints;
    // Position matters as much as kind, because skins, animation tracks and slider targets name
    // constraints by their index in this list.
    const std::vector<ConstraintKind> kinds = {ConstraintKind::Ik,   ConstraintKind::Ik,      ConstraintKind::Transform,
                                               ConstraintKind::Path, ConstraintKind::Physics, ConstraintKind::Slider};
    // Fatal on purpose: the loop and the std::get calls below index the list without a further
    // check.
    ASSERT_EQ(c.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(c[i].kind(), kinds[i]) << i;
    EXPECT_EQ(c[0].name(), "leg_ik_l");
    EXPECT_EQ(c[5].name(), "lean");

    const auto& ik_l = std::get<IkConstraint>(c[0]);
    // The bones are listed from parent to child: bone 11 hangs from bone 10.
    EXPECT_EQ(ik_l.bones, (std::vector<std::size_t>{10, 11}));
    EXPECT_EQ(ik_l.target_bone, 14u);
    EXPECT_FALSE(ik_l.bend_positive);
    EXPECT_FLOAT_EQ(ik_l.softness, 2.0f);
    EXPECT_TRUE(ik_l.enabled);

    // Array form of six elements: the rest take their defaults.
    const auto& ik_r = std::get<IkConstraint>(c[1]);
    EXPECT_EQ(ik_r.name, "leg_ik_r");
    EXPECT_EQ(ik_r.bones, (std::vector<std::size_t>{12, 13}));
    EXPECT_EQ(ik_r.target_bone, 15u);
    EXPECT_FLOAT_EQ(ik_r.mix, 1.0f);
    EXPECT_FLOAT_EQ(ik_r.softness, 2.0f);
    EXPECT_FALSE(ik_r.compress);
    EXPECT_FALSE(ik_r.stretch);
    EXPECT_FALSE(ik_r.uniform);
    EXPECT_TRUE(ik_r.enabled);

    const auto& tr = std::get<TransformConstraint>(c[2]);
    EXPECT_EQ(tr.source_bone, 1u);
    EXPECT_EQ(tr.target_bones, (std::vector<std::size_t>{22}));
    EXPECT_FLOAT_EQ(tr.rotate_mix, 0.6f);
    EXPECT_FLOAT_EQ(tr.translate_mix, 0.0f);
    EXPECT_TRUE(tr.local);
    EXPECT_TRUE(tr.relative);

    const auto& path = std::get<PathConstraint>(c[3]);
    // This is a slot index, and slot 1 holds cape_path. The bones moved along it are the three
    // that the cape mesh is weighted to.
    EXPECT_EQ(path.path_slot, 1u);
    EXPECT_EQ(path.bones, (std::vector<std::size_t>{17, 18, 19}));
    EXPECT_FLOAT_EQ(path.mix_rotate, 0.8f);
    EXPECT_TRUE(path.position_percent);
    EXPECT_EQ(path.spacing_mode, PathSpacingMode::Length);

    const auto& ph = std::get<PhysicsConstraint>(c[4]);
    EXPECT_EQ(ph.name, "plume_sway");
    EXPECT_EQ(ph.bone_index, 16u);
    EXPECT_FLOAT_EQ(ph.strength, 120.0f);
    EXPECT_FLOAT_EQ(ph.damping, 0.85f);
    EXPECT_FLOAT_EQ(ph.wind_turbulence, 0.2f);
    EXPECT_FLOAT_EQ(ph.translate_mix, 0.3f);
    EXPECT_FALSE(ph.translate_y_mix.has_value());  // written as null
    EXPECT_FLOAT_EQ(ph.mass, 0.8f);
    EXPECT_FLOAT_EQ(ph.max_angle, 50.0f);
    // Left out of the file.
    EXPECT_FLOAT_EQ(ph.wind_angle, 0.0f);
    EXPECT_FLOAT_EQ(ph.gravity_angle, -90.0f);
    EXPECT_FLOAT_EQ(ph.mix, 1.0f);
    // An exact comparison, so the default has to be the very same float as 1.0f / 60.0f and not a
    // shortened decimal.
    EXPECT_EQ(ph.step, kStep);
    EXPECT_TRUE(ph.enabled);

    const auto& sl = std::get<SliderConstraint>(c[5]);
    EXPECT_EQ(sl.animation_index, 0u);
    EXPECT_FLOAT_EQ(sl.value, 0.5f);
    EXPECT_EQ(sl.driver_bone, std::optional<std::size_t>(21));
    EXPECT_FLOAT_EQ(sl.driver_min_x, 80.0f);
    EXPECT_FLOAT_EQ(sl.driver_max_x, 120.0f);
    EXPECT_EQ(sl.driver_source, DriverSource::BoneX);
    EXPECT_TRUE(sl.drive_properties_only);
    ASSERT_EQ(sl.targets.size(), 4u);
    EXPECT_EQ(sl.targets[0].kind, PropertyTargetKind::BoneRotation);
    // What the index counts depends on the target's kind: a bone here, but a constraint for
    // PhysicsWind, where 4 is the plume's physics constraint.
    EXPECT_EQ(sl.targets[0].target_index, 2u);
    EXPECT_TRUE(sl.targets[0].additive);
    EXPECT_EQ(sl.targets[1].curve.kind, CurveKind::Linear);  // default
    // Array form with a Bezier curve whose payload is an array.
    EXPECT_EQ(sl.targets[2].kind, PropertyTargetKind::PhysicsWind);
    EXPECT_EQ(sl.targets[2].target_index, 4u);
    EXPECT_FLOAT_EQ(sl.targets[2].min_value, -10.0f);
    EXPECT_EQ(sl.targets[2].curve, (Curve{CurveKind::Bezier, 0.4f, 0.0f, 0.6f, 1.0f}));
    EXPECT_EQ(sl.targets[3].kind, PropertyTargetKind::SlotAlpha);
    EXPECT_FALSE(sl.targets[3].additive);
    EXPECT_FLOAT_EQ(sl.targets[3].max_value, 0.4f);
}

TEST_F(HeroSample, IdleAnimation) {
    const auto& idle = hero().animations[0];
    EXPECT_EQ(idle.name, "idle");
    EXPECT_FLOAT_EQ(idle.duration, 2.0f);
    EXPECT_EQ(idle.bone_tracks.size(), 5u);
    EXPECT_EQ(idle.slot_tracks.size(), 3u);
    EXPECT_EQ(idle.deform_tracks.size(), 1u);
    EXPECT_TRUE(idle.ik_tracks.empty());
    EXPECT_TRUE(idle.transform_tracks.empty());
    EXPECT_TRUE(idle.path_tracks.empty());
    EXPECT_EQ(idle.physics_tracks.size(), 1u);
    EXPECT_TRUE(idle.draw_order.empty());
    ASSERT_EQ(idle.events.size(), 1u);

    const auto& hip = idle.bone_tracks[0];
    // A track's position in the list says nothing about its bone: track 0 animates bone 1. Each
    // track carries the index it applies to.
    EXPECT_EQ(hip.bone_index, 1u);
    ASSERT_EQ(hip.translate.size(), 3u);
    // Each channel has its own key list, and an empty one means the animation has no keys for it.
    EXPECT_TRUE(hip.rotate.empty());
    EXPECT_TRUE(hip.shear.empty());
    EXPECT_FLOAT_EQ(hip.translate[1].time, 1.0f);
    EXPECT_FLOAT_EQ(hip.translate[1].y, -2.0f);
    EXPECT_EQ(hip.translate[0].curve, (Curve{CurveKind::Bezier, 0.25f, 0.0f, 0.75f, 1.0f}));
    // The last key has no following key to ease towards and is expected to be plain linear.
    EXPECT_EQ(hip.translate[2].curve.kind, CurveKind::Linear);

    const auto& torso = idle.bone_tracks[1];
    EXPECT_EQ(torso.rotate.size(), 3u);
    ASSERT_EQ(torso.scale.size(), 3u);
    EXPECT_FLOAT_EQ(torso.scale[1].x, 1.02f);
    EXPECT_FLOAT_EQ(torso.scale[1].y, 1.03f);
    ASSERT_EQ(torso.shear.size(), 3u);
    EXPECT_FLOAT_EQ(torso.shear[1].y, 1.5f);

    // Keys in array form.
    const auto& head = idle.bone_tracks[2];
    EXPECT_EQ(head.bone_index, 4u);
    ASSERT_EQ(head.rotate.size(), 4u);
    EXPECT_FLOAT_EQ(head.rotate[2].time, 1.5f);
    EXPECT_FLOAT_EQ(head.rotate[2].value, 2.0f);

    EXPECT_EQ(idle.slot_tracks[0].color.size(), 3u);
    EXPECT_FLOAT_EQ(idle.slot_tracks[0].color[1].color.a, 0.45f);
    EXPECT_EQ(idle.slot_tracks[1].dark_color.size(), 3u);
    const auto& blink = idle.slot_tracks[2].attachment;
    ASSERT_EQ(blink.size(), 3u);
    // The name matches the extra attachment of the eyes slot, so a blink is made by switching
    // attachments by name. Renaming it in one place only would break the link.
    EXPECT_EQ(blink[1].name, std::optional<std::string>("eyes_closed"));
    EXPECT_FLOAT_EQ(blink[1].time, 1.6f);

    const auto& breathe = idle.deform_tracks[0];
    EXPECT_EQ(breathe.slot_index, 11u);
    EXPECT_EQ(breathe.attachment_name, std::optional<std::string>("torso"));
    EXPECT_EQ(breathe.skin_name, std::optional<std::string>("default"));
    ASSERT_EQ(breathe.keys.size(), 3u);
    // One offset per vertex of the deformed mesh: six here for the torso, and eight in the attack
    // animation for the cape.
    EXPECT_EQ(breathe.keys[1].offsets.size(), 6u);
    EXPECT_EQ(breathe.keys[1].offsets[4], (Vec2{1, 1.5f}));

    const auto& wind = idle.physics_tracks[0];
    EXPECT_EQ(wind.constraint_index, 4u);
    ASSERT_EQ(wind.keys.size(), 3u);
    EXPECT_FLOAT_EQ(wind.keys[1].wind, 6.0f);
    EXPECT_EQ(wind.keys[1].wind_angle, std::optional<float>(20.0f));
    // Physics keys hold optionals for the properties a key may leave alone. An empty one has to
    // stay distinct from a written zero.
    EXPECT_FALSE(wind.keys[1].inertia.has_value());

    EXPECT_EQ(idle.events[0], (EventKeyframe{1.0f, "breath", 0, 0.5f, ""}));
}

TEST_F(HeroSample, AttackAnimation) {
    const auto& attack = hero().animations[1];
    EXPECT_EQ(attack.name, "attack");
    EXPECT_FLOAT_EQ(attack.duration, 0.8f);
    EXPECT_EQ(attack.bone_tracks.size(), 6u);
    EXPECT_EQ(attack.slot_tracks.size(), 3u);
    EXPECT_EQ(attack.deform_tracks.size(), 1u);
    EXPECT_EQ(attack.ik_tracks.size(), 2u);
    EXPECT_EQ(attack.transform_tracks.size(), 1u);
    EXPECT_EQ(attack.path_tracks.size(), 1u);
    EXPECT_EQ(attack.physics_tracks.size(), 1u);
    EXPECT_EQ(attack.draw_order.size(), 2u);
    EXPECT_EQ(attack.events.size(), 3u);

    const auto& arm = attack.bone_tracks[2];
    EXPECT_EQ(arm.bone_index, 7u);
    ASSERT_EQ(arm.rotate.size(), 4u);
    EXPECT_FLOAT_EQ(arm.rotate[1].time, 0.15f);
    EXPECT_FLOAT_EQ(arm.rotate[1].value, 70.0f);
    EXPECT_EQ(arm.rotate[1].curve, (Curve{CurveKind::Bezier, 0.1f, 0.6f, 0.3f, 1.0f}));

    const auto& weapon = attack.bone_tracks[4];
    EXPECT_EQ(weapon.bone_index, 9u);
    ASSERT_EQ(weapon.scale.size(), 3u);
    EXPECT_EQ(weapon.scale[1].curve.kind, CurveKind::Step);
    EXPECT_FLOAT_EQ(weapon.scale[1].x, 1.1f);
    ASSERT_EQ(weapon.shear.size(), 3u);
    EXPECT_FLOAT_EQ(weapon.shear[1].x, 12.0f);

    const auto& fx = attack.slot_tracks[1];
    EXPECT_EQ(fx.slot_index, 8u);
    ASSERT_EQ(fx.attachment.size(), 2u);
    EXPECT_EQ(fx.attachment[0].name, std::optional<std::string>("slash"));
    // A key with no name stands for showing nothing, which returns the slot to the empty state it
    // has in the setup.
    EXPECT_FALSE(fx.attachment[1].name.has_value());
    EXPECT_FLOAT_EQ(fx.color[1].color.a, 0.0f);
    EXPECT_EQ(attack.slot_tracks[0].dark_color.size(), 3u);
    // The attack hides and shows the eyes through the visibility channel, unlike the idle blink,
    // which swaps the attachment.
    const auto& eyes = attack.slot_tracks[2].visible;
    ASSERT_EQ(eyes.size(), 2u);
    EXPECT_FALSE(eyes[0].visible);
    EXPECT_TRUE(eyes[1].visible);
    EXPECT_FLOAT_EQ(eyes[1].time, 0.45f);

    const auto& flutter = attack.deform_tracks[0];
    EXPECT_EQ(flutter.slot_index, 2u);
    EXPECT_EQ(flutter.attachment_name, std::optional<std::string>("cape"));
    // The idle deform track names the default skin, while this one names none. The absence has to
    // survive loading as an empty optional.
    EXPECT_FALSE(flutter.skin_name.has_value());
    ASSERT_EQ(flutter.keys.size(), 3u);
    EXPECT_EQ(flutter.keys[1].offsets.size(), 8u);

    const auto& ik = attack.ik_tracks[0];
    EXPECT_EQ(ik.constraint_index, 0u);
    ASSERT_EQ(ik.keys.size(), 3u);
    EXPECT_FLOAT_EQ(ik.keys[1].mix, 0.6f);
    EXPECT_FLOAT_EQ(ik.keys[1].softness, 4.0f);
    EXPECT_TRUE(ik.keys[1].stretch);
    EXPECT_FALSE(ik.keys[0].stretch);
    const auto& ik_r = attack.ik_tracks[1];  // keys in array form
    EXPECT_EQ(ik_r.constraint_index, 1u);
    ASSERT_EQ(ik_r.keys.size(), 3u);
    EXPECT_FLOAT_EQ(ik_r.keys[1].mix, 0.8f);
    EXPECT_FLOAT_EQ(ik_r.keys[1].softness, 2.0f);

    const auto& tr = attack.transform_tracks[0];
    EXPECT_EQ(tr.constraint_index, 2u);
    ASSERT_EQ(tr.keys.size(), 3u);
    EXPECT_FLOAT_EQ(tr.keys[1].rotate_mix, 1.0f);
    // The first key repeats the constraint's own setup mix of 0.6, so the animation starts without
    // a jump and rises to 1.0 at the next key.
    EXPECT_FLOAT_EQ(tr.keys[0].rotate_mix, 0.6f);

    const auto& path = attack.path_tracks[0];
    EXPECT_EQ(path.constraint_index, 3u);
    EXPECT_EQ(path.position.size(), 3u);
    EXPECT_EQ(path.spacing.size(), 3u);
    ASSERT_EQ(path.mix.size(), 3u);
    EXPECT_FLOAT_EQ(path.mix[1].x, 0.5f);
    EXPECT_FLOAT_EQ(path.mix[1].y, 1.0f);

    const auto& ph = attack.physics_tracks[0].keys;
    ASSERT_EQ(ph.size(), 3u);
    EXPECT_FALSE(ph[0].inertia.has_value());
    EXPECT_EQ(ph[1].inertia, std::optional<float>(0.9f));
    EXPECT_EQ(ph[1].strength, std::optional<float>(80.0f));
    EXPECT_EQ(ph[1].damping, std::optional<float>(0.7f));
    EXPECT_EQ(ph[1].mass, std::optional<float>(1.2f));
    EXPECT_EQ(ph[1].wind_angle, std::optional<float>(180.0f));

    // A draw order key lists the full order, one entry per slot, not just the slots that moved.
    // The fatal check also protects the fixed indices below.
    ASSERT_EQ(attack.draw_order[0].order.size(), hero().slots.size());
    EXPECT_EQ(attack.draw_order[0].order[15], 5u);
    EXPECT_EQ(attack.draw_order[0].order[18], 8u);
    // In the first key the value 5 stood at entry 15; here it is back at the entry with its own
    // number.
    EXPECT_EQ(attack.draw_order[1].order[5], 5u);

    // Events are compared as whole structs, so time, name, numbers and text must all agree. The
    // path and the 0.2 recur in the first audio track of the editor data.
    EXPECT_EQ(attack.events[0], (EventKeyframe{0.2f, "swing", 0, 0.0f, "audio/swing.ogg"}));
    EXPECT_EQ(attack.events[1], (EventKeyframe{0.35f, "hit", 25, 1.5f, "slash"}));
    EXPECT_EQ(attack.events[2], (EventKeyframe{0.7f, "recover", 0, 0.0f, ""}));  // array form
}

TEST_F(HeroSample, EditorData) {
    const auto& s = hero();
    EXPECT_EQ(s.draw_order_groups[0].name, "behind");
    // Groups refer to slots by index, so these are the shadow, the cape path and the cape mesh.
    EXPECT_EQ(s.draw_order_groups[0].slots, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(s.draw_order_groups[0].color, (std::array<std::uint8_t, 3>{70, 90, 160}));
    EXPECT_TRUE(s.draw_order_groups[1].collapsed);
    // Array form: name and slots, colour and collapsed left to defaults.
    EXPECT_EQ(s.draw_order_groups[2].name, "face");
    EXPECT_EQ(s.draw_order_groups[2].slots, (std::vector<std::size_t>{13, 14, 15, 16}));
    EXPECT_EQ(s.draw_order_groups[2].color, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_FALSE(s.draw_order_groups[2].collapsed);

    EXPECT_EQ(s.hierarchy_groups[0].name, "legs");
    EXPECT_EQ(s.hierarchy_groups[0].bones.size(), 6u);
    EXPECT_TRUE(s.hierarchy_groups[1].collapsed);
    EXPECT_EQ(s.hierarchy_groups[1].color, (std::array<std::uint8_t, 3>{240, 170, 90}));
    EXPECT_EQ(s.hierarchy_groups[2].name, "cape");
    EXPECT_EQ(s.hierarchy_groups[2].color, (std::array<std::uint8_t, 3>{96, 178, 236}));
    // A hierarchy group can list slots as well as bones; these two are the cape's path and mesh.
    EXPECT_EQ(s.hierarchy_groups[2].slots, (std::vector<std::size_t>{1, 2}));

    EXPECT_EQ(s.control_pins[0], (ControlPin{"weapon_grip", 7, {2, 0}, 6.0f, true}));
    EXPECT_EQ(s.control_pins[1], (ControlPin{"helmet_top", 13, {36, 0}, 4.0f, false}));

    // Whole-struct comparison again: a difference in any field covered by the equality operator
    // fails the check, though it may take a look at the printed values to see which one.
    EXPECT_EQ(s.audio_tracks[0], (AudioClipTrack{"swing", "audio/swing.ogg", 0.2f, 0.8f, false, 120.0f}));
    EXPECT_EQ(s.audio_tracks[1], (AudioClipTrack{"theme", "audio/theme.ogg", 0.0f, 0.5f, true, 96.0f}));

    EXPECT_EQ(s.auto_mesh_settings, (AutoMeshSettings{1.5f, 3.0f, 6.0f, 16.0f, 12}));
}

}  // namespace
}  // namespace kelmo
