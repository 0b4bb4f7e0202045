// Skinned mesh resources and the skeletal-mesh node over them, on the render interface's device:
// records of our content library loaded through packages, instances built with the skinned material.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/core_HandleTable.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace skeletal3_test {

// Both the material registered in SetUp and the presets refer to this one name; a preset naming
// anything else would have no registered material to resolve against.
constexpr const char* Skeletal3Material = "unit.skinned";

pack::MaterialRecord skeletal3_material()
{
  return support::skinned_material(Skeletal3Material);
}

// Presets made here differ in uid and colour alone; the rest of the look keeps the defaults of
// MeshLook.
pack::MaterialPresetRecord skeletal3_preset(const std::string& uid, float r, float g, float b)
{
  support::MeshLook look;
  look.color[0] = r;
  look.color[1] = g;
  look.color[2] = b;
  return support::mesh_preset(uid, Skeletal3Material, look);
}

// The bar as one part with the skins "Plain" (white) and "Gold".
pack::SkeletalMeshRecord skeletal3_bar_record(const pack::TwoBoneBar& bar, const std::string& skeleton = "bar")
{
  pack::SkeletalMeshRecord r;
  pack::SkeletalMeshPartRecord part;
  part.name = "body";
  part.second_name = "body-lod0";
  // The order counts: tests reach "Plain" as skins[0] and "Gold" as skins[1]. Each skin has one
  // preset, for the single element of the bar's mesh.
  part.skins = {{"Plain", {skeletal3_preset("plain", 1, 1, 1)}}, {"Gold", {skeletal3_preset("gold", 1, 0.8f, 0)}}};
  part.mesh = bar.mesh;
  r.parts.push_back(part);
  r.skeleton = skeleton;
  // The first three values are the centre and the fourth is the radius, so bar.sphere[3] is what
  // the bounds tests multiply.
  for (int i = 0; i < 4; ++i) r.sphere[i] = bar.sphere[i];
  for (int i = 0; i < 3; ++i) r.box_min[i] = bar.box_min[i], r.box_max[i] = bar.box_max[i];
  return r;
}

class SkeletalMeshes : public support::InTempDirTest {
protected:
  // Order matters: the temporary directory and render environment come first, then the cache, then
  // both resource classes that load() stores records of. The material goes in before any package
  // is loaded, so that the presets can find it.
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    ResourceCache::instance().initialize();
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    ASSERT_TRUE(support::register_material(skeletal3_material()));
    // Half a width of 0.25 and bones of length 1: the box spans -0.25 to 0.25 in x and z and ends
    // at y = 2, and the second bone starts at y = 1. The numbers expected in the bounds tests
    // derive from these.
    bar = pack::generate_two_bone_bar(0.25f, 1.0f);
  }
  // The package goes first, while the classes of its resources are still registered; the rest is
  // undone in the reverse order of SetUp.
  void TearDown() override
  {
    package.unload();
    SkeletalMesh3::unregister_resource_class();
    MeshSkeleton::unregister_resource_class();
    support::InTempDirTest::TearDown();
  }

  // The bar's skeleton as "bar" and the mesh record under the name, loaded.
  bool load(const pack::SkeletalMeshRecord& r, const std::string& name = "bar-mesh")
  {
    package.add("MeshSkeleton", "bar", pack::write_MeshSkeleton(bar.skeleton), MeshSkeleton::Version);
    package.add("SkeletalMesh3", name, pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
    // The skeleton is stored as "bar" whatever name the mesh record gives, so a record naming
    // another one loads but finds no skeleton later.
    return package.load();
  }
  // Gives null for a name that was not loaded or whose record was refused. The downcast holds
  // because the lookup is by the class name of SkeletalMesh3.
  SkeletalMesh3* resource(const char* name = "bar-mesh")
  {
    return static_cast<SkeletalMesh3*>(ResourceCache::instance().get(SkeletalMesh3::class_name(), HString(name)));
  }

  pack::TwoBoneBar bar;
  support::TestPackage package{"skinned"};
};

} // namespace skeletal3_test

using namespace skeletal3_test;

TEST_F(SkeletalMeshes, TheRecordIsReadWithItsSkinsResolved)
{
  pack::SkeletalMeshRecord r = skeletal3_bar_record(bar);
  // Values unlike zero, so that a reader skipping these fields would be noticed; 2.5 is exact in
  // binary and can be compared with EXPECT_EQ.
  r.parts[0].word = 7;
  r.parts[0].values[2] = 2.5f;
  ASSERT_TRUE(load(r));
  SkeletalMesh3* m = resource();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(HandleTable::global().get(m->handle()), m);
  ASSERT_EQ(m->part_count(), 1u);
  const SkeletalMesh3::Part& p = m->part(0);
  EXPECT_STREQ(p.name, "body");
  EXPECT_STREQ(p.second_name, "body-lod0");
  EXPECT_EQ(p.word, 7u);
  EXPECT_EQ(p.values[2], 2.5f);
  ASSERT_EQ(p.skins.count(), 2u);
  EXPECT_STREQ(p.skins[1].name, "Gold");
  ASSERT_EQ(p.skins[1].presets.count(), 1u);
  EXPECT_STREQ(p.skins[1].presets[0].uid().c_str(), "gold");
  EXPECT_TRUE(p.skins[1].presets[0].is_resolved());
  EXPECT_EQ(p.mesh.element_count(), 1u);
  EXPECT_EQ(p.mesh.element(0).bone_count, 2u);
  EXPECT_STREQ(m->skeleton_name(), "bar");
  // The record carries the plain radius; its square is worked out when the resource is read.
  EXPECT_EQ(m->sphere().radius_sq, bar.sphere[3] * bar.sphere[3]);
  EXPECT_EQ(m->box().max_pt.y, 2.0f);

  support::CaptureLog log;
  m->dump(0);
  const std::string text = log.text();
  // rfind with position 0 can match at the very start only, so this checks that the dump begins
  // with the text.
  EXPECT_EQ(text.rfind("bar-mesh:\n  meshes (1) :\n    [0] \"body\" (body-lod0)\n", 0), 0u) << text;
  EXPECT_NE(text.find("    visual-skins (2) :\n      [0] \"Plain\"\n      presets (1) :\n        [0] \"plain\"\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("      [1] \"Gold\"\n      presets (1) :\n        [0] \"gold\"\n"), std::string::npos) << text;
}

TEST_F(SkeletalMeshes, OtherVersionsAndCutRecordsAreRefused)
{
  // The same valid payload is used for both versions, one below and one above the accepted 8, so
  // the version number alone causes the refusal.
  const std::string payload = pack::write_SkeletalMesh3(skeletal3_bar_record(bar));
  for (uint8_t v : {uint8_t(7), uint8_t(9)}) {
    support::TestPackage old("old");
    old.add("SkeletalMesh3", "old-mesh", payload, v);
    support::CaptureLog log;
    old.load();
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.SkeletalMesh",
                             "version mismatch in \"old-mesh\": need 8, got " + std::to_string(v) +
                                 "; package must be rebuilt"));
    EXPECT_EQ(resource("old-mesh"), nullptr);
  }
  // Counts larger than the bytes after them.
  std::string huge = payload;
  // Looks from byte 8 on for a little-endian 1, which is the part count of this one-part record.
  const size_t parts_at = huge.find(std::string("\x01\x00\x00\x00", 4), 8);
  ASSERT_NE(parts_at, std::string::npos);
  // Setting the top byte turns the count 1 into 0x40000001, over a billion parts. The reader has
  // to compare it with the bytes left before making room for them.
  huge[parts_at + 3] = char(0x40);
  support::TestPackage cut("cut");
  cut.add("SkeletalMesh3", "huge", huge, SkeletalMesh3::Version);
  // Thirty bytes fewer leave the parts readable, and the record ends within the bounds.
  cut.add("SkeletalMesh3", "short", payload.substr(0, payload.size() - 30), SkeletalMesh3::Version);
  support::CaptureLog log;
  cut.load();
  // Both messages come from one load: a refused record does not keep the next one from being read.
  EXPECT_TRUE(log.contains("part count past the record"));
  EXPECT_TRUE(log.contains("bounds cut short"));
  EXPECT_EQ(resource("huge"), nullptr);
  EXPECT_EQ(resource("short"), nullptr);
}

TEST_F(SkeletalMeshes, SetMeshBuildsEveryPartOnAnOwnedSkeleton)
{
  ASSERT_TRUE(load(skeletal3_bar_record(bar)));
  viz3::SkeletalMesh mesh;
  EXPECT_FALSE(mesh.set_mesh("elsewhere"));
  EXPECT_EQ(mesh.data(), nullptr);

  // A skeleton given before is dropped, not deleted: it is still the caller's.
  MeshSkeletonInst given;
  mesh.set_skeleton(&given);
  // The transform and the fixed bounds are set here so that the checks below can show set_mesh
  // resetting both.
  mesh.set_local_xform(Matrix4::translation_matrix(Vector3{5, 0, 0}));
  mesh.set_fixed_bounds(AABB(Vector3{-1, -1, -1}, Vector3{1, 1, 1}));
  ASSERT_TRUE(mesh.set_mesh("bar-mesh"));
  EXPECT_EQ(mesh.data(), resource());
  // The caller's instance is declared after the mesh and so destroyed before it; the mesh must
  // have let go of it by then.
  EXPECT_NE(mesh.get_skeleton(), &given);
  ASSERT_NE(mesh.get_skeleton(), nullptr);
  EXPECT_EQ(mesh.get_skeleton()->part_count(), 2u);
  EXPECT_EQ(given.part_count(), 0u);
  EXPECT_FALSE(mesh.has_fixed_bounds());
  EXPECT_EQ(mesh._local_xform.translation().x, 0.0f);
  ASSERT_EQ(mesh.mesh_count(), 1u);
  EXPECT_TRUE(mesh.mesh(0).is_built());
  ASSERT_NE(mesh.find_pass_range(calc_hash("default")), nullptr);
  ASSERT_NE(mesh.find_pass_range(calc_hash("shadow")), nullptr);
  // One part with one element gives one packet in each of the two passes, "default" and "shadow".
  EXPECT_EQ(mesh._packets.count(), 2u);

  // Again with the same name: the slots and the skeleton are made anew.
  MeshSkeletonInst* first = mesh.get_skeleton();
  // The identity marks the old skeleton: were it kept, bone 1 would stay at y = 0 instead of
  // returning to 1. The pointer must not be used after the next set_mesh, which replaces the
  // skeleton.
  first->set_part_xform(1, Matrix4());
  ASSERT_TRUE(mesh.set_mesh("bar-mesh"));
  EXPECT_EQ(mesh._packets.count(), 2u);
  EXPECT_EQ(mesh.get_skeleton()->part_xform(1).translation().y, 1.0f);

  // Bounds from the resource: the sphere scaled by the largest axis, the box under the world matrix.
  mesh.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, 10}) * Matrix4::scale_matrix(Vector3{2, 1, 1}));
  Sphere s;
  mesh.get_bounding_sphere(&s);
  // The scale is (2, 1, 1), so the radius doubles although two axes keep their size. The box is
  // tighter: x becomes 0.25 * 2 = 0.5 either way, and z starts at 10 - 0.25 = 9.75.
  EXPECT_FLOAT_EQ(s.radius, 2.0f * bar.sphere[3]);
  EXPECT_FLOAT_EQ(s.centre.y, 1.0f);
  EXPECT_FLOAT_EQ(s.centre.z, 10.0f);
  AABB b;
  mesh.get_world_bounds(&b);
  EXPECT_FLOAT_EQ(b.min_pt.x, -0.5f);
  EXPECT_FLOAT_EQ(b.max_pt.x, 0.5f);
  EXPECT_FLOAT_EQ(b.max_pt.y, 2.0f);
  EXPECT_FLOAT_EQ(b.min_pt.z, 9.75f);

  support::CaptureLog log;
  mesh.dump(2);
  EXPECT_EQ(log.text(), "  rc.name : \"bar-mesh\"\n");

  // Releasing drops the packets and pass ranges along with the data, but the slot remains and can
  // still be asked whether it is built.
  mesh.release_meshes();
  EXPECT_EQ(mesh.data(), nullptr);
  EXPECT_EQ(mesh._packets.count(), 0u);
  EXPECT_EQ(mesh._pass_ranges.count(), 0u);
  EXPECT_FALSE(mesh.mesh(0).is_built());
}

TEST_F(SkeletalMeshes, SkinsAreMatchedWithoutRegardToCase)
{
  pack::SkeletalMeshRecord r = skeletal3_bar_record(bar);
  // A second part that has only the plain skin.
  r.parts.push_back(r.parts[0]);
  r.parts[1].name = "shield";
  r.parts[1].skins.resize(1);
  ASSERT_TRUE(load(r));
  viz3::SkeletalMesh mesh;
  ASSERT_TRUE(mesh.set_mesh("bar-mesh"));
  SkeletalMesh3* m = resource();
  EXPECT_EQ(mesh._packets.count(), 4u);
  // The addresses are compared: a binding points at the preset inside the resource, not at a copy,
  // so the resource must stay loaded while the mesh shows it.
  EXPECT_EQ(mesh.mesh(0).bindings()[0].preset, &m->part(0).skins[0].presets[0]);

  // Brings the skin up to date first, so the stale flag checked below comes from set_skin.
  mesh.update_skin();
  mesh.set_skin("gOLD");
  EXPECT_TRUE(mesh.is_skin_stale());
  EXPECT_EQ(mesh.mesh(0).bindings()[0].preset, &m->part(0).skins[1].presets[0]);
  // The shield has no "Gold" and keeps its plain skin; a skin is looked up part by part.
  EXPECT_EQ(mesh.mesh(1).bindings()[0].preset, &m->part(1).skins[0].presets[0]);
  // Still two parts in two passes: the packets of the old skin are replaced, not added to.
  EXPECT_EQ(mesh._packets.count(), 4u);
  // Nothing of that name anywhere: every part keeps what it shows.
  mesh.set_skin("silver");
  EXPECT_EQ(mesh.mesh(0).bindings()[0].preset, &m->part(0).skins[1].presets[0]);
  EXPECT_EQ(mesh._packets.count(), 4u);
}

TEST_F(SkeletalMeshes, ChildrenOnBonesOutliveTheSkeleton)
{
  ASSERT_TRUE(load(skeletal3_bar_record(bar)));
  // Declared outside the block so that the children outlive the mesh and can be read after its
  // destructor.
  NullNode3D on_tip, on_upper, plain;
  Matrix4 tip_world, upper_world;
  {
    viz3::SkeletalMesh mesh;
    ASSERT_TRUE(mesh.set_mesh("bar-mesh"));
    mesh.set_local_xform(Matrix4::translation_matrix(Vector3{3, 0, 0}));
    mesh.attach_child(&on_tip, "tip");
    mesh.attach_child(&on_upper, "upper");
    // An empty bone name hangs the child on the node itself, so replacing the skeleton leaves it
    // attached.
    mesh.attach_child(&plain, "");
    ASSERT_EQ(on_tip._attach_obj, mesh.get_skeleton());
    // The turn makes the comparison of all 16 elements cover rotation as well as position.
    mesh.get_skeleton()->set_part_xform(1, Matrix4::translation_matrix(Vector3{0, 1, 0}) * Matrix4::rotation_z(0.5f));
    tip_world = on_tip.get_world_xform();
    upper_world = on_upper.get_world_xform();

    // A new mesh makes a new skeleton: the children come off the old one where they were.
    ASSERT_TRUE(mesh.set_mesh("bar-mesh"));
    EXPECT_EQ(on_tip._parent, nullptr);
    EXPECT_EQ(on_tip._attach_obj, nullptr);
    EXPECT_EQ(plain._parent, &mesh);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(on_tip.get_world_xform().m[i], tip_world.m[i], 1e-5f) << i;

    // The destructor deletes its skeleton too.
    mesh.attach_child(&on_upper, "upper");
    // Read again, since the child now hangs on the new skeleton and set_mesh has reset the mesh's
    // own transform.
    upper_world = on_upper.get_world_xform();
  }
  EXPECT_EQ(on_upper._parent, nullptr);
  EXPECT_EQ(on_upper._attach_obj, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(on_upper.get_world_xform().m[i], upper_world.m[i], 1e-5f) << i;
  EXPECT_EQ(plain._parent, nullptr);
}

TEST_F(SkeletalMeshes, ResourcesThatCannotSkinAreSkippedWithAnError)
{
  pack::SkeletalMeshRecord r = skeletal3_bar_record(bar, "no-such-skeleton");
  r.parts.push_back(r.parts[0]);
  // Two ways of having nothing to show: this part has no skins at all, the next has a skin without
  // presets.
  r.parts[1].name = "bare";
  r.parts[1].skins.clear();
  r.parts.push_back(r.parts[0]);
  r.parts[2].name = "empty";
  r.parts[2].skins.resize(1);
  r.parts[2].skins[0].presets.clear();
  ASSERT_TRUE(load(r));

  // Bones past the skinning scratch.
  pack::MeshSkeletonDesc big;
  // A single chain, each bone the child of the one before and the first a root with parent -1; 257
  // is one more than the limit of 256.
  for (int i = 0; i < 257; ++i) big.bones.push_back({"b" + std::to_string(i), "", i - 1, -1, 0.0f, Matrix4(), Matrix4()});
  package.add("MeshSkeleton", "big", pack::write_MeshSkeleton(big), MeshSkeleton::Version);
  package.add("SkeletalMesh3", "big-mesh", pack::write_SkeletalMesh3(skeletal3_bar_record(bar, "big")),
              SkeletalMesh3::Version);
  ASSERT_TRUE(package.load());

  support::CaptureLog log;
  viz3::SkeletalMesh mesh;
  // A missing skeleton or an unusable part is logged but does not make set_mesh fail.
  ASSERT_TRUE(mesh.set_mesh("bar-mesh"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.SkeletalMesh", "FAILED to construct skeleton from \"no-such-skeleton\""));
  EXPECT_TRUE(log.contains("part [1] \"bare\" has no skin with presets, not shown"));
  EXPECT_TRUE(log.contains("part [2] \"empty\" has no skin with presets, not shown"));
  EXPECT_TRUE(log.contains("skeleton not bound, skin not updated"));
  EXPECT_EQ(mesh._packets.count(), 2u); // the first part only
  // The skeleton object exists even so, with no parts, so callers get no null here.
  EXPECT_EQ(mesh.get_skeleton()->part_count(), 0u);
  mesh.set_part_xform(0, Matrix4());
  // Drops the error set_mesh has already logged. Of the two renders that follow, one reports the
  // failed update; the second does not repeat it.
  log.clear();
  mesh.prepare_render();
  mesh.prepare_render();
  EXPECT_EQ(log.count("skeleton not bound"), 1u);

  log.clear();
  ASSERT_TRUE(mesh.set_mesh("big-mesh"));
  // All 257 bones are built and can be posed; it is the skin update that is refused.
  EXPECT_EQ(mesh.get_skeleton()->part_count(), 257u);
  EXPECT_TRUE(log.contains("skeleton of 257 bones exceeds 256, skin not updated"));
}
