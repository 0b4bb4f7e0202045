// Static meshes: "StaticMesh3" records through packages and the resource cache, the node that shows
// one (transform, bounds, own presets, release) and package reloads and unloads under shown nodes,
// drawn on the render interface's device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/mem_Allocator.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPresetDesc.h"
#include "visual3d/v3_StaticMesh.h"

namespace v3_StaticMesh_test_local {

using gpu::test::argb;
using support::clip_px;
using support::clip_py;

// A flat quad in clip space facing the viewer, (x0, y0) top left, at depth z.
pack::MeshGeometry static_mesh_test_quad(float x0, float y0, float x1, float y1, float z = 0.5f)
{
  pack::MeshGeometry g;
  // Eight floats a vertex: position, normal, uv. The normal (0, 0, -1) points back at the viewer,
  // and uv runs from (0, 0) at the top left to (1, 1) at the bottom right.
  g.vertices = {x0, y0, z, 0, 0, -1, 0, 0, x1, y0, z, 0, 0, -1, 1, 0,
                x0, y1, z, 0, 0, -1, 0, 1, x1, y1, z, 0, 0, -1, 1, 1};
  // Both triangles share the edge from top right (1) to bottom left (2) and wind clockwise as seen
  // on screen, so culling treats the two halves alike.
  g.indices = {0, 1, 2, 2, 1, 3};
  return g;
}

// The fixture registers the one material, "unit.sm", that the presets of these tests refer to.
// Tests add records to _package, load it and look the resources up by name. Nodes are locals of
// the test bodies, so they are gone before TearDown runs.
class StaticMeshes : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    ResourceCache::instance().initialize();
    viz3::StaticMeshResource::register_class();
    support::install_content_shaders();
    ASSERT_TRUE(support::register_material(support::mesh_material("unit.sm")));
  }
  void TearDown() override
  {
    // The package goes first, while the class of its resources is still registered. The reload
    // test has already unloaded it by this point, so a second unload has to be harmless.
    _package.unload();
    viz3::StaticMeshResource::unregister_class();
    support::InTempDirTest::TearDown();
  }

  // Only red, green and blue are set; the rest of the look keeps its defaults. The material name
  // must match the one registered in SetUp.
  static pack::MaterialPresetRecord colour(const char* uid, float r, float g, float b)
  {
    support::MeshLook look;
    look.color[0] = r, look.color[1] = g, look.color[2] = b;
    return support::mesh_preset(uid, "unit.sm", look);
  }

  support::TestPackage _package{"unit-static-meshes"};
};

// Allocations and reallocations so far, over every engine allocator (global new included).
uint64_t static_mesh_test_allocations()
{
  // Frees are not counted, so a block taken and given back within one frame still shows. The total
  // only means something as a difference between two calls.
  uint64_t n = 0;
  for (int i = 0; i < mem::allocator_count(); ++i)
    if (const mem::Allocator* a = mem::allocator_at(i)) n += uint64_t(a->stats().alloc_count) + a->stats().realloc_count;
  return n;
}

} // namespace v3_StaticMesh_test_local
using namespace v3_StaticMesh_test_local;

TEST_F(StaticMeshes, OtherRecordVersionsAreRefused)
{
  // One payload serves all three records, so the version byte alone decides which of them is
  // refused.
  const std::string payload = pack::write_StaticMesh3(pack::static_mesh_of(static_mesh_test_quad(-1, 1, 1, -1), colour("red", 1, 0, 0)));
  // The versions on either side of the accepted 12: an older and a newer record are both turned
  // away.
  for (uint8_t version : {uint8_t(11), uint8_t(13)}) {
    const std::string name = "unit.sm.v" + std::to_string(version);
    _package.add("StaticMesh3", name, payload, version);
  }
  _package.add("StaticMesh3", "unit.sm.v12", payload, pack::StaticMesh3Version);
  support::CaptureLog log;
  // Loading the package succeeds although two of its records are refused; a refusal shows only in
  // the log and in find() returning null.
  ASSERT_TRUE(_package.load());
  for (uint8_t version : {uint8_t(11), uint8_t(13)}) {
    const std::string name = "unit.sm.v" + std::to_string(version);
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.StaticMesh",
                             "version mismatch in \"" + name + "\": need 12, got " + std::to_string(version) +
                                 "; package must be rebuilt"))
        << log.text();
    EXPECT_EQ(viz3::StaticMeshResource::find(name.c_str()), nullptr);
  }
  viz3::StaticMeshResource* r = viz3::StaticMeshResource::find("unit.sm.v12");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->preset_count(), 1u);
  EXPECT_EQ(r->mesh().element_count(), 1u);
  // The corners lie at (±1, ±1) around the quad's centre, so the radius is sqrt(1 + 1) and its
  // square is 2.
  EXPECT_FLOAT_EQ(r->sphere().radius, std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(r->sphere().radius_sq, 2.0f);
  EXPECT_FLOAT_EQ(r->box().max_pt.x, 1.0f);

  // The dump names the mesh and the presets.
  log.clear();
  // The log was cleared just before, so the load messages cannot satisfy the searches below.
  r->dump(0);
  for (const char* line : {"unit.sm.v12:\n", "  mesh:\n", "  geom = 2 tris, 4 vertices:\n", "  presets (1) :\n",
                           "    [0] \"red\"\n"})
    EXPECT_NE(log.text().find(line), std::string::npos) << line << "\n" << log.text();
}

TEST_F(StaticMeshes, SetMeshShowsTheResourceAtTheIdentity)
{
  pack::StaticMesh3 red = pack::static_mesh_of(static_mesh_test_quad(-0.5f, 0.5f, 0.5f, -0.5f), colour("red", 1, 0, 0));
  // Same geometry, but its element still refers to preset 0, which no longer exists.
  pack::StaticMesh3 none = red;
  none.presets.clear();
  _package.add("StaticMesh3", "unit.sm.red", pack::write_StaticMesh3(red), pack::StaticMesh3Version);
  _package.add("StaticMesh3", "unit.sm.none", pack::write_StaticMesh3(none), pack::StaticMesh3Version);
  ASSERT_TRUE(_package.load());

  viz3::StaticMesh node;
  // A placement other than the identity, so that both keeping it (failed set_mesh) and resetting
  // it (successful set_mesh) can be seen.
  Matrix4 moved = Matrix4::translation_matrix(Vector3{3, 4, 5});
  node.set_xform(moved);
  {
    support::CaptureLog log;
    EXPECT_FALSE(node.set_mesh("unit.sm.nosuch"));
    EXPECT_EQ(node.resource(), nullptr);
    EXPECT_EQ(node._local_xform.translation().x, 3.0f); // unchanged
  }
  ASSERT_TRUE(node.set_mesh("unit.sm.red"));
  EXPECT_EQ(node.resource(), viz3::StaticMeshResource::find("unit.sm.red"));
  // A successful set_mesh puts the node back at the identity, so callers must place a node after
  // giving it a mesh, not before.
  EXPECT_EQ(std::memcmp(node._local_xform.m, Matrix4().m, sizeof(Matrix4)), 0);
  EXPECT_EQ(node.get_world_xform().translation().x, 0.0f);
  // The node's lists are the instance's: default and shadow, one packet each.
  ASSERT_EQ(node._pass_ranges.count(), 2u);
  ASSERT_EQ(node._packets.count(), 2u);
  EXPECT_EQ(std::memcmp(node._packets.begin(), node.instance().packets().begin(), 2 * sizeof(rhi::RenderPacket)), 0);

  // Drawn as it is: "World" is written by prepare_render, then moved by the next transform.
  node.prepare_render();
  // This pointer is used again for the moved draw. It must not be used past the next set_mesh,
  // which replaces the pass ranges.
  const viz3::PassRange* def = node.find_pass_range(calc_hash("default"));
  ASSERT_NE(def, nullptr);
  gpu::test::Image img = support::draw_packets(&node._packets[def->first], 1);
  // The quad covers x from -0.5 to 0.5: 0 is inside it, and 0.7 shows the blue background.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{clip_px(0), clip_py(0), argb(1, 0, 0)}, {clip_px(0.7f), clip_py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "static-mesh");
  node.set_xform(Matrix4::translation_matrix(Vector3{0.5f, 0, 0}));
  node.prepare_render();
  img = support::draw_packets(&node._packets[def->first], 1);
  // Moved by 0.5, the quad covers 0 to 1: 0.8 is now red, and -0.3, which it covered before, is
  // background again.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{clip_px(0.8f), clip_py(0), argb(1, 0, 0)}, {clip_px(-0.3f), clip_py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "static-mesh-moved");

  // Writing "World" every pass of every frame takes no memory.
  const uint64_t before = static_mesh_test_allocations();
  // The node has been prepared twice already, so one-time allocations are behind it. The offset
  // changes in each frame, so the matrix is a new one every time.
  for (int frame = 0; frame < 100; ++frame) {
    node.set_xform(Matrix4::translation_matrix(Vector3{0.001f * float(frame), 0, 0}));
    node.prepare_render();
  }
  EXPECT_EQ(static_mesh_test_allocations(), before);

  // A resource without presets: the assertion, a failed build, and nothing left to draw.
  support::CaptureLog log;
  support::AssertProbe asserts;
  // The result is true even though the build fails: it tells that the resource was found, not that
  // there is something to draw.
  EXPECT_TRUE(node.set_mesh("unit.sm.none"));
  EXPECT_TRUE(asserts.reported("_preset.count()"));
  EXPECT_TRUE(log.contains("elem[0] mat.index exceeds preset count (0 >= 0)")) << log.text();
  EXPECT_EQ(node._pass_ranges.count(), 0u);
  EXPECT_EQ(node._packets.count(), 0u);

  // Released: nothing to draw and no resource, even for a node left in a scene.
  ASSERT_TRUE(node.set_mesh("unit.sm.red"));
  // The red mesh was set again first because the failed build had already emptied the lists, and
  // the checks below would have proved nothing.
  node.release();
  EXPECT_EQ(node.resource(), nullptr);
  EXPECT_EQ(node._pass_ranges.count(), 0u);
  EXPECT_EQ(node._packets.count(), 0u);
}

TEST_F(StaticMeshes, BoundsFollowTheWorldMatrix)
{
  pack::StaticMesh3 m = pack::static_mesh_of(static_mesh_test_quad(-0.5f, 0.5f, 0.5f, -0.5f), colour("red", 1, 0, 0));
  // Sphere and box are set by hand, independent of the quad, with a different value on each axis
  // so that swapped axes show. The sphere's centre is off the origin, so scaling has to move it as
  // well.
  m.sphere[0] = 1, m.sphere[1] = 2, m.sphere[2] = 3, m.sphere[3] = 1.5f;
  m.box_min[0] = -1, m.box_min[1] = -2, m.box_min[2] = -3;
  m.box_max[0] = 1, m.box_max[1] = 2, m.box_max[2] = 3;
  _package.add("StaticMesh3", "unit.sm.bounds", pack::write_StaticMesh3(m), pack::StaticMesh3Version);
  ASSERT_TRUE(_package.load());

  // Without a resource the outputs stay as they were.
  viz3::StaticMesh node;
  // Marker values that no mesh here produces, to show that the calls write nothing.
  Sphere s;
  s.radius = 42;
  AABB box(Vector3{7, 7, 7}, Vector3{8, 8, 8});
  node.get_bounding_sphere(&s);
  node.get_world_bounds(&box);
  EXPECT_EQ(s.radius, 42.0f);
  EXPECT_EQ(box.min_pt.x, 7.0f);

  ASSERT_TRUE(node.set_mesh("unit.sm.bounds"));
  struct Case {
    const char* what;
    Matrix4 xform;
    float radius;
    Vector3 centre, lo, hi;
  } cases[] = {
      {"identity", Matrix4(), 1.5f, {1, 2, 3}, {-1, -2, -3}, {1, 2, 3}},
      {"scale (2, 1, 1) doubles the radius", Matrix4::scale_matrix(Vector3{2, 1, 1}), 3.0f, {2, 2, 3}, {-2, -2, -3}, {2, 2, 3}},
      {"moved by (0, 0, 10)", Matrix4::translation_matrix(Vector3{0, 0, 10}), 1.5f, {1, 2, 13}, {-1, -2, 7}, {1, 2, 13}},
  };
  for (const Case& c : cases) {
    // Each transform replaces the one before: the third case expects the radius 1.5 again after
    // the scaled 3. With scale (2, 1, 1) the centre's x goes from 1 to 2 and the box from ±1 to ±2
    // in x, while z stays.
    node.set_xform(c.xform);
    node.get_bounding_sphere(&s);
    node.get_world_bounds(&box);
    EXPECT_FLOAT_EQ(s.radius, c.radius) << c.what;
    // The squared radius has to be kept in step with the radius: 2.25 unscaled, 9 once it is
    // doubled.
    EXPECT_FLOAT_EQ(s.radius_sq, c.radius * c.radius) << c.what;
    EXPECT_FLOAT_EQ(s.centre.x, c.centre.x) << c.what;
    EXPECT_FLOAT_EQ(s.centre.z, c.centre.z) << c.what;
    EXPECT_FLOAT_EQ(box.min_pt.x, c.lo.x) << c.what;
    EXPECT_FLOAT_EQ(box.min_pt.z, c.lo.z) << c.what;
    EXPECT_FLOAT_EQ(box.max_pt.x, c.hi.x) << c.what;
    EXPECT_FLOAT_EQ(box.max_pt.z, c.hi.z) << c.what;
  }
}

TEST_F(StaticMeshes, OwnPresetsFromDescriptions)
{
  _package.add("StaticMesh3", "unit.sm.own",
               pack::write_StaticMesh3(pack::static_mesh_of(static_mesh_test_quad(-0.5f, 0.5f, 0.5f, -0.5f), colour("red", 1, 0, 0))),
               pack::StaticMesh3Version);
  ASSERT_TRUE(_package.load());
  // Green, while the record's own preset is red, so the colour drawn tells which presets are in
  // use.
  const char* text = R"(preset { uid = "green" material_uid = "unit.sm" property { uid = "DiffuseColor" value = "0, 1, 0, 1" } })";
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "preset.tc"));
  v3_MaterialPreset desc;
  // The description is loaded from the "preset" child, not from the root that the parser fills.
  ASSERT_TRUE(v3_MaterialPreset::da_desc().load(tree.root_node()->find_child("preset"), &desc));

  viz3::StaticMesh node;
  ASSERT_TRUE(node.set_mesh("unit.sm.own"));
  ASSERT_TRUE(node.set_presets(&desc, 1));
  EXPECT_EQ(node.own_preset_count(), 1u);
  // Again: the earlier own presets are given back, the new ones drawn.
  ASSERT_TRUE(node.set_presets(&desc, 1));
  node.prepare_render();
  const viz3::PassRange* def = node.find_pass_range(calc_hash("default"));
  ASSERT_NE(def, nullptr);
  gpu::test::Image img = support::draw_packets(&node._packets[def->first], 1);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{clip_px(0), clip_py(0), argb(0, 1, 0)}})) << gpu::test::save_png(img, "static-mesh-own");

  // No descriptions: the build fails, the own presets go, and the node shows nothing.
  support::CaptureLog log;
  // The node still has its mesh but does not fall back on the record's red preset. Unlike set_mesh
  // with a resource without presets, this call reports the failed build in its result.
  EXPECT_FALSE(node.set_presets(nullptr, 0));
  EXPECT_EQ(node.own_preset_count(), 0u);
  EXPECT_EQ(node._packets.count(), 0u);
  EXPECT_EQ(node._pass_ranges.count(), 0u);
}

TEST_F(StaticMeshes, AReloadUnderShownNodesDrawsTheNewMeshAndAnUnloadLetsThemGo)
{
  // Height and depth are the same for each record; only the x span and the preset vary, so
  // position and colour tell the old mesh from the new.
  auto record = [&](float x0, float x1, pack::MaterialPresetRecord preset) {
    return pack::write_StaticMesh3(pack::static_mesh_of(static_mesh_test_quad(x0, 0.5f, x1, -0.5f), preset));
  };
  _package.add("StaticMesh3", "unit.sm.reload", record(-0.9f, -0.3f, colour("red", 1, 0, 0)), pack::StaticMesh3Version);
  ASSERT_TRUE(_package.load());
  viz3::StaticMesh a, b;
  ASSERT_TRUE(a.set_mesh("unit.sm.reload"));
  ASSERT_TRUE(b.set_mesh("unit.sm.reload"));
  // Placed after set_mesh, which would have reset the transform.
  b.set_xform(Matrix4::translation_matrix(Vector3{0, 0.9f, 0}));
  // The pass range is looked up on each draw because a reload rebuilds the lists. EXPECT and an
  // empty image are used since gtest's ASSERT macros cannot return from a function with a result.
  auto draw = [&](viz3::StaticMesh& n, const char* tag) {
    n.prepare_render();
    const viz3::PassRange* def = n.find_pass_range(calc_hash("default"));
    EXPECT_NE(def, nullptr) << tag;
    if (!def) return gpu::test::Image();
    return support::draw_packets(&n._packets[def->first], 1);
  };
  gpu::test::Image img = draw(a, "before");
  EXPECT_TRUE(gpu::test::pixels_match(img, {{clip_px(-0.6f), clip_py(0), argb(1, 0, 0)}})) << gpu::test::save_png(img, "reload-before");

  // The same name now holds another quad in another colour, on the right.
  _package.clear_records();
  _package.add("StaticMesh3", "unit.sm.reload", record(0.3f, 0.9f, colour("green", 0, 1, 0)), pack::StaticMesh3Version);
  // Neither node gets another set_mesh: the reload itself has to bring the new mesh to them.
  ASSERT_TRUE(_package.load());
  ASSERT_EQ(a.resource(), viz3::StaticMeshResource::find("unit.sm.reload"));
  img = draw(a, "after");
  // The new quad spans 0.3 to 0.9, so 0.6 is its middle; the middle of the old one, -0.6, must be
  // background now.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{clip_px(0.6f), clip_py(0), argb(0, 1, 0)}, {clip_px(-0.6f), clip_py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "reload-after");
  // The other node kept its own placement through the reload.
  img = draw(b, "after, moved");
  // Raised by 0.9, the quad covers y from 0.4 to 1.4: 0.8 is inside, while -0.3, which an unmoved
  // quad would cover, is background.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{clip_px(0.6f), clip_py(0.8f), argb(0, 1, 0)}, {clip_px(0.6f), clip_py(-0.3f), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "reload-after-moved");

  // A reload whose record is refused leaves the nodes with nothing to draw, not with freed packets.
  _package.clear_records();
  // The version is the accepted one, so the record passes that check and fails on its content.
  _package.add("StaticMesh3", "unit.sm.reload", "broken", pack::StaticMesh3Version);
  {
    support::CaptureLog log;
    _package.load();
  }
  EXPECT_EQ(a._packets.count(), 0u);
  EXPECT_EQ(b._pass_ranges.count(), 0u);

  // Unloaded: the nodes let go of the resource and keep nothing of it.
  _package.unload();
  // Both nodes outlive the unload and are destroyed at the end of the body, so a resource pointer
  // kept here would dangle.
  EXPECT_EQ(a.resource(), nullptr);
  EXPECT_EQ(b.resource(), nullptr);
  EXPECT_EQ(a._packets.count(), 0u);
  EXPECT_EQ(b._pass_ranges.count(), 0u);
}
