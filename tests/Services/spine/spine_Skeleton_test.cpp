// The 2-D skeleton kit: atlas pages and region coordinates, the JSON reader's subset and its refusals,
// bone world transforms, region corners and mesh vertices (weighted too), and the skin forms.
#include "Services/spine/spine_Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_SpineModel.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace spine_test {

// Two pages: "a.png" 64 x 32 and "b.png" 16 x 16 as the hook sizes them.
const char* const TwoPages = R"(
a.png
size: 999, 999
format: RGBA8888
filter: Linear, Linear
repeat: none
head
  rotate: false
  xy: 8, 4
  size: 16, 8
  orig: 16, 8
  offset: 0, 0
  index: -1

b.png
size: 1, 1
format: RGBA8888
filter: Nearest, Nearest
repeat: none
arm
  rotate: true
  xy: 2, 2
  size: 4, 8
  orig: 4, 8
  offset: 0, 0
  index: 3
)";

struct HookLog {
  std::vector<std::string> paths;
};

// Stands in for a renderer's texture loader. The sizes set here, not the "size" lines of the text
// (999, 999 and 1, 1), are what the region coordinates are divided by, and the two object numbers
// tell the pages apart.
void size_pages(sk2d::AtlasPage* page, const char* path, void* user)
{
  static_cast<HookLog*>(user)->paths.push_back(path);
  const bool first = std::string(path) == "a.png";
  page->renderer_object = first ? 11u : 22u;
  page->width = first ? 64 : 16;
  page->height = first ? 32 : 16;
}

// The log is the hook's user pointer, and the caller disposes of the atlas.
sk2d::Atlas* two_pages(HookLog* log) { return sk2d::atlas_create(TwoPages, std::strlen(TwoPages), &size_pages, log); }

TEST(SpineAtlas, EachPageMeetsTheHookInOrderAndRegionsTakeTheirCoordinatesFromItsSize)
{
  HookLog log;
  sk2d::Atlas* a = two_pages(&log);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(log.paths, (std::vector<std::string>{"a.png", "b.png"}));
  ASSERT_EQ(a->pages.size(), 2u);
  EXPECT_EQ(a->pages[1].renderer_object, 22u);
  const sk2d::AtlasRegion* head = a->find_region("head");
  const sk2d::AtlasRegion* arm = a->find_region("arm");
  ASSERT_NE(head, nullptr);
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(head->page, 0u);
  EXPECT_EQ(arm->page, 1u);
  EXPECT_EQ(arm->index, 3);
  // 8/64, 4/32, (8+16)/64, (4+8)/32; the rotated arm spans its height across and its width down.
  EXPECT_FLOAT_EQ(head->u, 0.125f);
  EXPECT_FLOAT_EQ(head->v, 0.125f);
  EXPECT_FLOAT_EQ(head->u2, 0.375f);
  EXPECT_FLOAT_EQ(head->v2, 0.375f);
  EXPECT_TRUE(arm->rotate);
  EXPECT_FLOAT_EQ(arm->u, 2.0f / 16);
  EXPECT_FLOAT_EQ(arm->v, 2.0f / 16);
  // The arm sits at 2, 2 with size 4, 8. Turned, it reaches 2 + 8 = 10 across and 2 + 4 = 6 down.
  EXPECT_FLOAT_EQ(arm->u2, 10.0f / 16);
  EXPECT_FLOAT_EQ(arm->v2, 6.0f / 16);
  sk2d::atlas_dispose(a);
}

TEST(SpineAtlas, TextOutsideTheSubsetIsRefusedWithAnError)
{
  const char* const rows[] = {
      "",                                     // no page
      "p.png\nsize: 4, 4\nr\n  xy: 1\n",       // one number for two
      "p.png\nr\n  rotate: sideways\n",        // not a flag
      "p.png\nr\n  bounds: 0, 0, 4, 4\n",      // another atlas form
      "p.png\nmystery: 1\n",                   // an unknown page setting
      "p.png\nr\n  size: -4, 4\n",             // a negative size
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    support::CaptureLog log;
    EXPECT_EQ(sk2d::atlas_create(text, std::strlen(text), nullptr, nullptr), nullptr);
    // One refusal gives one error, not a trail of follow-up errors.
    EXPECT_EQ(log.count(LogLevel::Error), 1u);
  }
}

// Three bones: a turned root, a scaled child and a sheared leaf; a region on the leaf, an unweighted
// mesh on the child and a mesh weighted between root and leaf.
const char* const ThreeBones = R"({
  "skeleton": { "spine": "own" },
  "bones": [
    { "name": "root", "x": 10, "y": 5, "rotation": 30 },
    { "name": "child", "parent": "root", "x": 20, "rotation": 45, "scaleX": 2, "scaleY": 0.5 },
    { "name": "leaf", "parent": "child", "x": 5, "y": 3, "shearX": 10, "shearY": -5 }
  ],
  "slots": [
    { "name": "s-region", "bone": "leaf", "color": "FF000080", "attachment": "quad" },
    { "name": "s-mesh", "bone": "child", "attachment": "tri" },
    { "name": "s-weighted", "bone": "root", "attachment": "skin" },
    { "name": "s-empty", "bone": "root" },
    { "name": "s-box", "bone": "root", "attachment": "box" }
  ],
  "skins": SKINS,
  "animations": { "wave": { "bones": {} } }
})";

// The default skin's slots; the object form and the array form wrap it.
const std::string SkinSlots = R"({
    "s-region": { "quad": { "path": "head", "x": 1, "y": 2, "rotation": 90, "width": 4, "height": 2 } },
    "s-mesh": { "tri": { "type": "mesh", "path": "arm", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                          "vertices": [0, 0, 3, 0, 0, 2], "hull": 3 } },
    "s-weighted": { "skin": { "type": "mesh", "path": "head", "uvs": [0, 0, 1, 1], "triangles": [],
                   "vertices": [1, 0, 1, 1, 1,   2, 0, 2, 0, 0.25, 2, 1, -1, 0.75] } },
    "s-box": { "box": { "type": "boundingbox", "vertices": [0, 0, 1, 1] } } })";
const std::string ObjectSkins = "{ \"default\": " + SkinSlots + " }";
const std::string ArraySkins = "[ { \"name\": \"default\", \"attachments\": " + SkinSlots + " } ]";

// Puts a skins form in place of the SKINS mark. The search is case-sensitive, so the "skins" key
// in front of the mark is not hit; 5 is the mark's length.
std::string skeleton_text(const std::string& skins)
{
  std::string t = ThreeBones;
  t.replace(t.find("SKINS"), 5, skins);
  return t;
}

// The world affine of a bone, built as matrices: parent x T(x, y) x [rotation and shear] x S.
struct Affine {
  // The default is the identity. A point maps to (a * px + b * py + x, c * px + d * py + y), so a,
  // c is the x axis and b, d the y axis.
  double a = 1, b = 0, c = 0, d = 1, x = 0, y = 0;
  // The product applies o first and then this one, so a parent stands on the left of its child.
  // The child's offset is turned and scaled by the parent before the parent's own offset is added.
  Affine operator*(const Affine& o) const
  {
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d, a * o.x + b * o.y + x,
            c * o.x + d * o.y + y};
  }
  void apply(double px, double py, float* out) const
  {
    out[0] = float(a * px + b * py + x);
    out[1] = float(c * px + d * py + y);
  }
};
// The two axes turn separately: x points at rot + shx degrees, y at rot + 90 + shy. For the leaf,
// with shears 10 and -5, that is 10 and 85 degrees. The scale stands on the right, so sx stretches
// the x axis and sy the y axis.
Affine local(double x, double y, double rot, double sx, double sy, double shx, double shy)
{
  const double r = 3.14159265358979 / 180.0;
  Affine t{1, 0, 0, 1, x, y};
  Affine axes{std::cos((rot + shx) * r), std::cos((rot + 90 + shy) * r), std::sin((rot + shx) * r),
              std::sin((rot + 90 + shy) * r), 0, 0};
  Affine s{sx, 0, 0, sy, 0, 0};
  return t * axes * s;
}

// Holds one atlas per test, and a skeleton only for tests that call pose(). The others keep data
// and skeleton null, and those nulls go to the dispose calls.
class SpinePose : public ::testing::Test {
protected:
  void SetUp() override
  {
    atlas = two_pages(&hooks);
    ASSERT_NE(atlas, nullptr);
  }
  void TearDown() override
  {
    // The reverse of the order of creation: the skeleton was made from the data, and the data's
    // attachments point at regions of the atlas.
    sk2d::skeleton_dispose(skeleton);
    sk2d::skeleton_data_dispose(data);
    sk2d::atlas_dispose(atlas);
  }
  void pose(const std::string& skins)
  {
    // This text ends with pose() while the data lives on, so the data cannot refer back into it.
    const std::string text = skeleton_text(skins);
    data = sk2d::read_skeleton_json(atlas, text.data(), text.size());
    ASSERT_NE(data, nullptr);
    skeleton = sk2d::skeleton_create(data);
    sk2d::skeleton_set_skin(skeleton, data->default_skin);
    sk2d::skeleton_set_to_setup_pose(skeleton);
    // The skeleton's own position has to be set before the world transform is computed, since it
    // becomes part of every bone's world position.
    skeleton->x = 1;
    skeleton->y = 2;
    sk2d::skeleton_update_world_transform(skeleton);
  }
  HookLog hooks;
  sk2d::Atlas* atlas = nullptr;
  sk2d::SkeletonData* data = nullptr;
  sk2d::Skeleton* skeleton = nullptr;
};

TEST_F(SpinePose, BonesRegionCornersAndMeshVerticesFollowTheAffineProducts)
{
  // A fatal assertion inside pose() leaves only pose(). Without this wrapper the test would go on
  // with a null skeleton.
  ASSERT_NO_FATAL_FAILURE(pose(ObjectSkins));
  // The left factor is the skeleton's position (1, 2), which puts the root's origin at (11, 7).
  const Affine root = Affine{1, 0, 0, 1, 1, 2} * local(10, 5, 30, 1, 1, 0, 0);
  // The child's origin is the root applied to (20, 0): 11 + 20 cos 30 = 28.32 and 7 + 20 sin 30 =
  // 17.
  const Affine child = root * local(20, 0, 45, 2, 0.5, 0, 0);
  const Affine leaf = child * local(5, 3, 0, 1, 1, 10, -5);
  const Affine want[3] = {root, child, leaf};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const sk2d::Bone& b = skeleton->bones[size_t(i)];
    EXPECT_NEAR(b.a, want[i].a, 1e-5);
    EXPECT_NEAR(b.b, want[i].b, 1e-5);
    EXPECT_NEAR(b.c, want[i].c, 1e-5);
    EXPECT_NEAR(b.d, want[i].d, 1e-5);
    // Positions run into the tens while the axis entries stay within 2, so float rounding weighs
    // more here and the tolerance is wider.
    EXPECT_NEAR(b.world_x, want[i].x, 1e-4);
    EXPECT_NEAR(b.world_y, want[i].y, 1e-4);
  }

  // Nothing reorders the slots, so the draw order is that of the text: region, mesh, weighted
  // mesh, empty, box.
  ASSERT_EQ(skeleton->draw_order.size(), 5u);
  const sk2d::Slot& quad_slot = *skeleton->draw_order[0];
  ASSERT_NE(quad_slot.attachment, nullptr);
  EXPECT_EQ(quad_slot.attachment->kind, sk2d::AttachmentKind::Region);
  // The colour is RRGGBBAA in hex: the last pair, 80, is 128 of 255.
  EXPECT_FLOAT_EQ(quad_slot.color.a, 128.0f / 255.0f);
  // The 4 x 2 quad turned a quarter and moved to (1, 2) in bone space: (2, 0), (0, 0), (0, 4), (2, 4).
  const double bone_space[4][2] = {{2, 0}, {0, 0}, {0, 4}, {2, 4}};
  float corners[8];
  sk2d::region_world_vertices(*quad_slot.attachment, skeleton->bones[2], corners);
  for (int k = 0; k < 4; ++k) {
    float w[2];
    leaf.apply(bone_space[k][0], bone_space[k][1], w);
    EXPECT_NEAR(corners[2 * k], w[0], 1e-4) << "corner " << k;
    EXPECT_NEAR(corners[2 * k + 1], w[1], 1e-4) << "corner " << k;
  }
  // Corner order bottom-left, top-left, top-right, bottom-right on the plain region.
  const float uvs[8] = {0.125f, 0.375f, 0.125f, 0.125f, 0.375f, 0.125f, 0.375f, 0.375f};
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(quad_slot.attachment->uvs[k], uvs[k]) << k;

  const sk2d::Slot& mesh_slot = *skeleton->draw_order[1];
  const sk2d::Attachment& tri = *mesh_slot.attachment;
  ASSERT_EQ(tri.kind, sk2d::AttachmentKind::Mesh);
  EXPECT_EQ(tri.vertex_count, 3u) << "vertices, not floats";
  EXPECT_EQ(tri.triangles, (std::vector<uint16_t>{0, 1, 2}));
  float tri_world[6];
  sk2d::mesh_world_vertices(tri, *skeleton, mesh_slot, tri_world);
  // Unweighted vertices are in the space of the slot's bone, here the child.
  const double tri_local[3][2] = {{0, 0}, {3, 0}, {0, 2}};
  for (int v = 0; v < 3; ++v) {
    float w[2];
    child.apply(tri_local[v][0], tri_local[v][1], w);
    EXPECT_NEAR(tri_world[2 * v], w[0], 1e-4);
    EXPECT_NEAR(tri_world[2 * v + 1], w[1], 1e-4);
  }
  // The rotated arm region: (0, 0) lies at (u2, v), (1, 0) at (u2, v2), (0, 1) at (u, v).
  const float arm_uvs[6] = {10.0f / 16, 2.0f / 16, 10.0f / 16, 6.0f / 16, 2.0f / 16, 2.0f / 16};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(tri.mesh_uvs[size_t(k)], arm_uvs[k]) << k;

  const sk2d::Slot& weighted_slot = *skeleton->draw_order[2];
  const sk2d::Attachment& skin = *weighted_slot.attachment;
  ASSERT_TRUE(skin.weighted);
  // Each weighted vertex is a bone count, then bone index, x, y and weight per bone. The 14
  // numbers split into 5 for one bone and 9 for two, hence two vertices.
  ASSERT_EQ(skin.vertex_count, 2u);
  float skin_world[4];
  sk2d::mesh_world_vertices(skin, *skeleton, weighted_slot, skin_world);
  float v0[2], a[2], b[2];
  // The first vertex hangs on the root alone. The second is (2, 0) on the root at 0.25 mixed with
  // (1, -1) on the leaf at 0.75; each point goes through its own bone before the weights are
  // applied.
  root.apply(1, 1, v0);
  root.apply(2, 0, a);
  leaf.apply(1, -1, b);
  EXPECT_NEAR(skin_world[0], v0[0], 1e-4);
  EXPECT_NEAR(skin_world[1], v0[1], 1e-4);
  EXPECT_NEAR(skin_world[2], 0.25f * a[0] + 0.75f * b[0], 1e-4);
  EXPECT_NEAR(skin_world[3], 0.25f * a[1] + 0.75f * b[1], 1e-4);

  // A slot that names no attachment still keeps its place in the draw order.
  EXPECT_EQ(skeleton->draw_order[3]->attachment, nullptr);
  EXPECT_EQ(skeleton->draw_order[4]->attachment->kind, sk2d::AttachmentKind::BoundingBox);
  EXPECT_EQ(data->animations, (std::vector<std::string>{"wave"}));

  // No tracks: updating and applying the state keeps the setup pose.
  sk2d::AnimationStateData* sd = sk2d::state_data_create(data);
  sk2d::AnimationState* st = sk2d::state_create(sd);
  sk2d::state_update(st, 0.5f);
  sk2d::state_apply(st, skeleton);
  sk2d::skeleton_update_world_transform(skeleton);
  EXPECT_NEAR(skeleton->bones[2].world_x, leaf.x, 1e-4);
  sk2d::SkeletonBounds* bounds = sk2d::bounds_create();
  sk2d::bounds_update(bounds, skeleton, true);
  // Only the bounding box counts as a polygon; the quad and the meshes do not.
  EXPECT_EQ(bounds->polygon_count, 1u);
  // The box corner (0, 0) lies on the root's origin, x = 11. Its other corner (1, 1) lands at 11 +
  // 0.866 - 0.5 = 11.37, so the origin is the minimum.
  EXPECT_NEAR(bounds->min_x, root.x, 1e-4);
  sk2d::bounds_dispose(bounds);
  sk2d::state_dispose(st);
  sk2d::state_data_dispose(sd);
}

TEST_F(SpinePose, TheArrayFormOfSkinsGivesTheSameAttachments)
{
  ASSERT_NO_FATAL_FAILURE(pose(ArraySkins));
  ASSERT_NE(data->default_skin, nullptr);
  // Five slots but four entries, since the empty slot has nothing in the skin.
  EXPECT_EQ(data->default_skin->entries.size(), 4u);
  const sk2d::Attachment* quad = skeleton->draw_order[0]->attachment;
  ASSERT_NE(quad, nullptr);
  // Compares pointers: the attachment refers to the atlas's own region rather than a copy, so the
  // atlas must outlive the data.
  EXPECT_EQ(quad->region, atlas->find_region("head"));
  EXPECT_EQ(skeleton->draw_order[1]->attachment->vertex_count, 3u);
}

TEST_F(SpinePose, MalformedSkeletonsGiveNullAndAnError)
{
  const std::string good = skeleton_text(ObjectSkins);
  // Makes one edit to the good text, at the first match. ASSERT macros cannot be used in a
  // function that returns a value, so a pattern that is not found is reported with EXPECT and the
  // good text comes back unchanged.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  // Each edit breaks one rule of a text that otherwise reads: triangle index 3 where the vertices
  // are 0 to 2, bone 7 where the bones are 0 to 2, one number after the last weight. The 200
  // brackets are all closed again, so that row is not just a cut text.
  const struct {
    const char* why;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"not an object", "[1, 2]"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"trailing text", good + " x"},
      {"no bones", R"({ "slots": [] })"},
      {"unknown parent", with("\"parent\": \"root\"", "\"parent\": \"nobody\"")},
      {"other inheritance", with("\"name\": \"leaf\",", "\"name\": \"leaf\", \"transform\": \"noScale\",")},
      {"slot of no bone", with("\"bone\": \"leaf\"", "\"bone\": \"tail\"")},
      {"bad colour", with("FF000080", "FF0000G0")},
      {"missing region", with("\"path\": \"head\", \"x\"", "\"path\": \"torso\", \"x\"")},
      {"triangle out of range", with("[0, 1, 2]", "[0, 1, 3]")},
      {"weights running on", with("0.75] }", "0.75, 1] }")},
      {"weights on an unknown bone", with("0.25, 2, 1, -1", "0.25, 7, 1, -1")},
      {"unknown attachment type", with("\"type\": \"boundingbox\"", "\"type\": \"sprite\"")},
      {"string for a number", with("\"x\": 20", "\"x\": \"20\"")},
      {"deep nesting", std::string(200, '[') + std::string(200, ']')},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    support::CaptureLog log;
    EXPECT_EQ(sk2d::read_skeleton_json(atlas, r.text.data(), r.text.size()), nullptr);
    EXPECT_EQ(log.count(LogLevel::Error), 1u) << log.text();
  }
}

TEST_F(SpinePose, TheTextIsReadByItsLengthAndBinaryDataIsRefused)
{
  // A length that stops before the closing brace: refused, though the bytes after it would complete it.
  const std::string text = skeleton_text(ObjectSkins);
  support::CaptureLog log;
  EXPECT_EQ(sk2d::read_skeleton_json(atlas, text.data(), text.size() - 1), nullptr);
  sk2d::SkeletonData* whole = sk2d::read_skeleton_json(atlas, text.data(), text.size());
  EXPECT_NE(whole, nullptr);
  // This data is not stored in the fixture, so TearDown would not release it.
  sk2d::skeleton_data_dispose(whole);

  const uint8_t bytes[] = {0x12, 0x34, 0x00, 0x7B};
  EXPECT_EQ(sk2d::read_skeleton_binary(atlas, bytes, sizeof bytes), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "spine", "binary skeleton: not binary skeleton data"));
}

// The binary form, written here by hand: a value's tag, then its payload.
struct SpineBinary {
  std::vector<uint8_t> b;
  // The header is the magic bytes and one version byte. The value starts at index 5, and the test
  // below relies on this when it patches bytes 4 and 5.
  SpineBinary()
  {
    for (char c : sk2d::BinaryMagic) b.push_back(uint8_t(c));
    b.push_back(sk2d::BinaryVersion);
  }
  SpineBinary& tag(uint8_t t) { return b.push_back(t), *this; }
  // Low byte first: 2 becomes 02 00 00 00.
  SpineBinary& u32(uint32_t v)
  {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // The length and then the bytes, with no terminator and no tag. Object keys are written this
  // way; a string used as a value goes through str(), which puts the tag in front.
  SpineBinary& text(const std::string& s) { return u32(uint32_t(s.size())), b.insert(b.end(), s.begin(), s.end()), *this; }
  SpineBinary& str(const std::string& s) { return tag(sk2d::BinaryString).text(s); }
  SpineBinary& num(float f)
  {
    // Copies the float's bits rather than converting its value: 2.5 is 0x40200000, written as 00
    // 00 20 40.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return tag(sk2d::BinaryNumber).u32(bits);
  }
};

TEST_F(SpinePose, BinaryDataReadsTheSameTreeAndRefusesWhatDoesNotFit)
{
  // {"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 2.5}]}
  SpineBinary ok;
  // An object's count is of key and value pairs, an array's of items. Nothing marks their end, so
  // the counts must match what follows.
  ok.tag(sk2d::BinaryObject).u32(1).text("bones").tag(sk2d::BinaryArray).u32(2);
  ok.tag(sk2d::BinaryObject).u32(1).text("name").str("root");
  ok.tag(sk2d::BinaryObject).u32(3).text("name").str("arm").text("parent").str("root").text("x").num(2.5f);
  sk2d::SkeletonData* d = sk2d::read_skeleton_binary(atlas, ok.b.data(), ok.b.size());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->bones.size(), 2u);
  // The parent's name is resolved to its index in the bone list; the root is 0.
  EXPECT_EQ(d->bones[1].parent, 0);
  EXPECT_FLOAT_EQ(d->bones[1].x, 2.5f);
  sk2d::skeleton_data_dispose(d);

  std::vector<uint8_t> deep = SpineBinary().b;
  // Each round opens an array of one item: the tag, then the count 1 in four bytes. With the null
  // inside, all 70 levels are complete, so only the depth is left to refuse.
  for (int i = 0; i < 70; ++i) deep.insert(deep.end(), {sk2d::BinaryArray, 1, 0, 0, 0});
  deep.push_back(sk2d::BinaryNull);
  std::vector<uint8_t> v2 = ok.b, trailing = ok.b, cut = ok.b, unknown = ok.b, lying = SpineBinary().b;
  // Byte 4 is the version and byte 5 the tag of the outermost value.
  v2[4] = 2;
  trailing.push_back(0);
  cut.resize(cut.size() - 3);
  unknown[5] = 9;
  // The count reads as 0x7FFFFFFF, or 2147483647, with one byte after it. An item takes at least
  // its tag byte, so the count alone shows that the data cannot fit.
  lying.insert(lying.end(), {sk2d::BinaryArray, 0xFF, 0xFF, 0xFF, 0x7F, sk2d::BinaryNull});
  SpineBinary nan;
  // These bits are a quiet NaN, which the tag and length checks let through; the value itself has
  // to be looked at.
  nan.tag(sk2d::BinaryObject).u32(1).text("x").tag(sk2d::BinaryNumber).u32(0x7FC00000u);
  const struct {
    const char* why;
    std::vector<uint8_t> bytes;
    const char* message;
  } rows[] = {
      {"another version", v2, "version 2, not 1"},
      {"bytes after the value", trailing, "1 bytes after the data"},
      {"cut inside a string", cut, "ends inside"},
      {"unknown tag", unknown, "an unknown value tag"},
      {"a count beyond the bytes", lying, "more items than bytes left"},
      {"nested too deep", deep, "nested too deep"},
      {"not a finite number", nan.b, "not finite"},
      {"a JSON text", std::vector<uint8_t>(2, uint8_t('{')), "not binary skeleton data"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    support::CaptureLog log;
    EXPECT_EQ(sk2d::read_skeleton_binary(atlas, r.bytes.data(), r.bytes.size()), nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Error, "spine", r.message)) << log.text();
  }
}

TEST(SpineBinarySeed, TheFuzzSeedIsTheContentLibrarysModelInBinaryForm)
{
  // TARNIS_UPDATE_SEEDS=1 writes it afresh after the form or the model changed.
  const pack::SpineTestModel model = pack::generate_spine_model();
  const std::string bytes = pack::spine_skeleton_binary(model.json);
  ASSERT_FALSE(bytes.empty());
  const std::string path = std::string(TARNIS_FUZZ_CORPUS) + "/spine_binary/model.bin";
  if (std::getenv("TARNIS_UPDATE_SEEDS")) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the file is opened for reading below.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::ifstream f(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A missing file
  // gives an empty string, which fails the comparison because bytes is not empty.
  const std::string seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seed, bytes) << path << " is not the model's binary form (TARNIS_UPDATE_SEEDS=1 rewrites it)";
  // And the corpus file reads back as the model.
  sk2d::Atlas* atlas = sk2d::atlas_create(model.atlas.data(), model.atlas.size(), nullptr, nullptr);
  ASSERT_NE(atlas, nullptr);
  sk2d::SkeletonData* d = sk2d::read_skeleton_binary(atlas, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bones.size(), 3u);
  EXPECT_EQ(d->slots.size(), 3u);
  sk2d::skeleton_data_dispose(d);
  sk2d::atlas_dispose(atlas);
}

} // namespace spine_test
