// Box rigs: every piece follows its bone and faces outwards, a wrong description names its line, and the
// characters' ships come out of the content build as skinned meshes whose skins and sockets are the
// ones the character files and the mission name, drawn in the skin chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_PackageWriter.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_BoxRig.h"
#include "tests/tools/qwpack_MaterialBuildTest.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

std::string rig_source(const std::string& ship)
{
  return support::content_file("packages/QW-Char" + ship.substr(4) + "/" + ship + ".rig");
}

// The skin names a character file gives each of its dress-up parts ("mesh.hair" -> {"hair-blond", ...}).
std::map<std::string, std::set<std::string>> catalog_skins(const std::string& char_file)
{
  std::map<std::string, std::set<std::string>> out;
  const std::string text = support::content_file("game/" + char_file);
  const std::regex part(R"(entity_part\s*=\s*mesh\.(\w+))"), skin(R"(mesh_skin_name\s*=\s*\"([^\"]+)\")");
  std::string current;
  for (size_t at = 0; at < text.size();) {
    const size_t eol = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, eol - at);
    std::smatch m;
    if (std::regex_search(line, m, part)) current = m[1];
    if (std::regex_search(line, m, skin)) out[current].insert(m[1]);
    at = eol + 1;
  }
  return out;
}

TEST(BoxRig, EveryPieceFollowsItsBoneAndFacesOutwards)
{
  const char* text = "bone root - 0 0 0\nbone arm root 1 2 0\nsocket tip arm 1 3 0 0 90 0\n"
                     "mesh -\nbox root 0 0 0 0.5 0.5 0.5\nwedge arm 1 2.5 0 0.2 0.5 0.4 0\nskin base 1 0 0\n";
  pack::BoxRigDesc d;
  std::string what;
  ASSERT_TRUE(pack::parse_BoxRigDescription(text, &d, &what)) << what;
  const pack::BoxRigRecords r = pack::generate_box_rig("t", d);
  ASSERT_EQ(r.skeleton.bones.size(), 2u);
  // The arm's rest is relative to its parent and its inverse bind takes its model position back to 0.
  const Vector3 rest = r.skeleton.bones[1].rest.translation();
  const Vector3 back = r.skeleton.bones[1].inverse_bind.transform_point(Vector3{1, 2, 0});
  EXPECT_NEAR(rest.x, 1, 1e-6f);
  EXPECT_NEAR(rest.y, 2, 1e-6f);
  EXPECT_NEAR(back.x * back.x + back.y * back.y + back.z * back.z, 0, 1e-10f);
  ASSERT_EQ(r.skeleton.sockets.size(), 1u);
  EXPECT_EQ(r.skeleton.sockets[0].bone, 1);
  EXPECT_NEAR(r.skeleton.sockets[0].offset[1], 1, 1e-6f) << "a socket's offset is relative to its bone";
  EXPECT_NEAR(r.skeleton.sockets[0].rotation[1], 3.14159265f / 2, 1e-5f);

  ASSERT_EQ(r.meshes.size(), 1u);
  EXPECT_EQ(r.meshes[0].first, "t");
  const pack::MeshRecord& m = r.meshes[0].second.parts[0].mesh;
  // The box has six faces; the wedge closed to an edge at its front has five.
  EXPECT_EQ(m.vertex_count, 4u * 11u);
  ASSERT_EQ(m.vertex_data.size(), size_t(m.vertex_count) * 52u);
  for (uint32_t v = 0; v < m.vertex_count; ++v) {
    float f[12];
    std::memcpy(f, m.vertex_data.data() + size_t(v) * 52, sizeof f);
    const uint8_t bone = uint8_t(m.vertex_data[size_t(v) * 52 + 48]);
    const bool on_arm = v >= 24;
    EXPECT_EQ(bone, on_arm ? 1 : 0) << v;
    EXPECT_EQ(f[8], 1.0f);
    // Outwards: from the piece's centre towards the vertex, along the face normal.
    const float c[3] = {on_arm ? 1.0f : 0.0f, on_arm ? 2.5f : 0.0f, 0.0f};
    EXPECT_GT((f[0] - c[0]) * f[3] + (f[1] - c[1]) * f[4] + (f[2] - c[2]) * f[5], 0.0f) << v;
    EXPECT_NEAR(f[3] * f[3] + f[4] * f[4] + f[5] * f[5], 1.0f, 1e-4f);
    // The wedge's front is an edge: its +z vertices have no width.
    if (on_arm && f[2] > 0.39f) {
      EXPECT_NEAR(f[0], 1.0f, 1e-5f) << v;
    }
  }
  EXPECT_NEAR(r.meshes[0].second.box_max[1], 3.0f, 1e-5f);
  EXPECT_NEAR(r.meshes[0].second.box_min[0], -0.5f, 1e-5f);
}

// Round and flat pieces (a fuselage, wings, a fin) face outwards like the boxes, their triangles wound
// the way the boxes' are (front-facing along their normals), and reach as far as their radii and outlines.
TEST(BoxRig, RoundAndFlatPiecesFaceOutwardsAndWindAsTheBoxesDo)
{
  const char* text = "bone root - 0 0 0\nmesh -\nbox root 0 -3 0 0.5 0.5 0.5\n"
                     "ellipsoid root 0 0 1 0.3 0.2 1.5\n"
                     "plate root 0.1 0.05  -0.2 0.5  -2 -0.5  -2 -1  -0.2 -0.6\n"
                     "fin root 0 0.03  -1 0.1  -1.5 0.8  -1.8 0.8  -1.7 0.1\nskin base 1 0 0\n";
  pack::BoxRigDesc d;
  std::string what;
  ASSERT_TRUE(pack::parse_BoxRigDescription(text, &d, &what)) << what;
  ASSERT_EQ(d.meshes[0].pieces.size(), 4u);
  const pack::BoxRigRecords r = pack::generate_box_rig("t", d);
  const pack::SkeletalMeshRecord& rec = r.meshes[0].second;
  const pack::MeshRecord& m = rec.parts[0].mesh;
  auto vertex = [&](uint32_t v, float f[6]) { std::memcpy(f, m.vertex_data.data() + size_t(v) * 52, 6 * sizeof(float)); };
  // Which piece a vertex belongs to, by where it lies: the box below, the fin upright at x 0 behind, the
  // plate flat at y 0.1, the ellipsoid round (0, 0, 1).
  auto piece_of = [](const float f[6]) {
    if (f[1] < -2) return 0;
    if (std::fabs(f[0]) < 0.031f && f[2] < -0.99f) return 3;
    if (std::fabs(f[1] - 0.15f) < 1e-4f || std::fabs(f[1] - 0.05f) < 1e-4f) return 2;
    return 1;
  };
  const float centres[4][3] = {{0, -3, 0}, {0, 0, 1}, {-1.1f, 0.1f, -0.4f}, {0, 0.45f, -1.5f}};
  for (uint32_t v = 0; v < m.vertex_count; ++v) {
    float f[6];
    vertex(v, f);
    const int k = piece_of(f);
    const float* c = centres[k];
    EXPECT_GT((f[0] - c[0]) * f[3] + (f[1] - c[1]) * f[4] + (f[2] - c[2]) * f[5], 0.0f) << "piece " << k << " vertex " << v;
    EXPECT_NEAR(f[3] * f[3] + f[4] * f[4] + f[5] * f[5], 1.0f, 1e-4f) << v;
  }
  // Every triangle turns the same way about its normal as the box's do.
  int box_sense = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    float a[6], b[6], c[6];
    vertex(m.indices[t], a), vertex(m.indices[t + 1], b), vertex(m.indices[t + 2], c);
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float along = n[0] * (a[3] + b[3] + c[3]) + n[1] * (a[4] + b[4] + c[4]) + n[2] * (a[5] + b[5] + c[5]);
    if (std::fabs(along) < 1e-9f) continue; // a sliver at an ellipsoid's pole
    const int sense = along > 0 ? 1 : -1;
    if (!box_sense) box_sense = sense;
    EXPECT_EQ(sense, box_sense) << "triangle " << t / 3 << " of piece " << piece_of(a);
  }
  EXPECT_NEAR(rec.box_min[0], -2.0f, 1e-5f);
  EXPECT_NEAR(rec.box_max[2], 2.5f, 1e-4f);
  EXPECT_NEAR(rec.box_max[1], 0.8f, 1e-5f);
  EXPECT_NEAR(rec.box_min[2], -1.8f, 1e-5f);
}

// "scale" sizes everything after it: bones, sockets and pieces, their half extents too.
TEST(BoxRig, AScaleSizesThePositionsAndExtentsAfterIt)
{
  const char* text = "scale 0.5\nbone root - 0 0 0\nbone arm root 1 2 0\nsocket tip arm 1 3 0\n"
                     "mesh -\nbox root 0 0 0 0.5 0.5 0.5\nbox arm 1 2.5 0 0.2 0.5 0.4\nskin base 1 0 0\n";
  pack::BoxRigDesc d;
  std::string what;
  ASSERT_TRUE(pack::parse_BoxRigDescription(text, &d, &what)) << what;
  const pack::BoxRigRecords r = pack::generate_box_rig("t", d);
  EXPECT_NEAR(r.skeleton.bones[1].rest.translation().y, 1.0f, 1e-6f);
  EXPECT_NEAR(r.skeleton.sockets[0].offset[1], 0.5f, 1e-6f);
  EXPECT_NEAR(r.meshes[0].second.box_max[1], 1.5f, 1e-5f);
  EXPECT_NEAR(r.meshes[0].second.box_min[0], -0.25f, 1e-5f);
  for (const char* bad : {"scale 0\n", "scale -1\n", "scale\n"}) {
    EXPECT_FALSE(pack::parse_BoxRigDescription(bad, &d, &what)) << bad;
    EXPECT_NE(what.find("1: error: expected \"scale S\""), std::string::npos) << what;
  }
}

TEST(BoxRig, AWrongDescriptionNamesItsLine)
{
  const std::string ok = "bone root - 0 0 0\nmesh -\nbox root 0 0 0 1 1 1\nskin base 1 1 1\n";
  std::string bones;
  for (int i = 0; i < 64; ++i) bones += "bone b" + std::to_string(i) + " - 0 0 0\n";
  const struct {
    std::string text;
    const char* fragment;
  } cases[] = {
      {"bone root - 0 0\n", "1: error: expected \"bone"},
      {"bone a - 0 0 0\nbone a - 0 0 0\n", "2: error: bone \"a\" given twice"},
      {"bone a b 0 0 0\n", "1: error: unknown parent bone \"b\""},
      {bones, "64: error: more than 63 bones"},
      {"bone root - 0 0 0\nbox root 0 0 0 1 1 1\n", "2: error: a piece before the first \"mesh\""},
      {"bone root - 0 0 0\nmesh -\nbox arm 0 0 0 1 1 1\n", "3: error: unknown bone \"arm\""},
      {"bone root - 0 0 0\nmesh -\nbox root 0 0 0 1 0 1\n", "3: error: half extents must be positive"},
      {"bone root - 0 0 0\nmesh -\nwedge root 0 0 0 1 1 1 2\n", "3: error: taper must lie in 0..1"},
      {"bone root - 0 0 0\nmesh -\nellipsoid root 0 0 0 1 0 1\n", "3: error: radii must be positive"},
      {"bone root - 0 0 0\nmesh -\nellipsoid root 0 0 0 1 1\n", "3: error: expected \"ellipsoid BONE"},
      {"bone root - 0 0 0\nmesh -\nplate root 0 0.1 0 0 1 0\n", "3: error: expected \"plate BONE"},
      {"bone root - 0 0 0\nmesh -\nplate root 0 0.1 0 0 1 0 1 1 0\n", "3: error: expected \"plate BONE"},
      {"bone root - 0 0 0\nmesh -\nfin root 0 0.1 0 0 2 0 1 0.5 2 2 0 2\n", "3: error: the outline must be convex"},
      {"bone root - 0 0 0\nmesh -\nplate root 0 0.1 0 0 1 0 2 0\n", "3: error: the outline has no area"},
      {"bone root - 0 0 0\nmesh -\nplate root 0 0 0 0 1 0 1 1\n", "3: error: the thickness must be positive"},
      {"bone root - 0 0 0\nmesh -\nfin wing 0 0.1 0 0 1 0 1 1\n", "3: error: unknown bone \"wing\""},
      {"bone root - 0 0 0\nsocket s nope 0 0 0\n", "2: error: unknown bone \"nope\""},
      {"bone root - 0 0 0\nmesh -\nbox root 0 0 0 1 1 1\n", "no skin"},
      {"bone root - 0 0 0\nmesh -\nskin a 1 1 1\n", "has no piece"},
      {ok + "mesh -\n", "5: error: mesh \"-\" given twice"},
      {ok + "skin red 1 x 1\n", "5: error: expected \"skin NAME R G B\""},
      {ok + "limb root\n", "5: error: unknown statement \"limb\""},
  };
  for (const auto& c : cases) {
    pack::BoxRigDesc d;
    std::string what;
    EXPECT_FALSE(pack::parse_BoxRigDescription(c.text, &d, &what)) << c.text;
    EXPECT_NE(what.find(c.fragment), std::string::npos) << what;
  }
  pack::BoxRigDesc d;
  std::string what;
  EXPECT_TRUE(pack::parse_BoxRigDescription(ok, &d, &what)) << what;
}

// What the game asks of each ship: the sockets the jets and the light hang on, the colour cycle's five
// skins on the hull, every skin its character file offers on the part it names, within the palette.
TEST(BoxRig, TheShipsCarryWhatTheGameNames)
{
  for (const char* ship : {"ship01", "ship02"}) {
    SCOPED_TRACE(ship);
    pack::BoxRigDesc d;
    std::string what;
    ASSERT_TRUE(pack::parse_BoxRigDescription(rig_source(ship), &d, &what)) << what;
    const pack::BoxRigRecords r = pack::generate_box_rig(ship, d);
    EXPECT_LE(r.skeleton.bones.size(), pack::BoxRigMaxBones);
    std::set<std::string> sockets;
    for (const auto& s : r.skeleton.sockets) sockets.insert(s.name);
    for (const char* s : {"jet-l", "jet-r", "light"}) EXPECT_TRUE(sockets.count(s)) << s;
    std::map<std::string, std::set<std::string>> skins;
    for (const auto& [name, mesh] : r.meshes) {
      ASSERT_EQ(mesh.parts.size(), 1u);
      for (const auto& s : mesh.parts[0].skins) skins[name].insert(s.name);
      EXPECT_EQ(mesh.skeleton, std::string(ship) + "-skel");
    }
    for (const char* s : {"base", "red", "green", "blue", "orange"}) EXPECT_TRUE(skins[ship].count(s)) << s;
    const std::string char_file = std::string("char-") + (ship + 4) + ".tc";
    const auto offered = catalog_skins(char_file);
    EXPECT_EQ(offered.size(), 3u) << char_file;
    for (const auto& [part, names] : offered)
      for (const std::string& n : names) EXPECT_TRUE(skins[std::string(ship) + "-" + part].count(n)) << part << " " << n;
  }
}

class ShipPackage : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    _shadow_map = std::make_unique<support::ShadowMapStandIn>();
    ResourceCache::instance().initialize();
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    // Through a package, so the material leaves the table with it and later cases of the run that load
    // the common materials find no stray "skinned" to replace.
    viz3::MaterialSet::register_class();
    pack::MaterialSet3 set;
    set.materials.push_back(pack::write_Material(
        support::material_text_record(support::content_file("materials/skinned.tc"), "skinned", "skinned.tc")));
    pack::PackageWriter w;
    w.add("MaterialSet3", "skinned", pack::write_MaterialSet3(set), pack::MaterialSet3Version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(ResourceCache::instance().load_package_stream(in, "unit-skinned"));
    ASSERT_NE(viz3::Material::find(calc_hash("skinned")), nullptr);
  }
  void TearDown() override
  {
    ResourceCache::instance().unload_all();
    viz3::MaterialSet::unregister_class();
    SkeletalMesh3::unregister_resource_class();
    MeshSkeleton::unregister_resource_class();
    ResourceCache::instance().uninitialize();
    _shadow_map.reset();
    support::InTempDirTest::TearDown();
  }

  std::unique_ptr<support::ShadowMapStandIn> _shadow_map;
};

// The package as the content build writes it: the hull and its dress-up parts bind their skeleton, the
// sockets answer, and the colour cycle recolours the hull alone.
TEST_F(ShipPackage, TheBuiltShipDrawsInTheSkinChosen)
{
  qwpack::BuildOptions o;
  o.content_dir = TARNIS_CONTENT_DIR;
  o.out_dir = cwd() + "/out";
  qwpack::BuildReport report;
  ASSERT_TRUE(qwpack::build_package(o, std::string(TARNIS_CONTENT_DIR) + "/packages/QW-Char01.tc", &report))
      << (report.errors.empty() ? "" : report.errors[0]);
  ResourceCache::instance().add_search_dir(o.out_dir.c_str());
  support::CaptureLog log(5);
  ASSERT_TRUE(ResourceCache::instance().load_package("QW-Char01"));

  viz3::Scene* scene = VisualWorld3D::instance()->create_scene("ship");
  viz3::SkeletalMesh hull, hair;
  ASSERT_TRUE(hull.set_mesh("ship01"));
  ASSERT_TRUE(hair.set_mesh("ship01-hair"));
  for (viz3::SkeletalMesh* m : {&hull, &hair}) {
    ASSERT_NE(m->get_skeleton(), nullptr);
    EXPECT_GE(m->get_skeleton()->data()->find_socket("jet-l"), 0);
    scene->add(m);
  }
  // From above, looking down at the hull's back; the hair sits on the head over the hull's front.
  cam::Camera camera;
  camera.set_position(Vector3{0, 6, 0});
  camera.look_at(Vector3{0, 0, 1}, Vector3{0, 0, 0});
  auto pixel = [&](support::WorldFrame& f, const gpu::test::Image& img, const Vector3& p) {
    Vector2 v;
    EXPECT_TRUE(camera.project(p, 256, 256, &v));
    (void)f;
    return img.at(uint32_t(v.x), uint32_t(v.y));
  };
  auto red = [](uint32_t c) { return (c >> 16) & 255u; };
  auto green = [](uint32_t c) { return (c >> 8) & 255u; };
  auto blue = [](uint32_t c) { return c & 255u; };
  support::WorldFrame frame(256);
  // Points on the right wing and the head, in the rig's numbers times its "scale" (0.6).
  const float k = 0.6f;
  const Vector3 wing{1.0f * k, 0.05f * k, -0.3f * k}, head{0, 0.49f * k, 0.32f * k};
  const struct {
    const char* skin;
    uint32_t (*dominant)(uint32_t);
    uint32_t (*other)(uint32_t);
  } cycle[] = {{"red", +red, +blue}, {"green", +green, +red}, {"blue", +blue, +red}};
  gpu::test::Image img = frame.draw(camera);
  const uint32_t hair_before = pixel(frame, img, head);
  EXPECT_GT(red(hair_before) * 2, blue(hair_before) * 3) << std::hex << hair_before << " blond";
  for (const auto& c : cycle) {
    SCOPED_TRACE(c.skin);
    hull.set_skin(c.skin);
    hair.set_skin(c.skin); // a part without the skin keeps its own
    img = frame.draw(camera);
    const uint32_t w = pixel(frame, img, wing);
    EXPECT_GT(c.dominant(w), c.other(w) * 2) << std::hex << w;
    EXPECT_GT(c.dominant(w), 24u) << std::hex << w;
    EXPECT_EQ(pixel(frame, img, head), hair_before);
  }
  hair.set_skin("hair-auburn");
  img = frame.draw(camera);
  EXPECT_NE(pixel(frame, img, head), hair_before);
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
  scene->clear();
  VisualWorld3D::instance()->destroy_scene(scene);
  hull.release_meshes();
  hull.release_skeleton();
  hair.release_meshes();
  hair.release_skeleton();
}

} // namespace

namespace {

// A clip keeps each bone's place at rest (relative to its parent) plus its offset, turns it as given, and
// names its bones; a wrong key names its line.
TEST(BoxRigClip, KeysAreTheBonesRestPlacesTurnedAndMoved)
{
  pack::BoxRigDesc rig;
  std::string what;
  ASSERT_TRUE(pack::parse_BoxRigDescription("bone root - 0 0 0\nbone arm root 1 2 0\nmesh -\nbox arm 1 2 0 1 1 1\nskin a 1 1 1\n",
                                            &rig, &what))
      << what;
  pack::Animation2 clip;
  ASSERT_TRUE(pack::parse_BoxRigClip("rig x.rig\nkey 0 arm 0 0 0\nkey 1 arm 0 0 90 0 0.5 0\n", rig, &clip, &what)) << what;
  ASSERT_EQ(clip.names, std::vector<std::string>{"arm"});
  ASSERT_EQ(clip.nodes.size(), 1u);
  const auto& pos = clip.nodes[0].set.channels[0].channel.keys;
  const auto& rot = clip.nodes[0].set.channels[1].channel.keys;
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_FLOAT_EQ(pos[0].val[0], 1.0f);
  EXPECT_FLOAT_EQ(pos[1].val[1], 2.5f);
  EXPECT_NEAR(rot[1].val[2], std::sqrt(0.5f), 1e-5f); // a quarter turn about z
  EXPECT_NEAR(rot[1].val[3], std::sqrt(0.5f), 1e-5f);

  const struct {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"key 0 leg 0 0 0\n", "1: error: unknown bone \"leg\""},
      {"key 0 arm 0 0\n", "1: error: expected \"key TIME BONE"},
      {"key 1 arm 0 0 0\nkey 1 arm 0 0 0\n", "2: error: keys of \"arm\" must rise in time"},
      {"key -1 arm 0 0 0\n", "a key before 0 s"},
      {"pose arm\n", "1: error: unknown statement \"pose\""},
      {"rig x.rig\n", "no key"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(pack::parse_BoxRigClip(c.text, rig, &clip, &what)) << c.text;
    EXPECT_NE(what.find(c.fragment), std::string::npos) << what;
  }
  EXPECT_EQ(pack::box_rig_clip_rig("key 0 arm 0 0 0\n", &what), "");
  EXPECT_NE(what.find("no \"rig\""), std::string::npos);
}

// Both ships play the same clips, so their skeletons must agree bone for bone.
TEST(BoxRigClip, TheShipsShareTheirBones)
{
  pack::BoxRigDesc a, b;
  std::string what;
  ASSERT_TRUE(pack::parse_BoxRigDescription(rig_source("ship01"), &a, &what)) << what;
  ASSERT_TRUE(pack::parse_BoxRigDescription(rig_source("ship02"), &b, &what)) << what;
  EXPECT_EQ(a.bone_names, b.bone_names);
  EXPECT_EQ(a.bone_parents, b.bone_parents);
  EXPECT_EQ(a.bone_positions, b.bone_positions);
}

} // namespace
