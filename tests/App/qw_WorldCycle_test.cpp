// The game's world cycle: a world's packages load when a level starts, what the level shows and spawns
// is made from them, and they unload when the player changes world, while the nodes still show them.
// Two worlds of the same resource names in different colours, fifty cycles with one reload in place:
// the pixels are each world's own, and every heap is back where the first cycle left it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Core/mem_Allocator.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "Engine/Physics20/phys_Phantom.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "audio/audio_AudioSystem.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_CollisionGeometry2.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_Tone.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace world_cycle_test {

constexpr uint32_t WorldCycleSize = 128;

struct WorldLook {
  float mesh[4];    // the static mesh's preset (a material-set preset is its base's colour)
  float skinned[4]; // the bar's skin
  float tiles[4];   // the static scene's meshes
};

uint32_t world_cycle_argb(const float c[4])
{
  auto b = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
  return 0xFF000000u | b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
}

support::MeshLook world_cycle_look(const float c[4])
{
  support::MeshLook l;
  for (int i = 0; i < 4; ++i) l.color[i] = c[i];
  return l;
}

// One world's package: the same names in both worlds, so a stale pointer shows the other world's data.
std::string world_cycle_package(const WorldLook& look)
{
  pack::PackageWriter w;
  pack::MaterialSet3 set;
  set.materials.push_back(pack::write_Material(support::mesh_material("wc.mesh")));
  set.materials.push_back(pack::write_Material(support::skinned_material("wc.skinned")));
  set.presets.push_back(pack::write_MaterialPreset(support::mesh_preset("wc.base", "wc.mesh", world_cycle_look(look.mesh))));
  w.add("MaterialSet3", "wc.materials", pack::write_MaterialSet3(set), pack::MaterialSet3Version);

  // The mesh's own preset derives from the set's.
  pack::MaterialPresetRecord own = support::mesh_preset("wc.own", "wc.mesh", world_cycle_look(look.mesh));
  own.base_uid = "wc.base";
  w.add("StaticMesh3", "wc.box",
        pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.3f, 0.3f, 0.3f), own)),
        pack::StaticMesh3Version);
  w.add("StaticMesh3", "wc.tile",
        pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.2f, 0.2f, 0.2f),
                                                     support::mesh_preset("wc.tile", "wc.mesh", world_cycle_look(look.tiles)))),
        pack::StaticMesh3Version);
  pack::StaticScene3 scene;
  scene.entries.push_back({"wc.tile", Matrix4::translation_matrix(Vector3{0, 0.6f, 0})});
  scene.entries.push_back({"wc.tile", Matrix4::translation_matrix(Vector3{0, -0.6f, 0})});
  w.add("StaticScene3", "wc.scene", pack::write_StaticScene3(scene), pack::StaticScene3Version);

  const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.2f, 0.8f);
  pack::SkeletalMeshRecord r;
  pack::SkeletalMeshPartRecord part;
  part.name = "bar";
  part.skins = {{"plain", {support::mesh_preset("wc.skin", "wc.skinned", world_cycle_look(look.skinned))}}};
  part.mesh = bar.mesh;
  r.parts.push_back(part);
  r.skeleton = "wc.bones";
  for (int i = 0; i < 4; ++i) r.sphere[i] = bar.sphere[i];
  for (int i = 0; i < 3; ++i) r.box_min[i] = bar.box_min[i], r.box_max[i] = bar.box_max[i];
  w.add("MeshSkeleton", "wc.bones", pack::write_MeshSkeleton(bar.skeleton), pack::MeshSkeletonVersion);
  w.add("SkeletalMesh3", "wc.bar", pack::write_SkeletalMesh3(r), pack::SkeletalMesh3Version);

  const uint32_t c = world_cycle_argb(look.mesh);
  w.add("Texture3", "wc.sky", pack::write_Texture3(pack::texture_from_argb(2, 2, {c, c, c, c})), pack::Texture3Version);
  pack::AudioBufferData tone;
  tone.pcm = pack::sine_pcm16(440.0, 0.25, 44100, 1, 0.5);
  w.add("AudioBuffer", "wc.hum", pack::write_AudioBuffer(tone), pack::AudioBufferVersion);
  pack::CollisionGeometry2 ground;
  ground.positions = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10};
  ground.indices = {0, 1, 2, 0, 2, 3};
  w.add("CollisionGeometry2", "wc.ground", pack::write_CollisionGeometry2(ground), pack::CollisionGeometry2Version);
  const std::vector<uint8_t> bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

bool world_cycle_load(const std::string& bytes, const char* name, bool reload = false)
{
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ResourceCache& cache = ResourceCache::instance();
  return reload ? cache.reload_package(s, name) : cache.load_package_stream(s, name);
}

// What a level makes of its world: nodes shown in one scene, the static scene in its own, and the
// physics of the course (the ground from the geometry, a carrier a phantom follows).
struct WorldLevel {
  viz3::Scene* scene = nullptr;
  viz3::StaticMesh box;
  viz3::SkeletalMesh bar;
  viz3::StaticScene tiles;
  phys::CollisionShape* ground_shape = nullptr;
  phys::CollisionObject* ground = nullptr;
  phys::CollisionShape* carrier_shape = nullptr;
  phys::CollisionObject* carrier = nullptr;
  phys::Phantom* phantom = nullptr;

  void start()
  {
    scene = VisualWorld3D::instance()->create_scene("level");
    ASSERT_TRUE(box.set_mesh("wc.box"));
    box.set_xform(Matrix4::translation_matrix(Vector3{-0.6f, 0, 3}));
    ASSERT_TRUE(bar.set_mesh("wc.bar"));
    bar.set_local_xform(Matrix4::translation_matrix(Vector3{0.6f, -0.8f, 3}));
    scene->add(&box);
    scene->add(&bar);
    ASSERT_TRUE(tiles.load("wc.scene"));
    tiles.set_xform(Matrix4::translation_matrix(Vector3{0, 0, 3}));
    EXPECT_NE(AudioSystem::find_buffer("wc.hum"), 0u);
    EXPECT_NE(rhi::find_texture("wc.sky"), 0u);
    const phys::CollisionGeometry* g = phys::find_geometry("wc.ground");
    ASSERT_NE(g, nullptr);
    ground_shape = phys::create_trimesh_shape(g->positions(), g->vertex_count(), g->indices(), g->triangle_count());
    ASSERT_NE(ground_shape, nullptr);
    ground = phys::CollisionObject::create(*ground_shape, 1, -1);
    carrier_shape = phys::create_shape(phys::ShapeSphere, 0.5f, 0.5f, 0.5f);
    carrier = phys::CollisionObject::create(*carrier_shape, 2, 0);
    carrier->set_xform(Matrix4::translation_matrix(Vector3{0, 0.2f, 0}));
    phantom = phys::create_phantom(*carrier_shape, 0.1f);
    ASSERT_NE(phantom, nullptr);
    phantom->set_collision_filter(-1, -1);
    phantom->target = carrier;
    phys::flush_phantoms();
  }
  // The level ends: the game destroys what it spawned; the phantom outlives its target by a frame.
  void end()
  {
    phys::destroy_object(carrier);
    carrier = nullptr;
    EXPECT_EQ(phantom->target, nullptr);
    PhysWorld::instance().on_update(16.0f);
    phys::release_phantom(phantom);
    phys::flush_phantoms();
    phys::destroy_object(ground);
    delete ground_shape;
    delete carrier_shape;
    tiles.clear();
    scene->clear();
    VisualWorld3D::instance()->destroy_scene(scene);
    box.release();
    bar.release_meshes();
    bar.release_skeleton();
  }
};

class WorldCycle : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
    ASSERT_TRUE(VisualWorld3D::instance()->initialize(nullptr));
    ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
    support::CaptureLog quiet;
    ASSERT_TRUE(PhysWorld::instance().initialize(nullptr));
  }
  void TearDown() override
  {
    support::CaptureLog quiet;
    PhysWorld::instance().uninitialize();
    AudioSystem::instance().uninitialize();
    VisualWorld3D::instance()->uninitialize();
    support::InTempDirTest::TearDown();
  }
  gpu::test::Probe at(const Vector3& p, uint32_t colour)
  {
    Vector2 v;
    EXPECT_TRUE(_camera.project(p, int32_t(WorldCycleSize), int32_t(WorldCycleSize), &v));
    return {uint32_t(v.x), uint32_t(v.y), colour};
  }
  bool world_pixels(support::WorldFrame& frame, const WorldLook& look, const char* what)
  {
    gpu::test::Image img = frame.draw(_camera);
    const bool ok = gpu::test::pixels_match(img, {at(Vector3{-0.6f, 0, 3}, world_cycle_argb(look.mesh)),
                                                  at(Vector3{0.6f, -0.4f, 3}, world_cycle_argb(look.skinned)),
                                                  at(Vector3{0, 0.6f, 3}, world_cycle_argb(look.tiles)),
                                                  at(Vector3{0, -0.6f, 3}, world_cycle_argb(look.tiles))},
                                            2);
    if (!ok) ADD_FAILURE() << what << " " << gpu::test::save_png(img, std::string("world-cycle-") + what);
    return ok;
  }
  cam::Camera _camera; // at the origin looking along +z
};

struct WorldCycleHeaps {
  std::vector<std::string> names;
  std::vector<int32_t> current, live;
  uint32_t resources = 0;
  uint32_t objects = 0, shapes = 0;

  static WorldCycleHeaps take()
  {
    WorldCycleHeaps h;
    for (int i = 0; i < mem::allocator_count(); ++i) {
      const mem::Allocator* a = mem::allocator_at(i);
      if (!a) continue;
      h.names.push_back(a->stats().name ? a->stats().name : "");
      h.current.push_back(a->stats().current);
      h.live.push_back(a->stats().live);
    }
    h.objects = phys::CollisionObject::live_count();
    h.shapes = phys::CollisionShape::live_count();
    return h;
  }
};

} // namespace world_cycle_test

using namespace world_cycle_test;

TEST_F(WorldCycle, FiftyWorldsComeAndGoUnderTheShownLevelAndLeaveNothingBehind)
{
  const WorldLook looks[2] = {{{1, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}}, {{0, 1, 0, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}}};
  const std::string packages[2] = {world_cycle_package(looks[0]), world_cycle_package(looks[1])};
  const char* const names[2] = {"wc-world-a", "wc-world-b"};
  support::WorldFrame frame(WorldCycleSize);
  WorldCycleHeaps warm, now;
  int bad_frames = 0;
  for (int cycle = 0; cycle < 50; ++cycle) {
    const int w = cycle % 2;
    support::CaptureLog log;
    ASSERT_TRUE(world_cycle_load(packages[w], names[w])) << cycle;
    WorldLevel level;
    ASSERT_NO_FATAL_FAILURE(level.start());
    PhysWorld::instance().on_update(16.0f);
    if (!world_pixels(frame, looks[w], w ? "b" : "a")) ++bad_frames;
    if (cycle == 25) {
      // The other world's records reloaded in place under the shown level: it follows them.
      ASSERT_TRUE(world_cycle_load(packages[1 - w], names[w], true));
      if (!world_pixels(frame, looks[1 - w], "reloaded")) ++bad_frames;
    }
    // The player changes world: the packages go while the level still shows them.
    ASSERT_TRUE(ResourceCache::instance().unload_package(names[w]));
    EXPECT_EQ(level.box.resource(), nullptr);
    EXPECT_EQ(level.bar.data(), nullptr);
    EXPECT_EQ(frame.draw(_camera).at(WorldCycleSize / 2, WorldCycleSize / 2), 0xFF000000u) << "nothing left to draw";
    level.end();
    // The programs' "Shade" indirection is the game's, not registered here; nothing else may complain.
    EXPECT_EQ(log.count(LogLevel::Error), log.count("unknown indirection \"shading\"")) << cycle << log.text();
    // Measured while the cycle's log capture still holds its lines, the same way every time.
    if (cycle == 9) warm = WorldCycleHeaps::take();
    if (cycle == 49) now = WorldCycleHeaps::take();
    ASSERT_LT(bad_frames, 3);
  }
  // The first cycles built what lives for the run (programs, variants, retired materials, the tables'
  // and lists' grown storage); from then on a cycle gives back all it takes.
  ASSERT_EQ(now.names, warm.names);
  // Forty cycles apart: a cycle that kept even one block would show forty. The heaps' other users (the
  // log's and the workers' own blocks) move by a few blocks either way between two readings.
  for (size_t i = 0; i < now.names.size(); ++i) {
    EXPECT_LE(now.live[i], warm.live[i] + 8) << now.names[i];
    EXPECT_LE(now.current[i], warm.current[i] + 16384) << now.names[i];
  }
  EXPECT_EQ(now.objects, warm.objects);
  EXPECT_EQ(now.shapes, warm.shapes);
  EXPECT_EQ(viz3::Material::retired_count(), 2u) << "each material retired once, taken back every time";
}
