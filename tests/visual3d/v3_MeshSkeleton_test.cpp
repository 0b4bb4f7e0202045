/*
 * Checks mesh skeletons all the way from the packed record to skinning matrices and attached
 * children. The usual path builds the four-bone creature(), writes it as a payload, puts a header
 * in front with record() and reads it with load(); an instance is then bound to the loaded
 * skeleton. The skeleton holds names, rest pose, inverse binds, aliases and sockets, and several
 * instances can share it, while the pose belongs to the instance. Relative transforms are the
 * source of a pose, and model-space ones are worked out from them on demand, except where
 * apply_pose has written them directly.
 */
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_PackageWriter.h"
#include "visual3d/v3_NullNode3D.h"

namespace mesh_skeleton_test {

constexpr float SkelPi = 3.14159265f;

Matrix4 move(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

// A record as a package holds it: the 20-byte header, then the payload.
std::vector<uint8_t> record(const std::string& payload, uint8_t version = MeshSkeleton::Version)
{
  // record_size leaves four of the 20 header bytes uncounted: a payload of 100 bytes gives 116 in
  // a vector of 120. unpacked_size equals the payload's size because the payload is appended
  // unchanged.
  ResourceHeader h;
  h.record_size = uint32_t(payload.size()) + 16;
  h.class_id = calc_hash("MeshSkeleton");
  h.version = version;
  h.unpacked_size = uint32_t(payload.size());
  std::vector<uint8_t> out(ResourceHeader::Size);
  h.write(out.data());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool load(MeshSkeleton& s, const std::vector<uint8_t>& bytes)
{
  // The stream reads from the caller's bytes, often a temporary that is gone after the statement,
  // so the names and matrices checked later have to be held by the skeleton itself.
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  return s.load(in);
}

// root -> spine -> head, root -> tail; "neck" aliases head; sockets on head, on the mesh and on tail.
pack::MeshSkeletonDesc creature()
{
  // Bone fields run name, node name, parent, mirror, reserved number, inverse bind, rest. The
  // spine's inverse bind is a shift and its rest a quarter turn, so swapping the two matrices
  // would be noticed. "tail" is both a bone and an alias of the spine, which the lookup test
  // relies on.
  pack::MeshSkeletonDesc d;
  d.bones = {{"root", "Bip01", -1, -1, 0.5f, move(0, 0, -1), move(0, 0, 1)},
             {"spine", "Bip01 Spine", 0, -1, 0.0f, move(0, -2, 0), Matrix4::rotation_z(SkelPi / 2)},
             {"head", "Bip01 Head", 1, 3, 0.0f, Matrix4(), move(3, 0, 0)},
             {"tail", "Bip01 Tail", 0, 2, 0.0f, Matrix4(), move(0, -4, 0)}};
  d.aliases = {{"neck", 2}, {"tail", 1}};
  // The fields are name, bone, offset and angles in radians. Sockets and aliases name bones by
  // position in d.bones, so reordering the bones means renumbering both.
  pack::MeshSkeletonSocket hat{"hat", 2, {1, 2, 3}, {0, 0, SkelPi / 2}};
  pack::MeshSkeletonSocket badge{"badge", pack::MeshSkeletonSocket::OnMesh, {0, 5, 0}, {0, 0, 0}};
  pack::MeshSkeletonSocket tip{"tip", 3, {0, -1, 0}, {SkelPi / 2, 0, 0}};
  d.sockets = {hat, badge, tip};
  return d;
}

void expect_matrix(const Matrix4& a, const Matrix4& b)
{
  // Elements are compared within 1e-5 because products of float rotations rarely come out exact.
  // The failure text gives the row and column.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-5f) << "(" << r << "," << c << ")";
}

} // namespace mesh_skeleton_test

using namespace mesh_skeleton_test;

TEST(MeshSkeleton, RecordIsReadFieldByField)
{
  pack::MeshSkeletonDesc d = creature();
  // Sixteen different numbers make a transposed or shifted read visible, which an identity matrix
  // could hide.
  Matrix4 odd;
  for (int i = 0; i < 16; ++i) odd.m[i] = float(i + 1);
  d.bones[3].inverse_bind = odd;
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(d))));
  ASSERT_EQ(s.bone_count(), 4u);
  EXPECT_TRUE(s.parents_first());
  EXPECT_STREQ(s.bone(1).name, "spine");
  EXPECT_STREQ(s.bone(1).node_name, "Bip01 Spine");
  EXPECT_EQ(s.bone(0).parent, -1);
  EXPECT_EQ(s.bone(3).parent, 0);
  EXPECT_EQ(s.bone(2).mirror, 3);
  EXPECT_EQ(s.bone(1).mirror, -1);
  EXPECT_FLOAT_EQ(s.bone(0).reserved, 0.5f);
  expect_matrix(s.bone(1).rest, Matrix4::rotation_z(SkelPi / 2));
  expect_matrix(s.inverse_bind(3), odd);
  expect_matrix(s.inverse_bind(1), move(0, -2, 0));
  ASSERT_EQ(s.alias_count(), 2u);
  EXPECT_STREQ(s.alias_name(0), "neck");
  EXPECT_EQ(s.alias(0).bone, 2u);
  // The index equals the count, one past the last alias, and gives null instead of reading on.
  EXPECT_EQ(s.alias_name(2), nullptr);
  ASSERT_EQ(s.socket_count(), 3u);
  EXPECT_STREQ(s.socket(0).name, "hat");
  EXPECT_EQ(s.socket(0).bone, 2);
  EXPECT_EQ(s.socket(1).bone, MeshSkeleton::MeshSocketBone);
  // Offset (1, 2, 3) turned a quarter about z: X column (0, 1, 0), Z column (0, 0, 1).
  const Matrix4& f = s.socket(0).frame;
  EXPECT_NEAR(f(0, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(f(1, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(f(2, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(f(2, 2), 1.0f, 1e-6f);
  EXPECT_NEAR(f(0, 2), 0.0f, 1e-6f);
  EXPECT_EQ(f.translation().x, 1.0f);
  EXPECT_EQ(f.translation().y, 2.0f);
  EXPECT_EQ(f.translation().z, 3.0f);
  // Rx x Ry x Rz in that order.
  pack::MeshSkeletonDesc e;
  // Rotations about different axes don't commute, so with three unequal angles another order of
  // the product would give another matrix. The single bone is there because the socket has to name
  // an existing one.
  e.bones = {{"b", "", -1, -1, 0.0f, Matrix4(), Matrix4()}};
  e.sockets = {{"s", 0, {0, 0, 0}, {0.3f, -0.7f, 1.1f}}};
  MeshSkeleton t("turned");
  ASSERT_TRUE(load(t, record(pack::write_MeshSkeleton(e))));
  expect_matrix(t.socket(0).frame, Matrix4::rotation_x(0.3f) * Matrix4::rotation_y(-0.7f) * Matrix4::rotation_z(1.1f));
}

TEST(MeshSkeleton, LookupsByBoneAliasAndSocket)
{
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
  // find_part gives -2 for a null or empty name and -1 for a name that matches nothing, so callers
  // can tell the two apart. Bones win over aliases: "tail" is bone 3 although its alias points at
  // bone 1. The comparison is case-sensitive, hence -1 for "Head".
  const struct {
    const char* name;
    int32_t part, alias, socket;
  } cases[] = {
      {nullptr, -2, -1, -1}, {"", -2, -1, -1},  {"root", 0, -1, -1}, {"head", 2, -1, -1},
      {"neck", 2, 0, -1},    // an alias name finds the aliased bone
      {"tail", 3, 1, -1},    // a bone name that is also an alias name is the bone
      {"Head", -1, -1, -1},  {"hat", -1, -1, 0}, {"tip", -1, -1, 2}, {"nothing", -1, -1, -1},
  };
  for (const auto& c : cases) {
    const std::string label = c.name ? c.name : "(null)";
    EXPECT_EQ(s.find_part(c.name), c.part) << label;
    EXPECT_EQ(s.find_alias(c.name), c.alias) << label;
    EXPECT_EQ(s.find_socket(c.name), c.socket) << label;
  }
}

TEST(MeshSkeleton, OtherVersionsAreRefused)
{
  // 4 and 6 lie on either side of the accepted 5. The payload is the same valid one both times, so
  // the header's version alone has to cause the refusal.
  for (uint8_t v : {uint8_t(4), uint8_t(6)}) {
    support::CaptureLog log;
    MeshSkeleton s("old");
    EXPECT_FALSE(load(s, record(pack::write_MeshSkeleton(creature()), v)));
    EXPECT_TRUE(log.contains(LogLevel::Error, "MeshSkeleton",
                             "version mismatch in \"old\": need 5, got " + std::to_string(v) +
                                 "; package must be rebuilt"));
    EXPECT_EQ(s.bone_count(), 0u);
  }
}

// Counts past the bytes, indices naming no bone and parents that loop refuse the record and leave the
// skeleton empty, so nothing downstream reads past its arrays or recomputes forever.
TEST(MeshSkeleton, MalformedRecordsAreRefusedAndLeaveNothing)
{
  using Edit = std::function<void(pack::MeshSkeletonDesc&)>;
  // Each edit spoils an otherwise valid creature in one respect. Bones are numbered 0 to 3, so 4
  // is the smallest index past the end. In the loop case both parents are in range but never reach
  // a root: 1 leads to 2 and 2 back to 1.
  const struct {
    const char* what;
    Edit edit;
  } cases[] = {
      {"parent past the bones", [](pack::MeshSkeletonDesc& d) { d.bones[2].parent = 4; }},
      {"own parent", [](pack::MeshSkeletonDesc& d) { d.bones[1].parent = 1; }},
      {"parents loop", [](pack::MeshSkeletonDesc& d) { d.bones[1].parent = 2, d.bones[2].parent = 1; }},
      {"mirror past the bones", [](pack::MeshSkeletonDesc& d) { d.bones[0].mirror = 9; }},
      {"alias on no bone", [](pack::MeshSkeletonDesc& d) { d.aliases[1].bone = 4; }},
      {"socket on no bone", [](pack::MeshSkeletonDesc& d) { d.sockets[2].bone = 4; }},
      {"socket below the mesh", [](pack::MeshSkeletonDesc& d) { d.sockets[2].bone = -3; }},
  };
  for (const auto& c : cases) {
    pack::MeshSkeletonDesc d = creature();
    c.edit(d);
    support::CaptureLog log;
    MeshSkeleton s("bad");
    // A good record goes into the same skeleton first, so the refused one has something to clear.
    // Without this step the zero counts below would hold for a fresh object too.
    ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
    EXPECT_FALSE(load(s, record(pack::write_MeshSkeleton(d)))) << c.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "MeshSkeleton", "record refused")) << c.what;
    EXPECT_EQ(s.bone_count(), 0u) << c.what;
    EXPECT_EQ(s.alias_count(), 0u) << c.what;
    EXPECT_EQ(s.socket_count(), 0u) << c.what;
    EXPECT_EQ(s.find_part("root"), -1) << c.what;
  }

  // Counts larger than what follows them.
  const std::string good = pack::write_MeshSkeleton(creature());
  // With no sockets the count is the payload's last word, four bytes from the end, so a count
  // above 0 runs past the record at once.
  const std::string no_sockets = [] {
    pack::MeshSkeletonDesc d = creature();
    d.sockets.clear();
    return pack::write_MeshSkeleton(d);
  }();
  // Offsets are counted back from the end. A bone takes 148 bytes, five words and two 64-byte
  // matrices; an alias takes 8 and a socket 32, and a 4-byte count precedes each list. That puts
  // the alias count 120 bytes from the end and the bone count 716. A change in the record layout
  // has to be repeated here.
  const struct {
    const char* what;
    size_t at; // offset of the count word in the payload
    std::string payload;
  } counts[] = {
      {"bones", good.size() - 4 - 3 * 32 - 4 - 2 * 8 - 4 - 4 * 148, good},
      {"aliases", good.size() - 4 - 3 * 32 - 4 - 2 * 8, good},
      {"sockets", no_sockets.size() - 4, no_sockets},
  };
  for (const auto& c : counts) {
    // 0x10000000 sockets of 32 bytes come to 0x200000000, which is 0 in 32 bits, so a size check
    // in 32-bit arithmetic would let that count through. 0xFFFFFFFF turns into -1 if it is read as
    // signed.
    for (uint32_t v : {0x10000000u, 0xFFFFFFFFu}) {
      std::string p = c.payload;
      // Written lowest byte first: 0x10000000 becomes 00 00 00 10.
      for (int i = 0; i < 4; ++i) p[c.at + size_t(i)] = char(uint8_t(v >> (8 * i)));
      support::CaptureLog log;
      MeshSkeleton s("huge");
      EXPECT_FALSE(load(s, record(p))) << c.what << " " << v;
      EXPECT_TRUE(log.contains("past the record")) << c.what;
      EXPECT_EQ(s.bone_count(), 0u);
    }
  }

  // Cut anywhere: refused or read, never past the bytes.
  const std::vector<uint8_t> whole = record(good);
  // Steps of 7 make the cuts fall inside words as well as between them, and n = 0 covers an empty
  // stream. n stays below the full size, so at least one byte is missing and load has to return
  // false.
  for (size_t n = 0; n < whole.size(); n += 7) {
    support::CaptureLog log;
    MeshSkeleton s("cut");
    std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(n));
    EXPECT_FALSE(load(s, part)) << n;
  }
}

TEST(MeshSkeleton, UnloadForgetsEverythingThatPointsIntoTheNames)
{
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
  EXPECT_TRUE(s.unload());
  EXPECT_EQ(s.bone_count(), 0u);
  EXPECT_EQ(s.alias_count(), 0u);
  EXPECT_EQ(s.socket_count(), 0u);
  // These lookups compare against stored names, so an entry left in the lists after unload would
  // make them read names that are no longer held.
  EXPECT_EQ(s.find_socket("hat"), -1);
  EXPECT_EQ(s.find_part("neck"), -1);
}

TEST(MeshSkeletonInst, BindsToRestAndComputesModelSpaceLazily)
{
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
  MeshSkeletonInst inst;
  // An instance without a skeleton answers with neutral values: no parts, a null name, -1 for
  // indices and the identity matrix.
  EXPECT_EQ(inst.part_count(), 0u);
  EXPECT_EQ(inst.part_name(0), nullptr);
  EXPECT_EQ(inst.find_part("root"), -1);
  EXPECT_EQ(inst.part_parent(0), -1);
  expect_matrix(inst.part_rest_xform(0), Matrix4());
  EXPECT_FALSE(inst.bind(nullptr));

  ASSERT_TRUE(inst.bind(&s));
  EXPECT_EQ(inst.part_count(), 4u);
  EXPECT_STREQ(inst.part_name(2), "head");
  EXPECT_STREQ(inst.part_node_name(2), "Bip01 Head");
  EXPECT_EQ(inst.find_part("neck"), 2);
  EXPECT_EQ(inst.part_parent(3), 0);
  EXPECT_EQ(inst.part_mirror(2), 3);
  // Binding sets the relative transforms and leaves the model-space ones uncomputed. The first
  // full_part_xform call works them out and marks the pose current.
  EXPECT_FALSE(inst.is_pose_current());
  expect_matrix(inst.part_xform(1), Matrix4::rotation_z(SkelPi / 2));
  // head = root x spine x head: (0, 0, 1) then a quarter turn about z, then (3, 0, 0) turned to (0, 3, 0).
  expect_matrix(inst.full_part_xform(2), move(0, 0, 1) * Matrix4::rotation_z(SkelPi / 2) * move(3, 0, 0));
  EXPECT_TRUE(inst.is_pose_current());
  EXPECT_NEAR(inst.get_part_xform(2).translation().y, 3.0f, 1e-5f);

  // Moving the root makes the pose stale because the bones below inherit the move: the tail ends
  // at (10, 0, 0) + (0, -4, 0) = (10, -4, 0).
  inst.set_part_xform(0, move(10, 0, 0));
  EXPECT_FALSE(inst.is_pose_current());
  expect_matrix(inst.full_part_xform(3), move(10, -4, 0));
  // An index past the bones changes nothing and keeps the pose current.
  inst.set_part_xform(4, move(99, 0, 0));
  EXPECT_TRUE(inst.is_pose_current());

  // The probe records failed assertions and lets the test go on to see what the call did. Three
  // transforms for four bones are refused before the null array is read.
  support::AssertProbe probe;
  inst.set_part_xforms(nullptr, 3);
  EXPECT_TRUE(probe.reported("xform.count() == _part_xform.count()"));
  // Pure shifts add up along the chain: the head gets (1, 0, 0) + (0, 1, 0) + (0, 0, 1) = (1, 1,
  // 1).
  Matrix4 all[4] = {move(1, 0, 0), move(0, 1, 0), move(0, 0, 1), move(1, 1, 1)};
  inst.set_part_xforms(all, 4);
  expect_matrix(inst.full_part_xform(2), move(1, 1, 1));
  expect_matrix(inst.full_part_xform(7), Matrix4());
  EXPECT_TRUE(probe.reported("part_i < _full_part_xfrm.count()"));

  // Binding again goes back to the rest pose.
  ASSERT_TRUE(inst.bind(&s));
  expect_matrix(inst.part_xform(0), move(0, 0, 1));
}

// A record that lists a child before its parent gives the same model-space transforms.
TEST(MeshSkeletonInst, ParentsAfterChildrenComeOutTheSame)
{
  pack::MeshSkeletonDesc ordered = creature();
  pack::MeshSkeletonDesc shuffled;
  // New order: head, tail, spine, root.
  const int from_new[4] = {2, 3, 1, 0};
  const int to_new[4] = {3, 2, 0, 1};
  for (int n = 0; n < 4; ++n) {
    pack::MeshSkeletonBone b = ordered.bones[size_t(from_new[n])];
    // The copied bone still holds old indices. The head's parent 1 becomes 2 and its mirror 3
    // becomes 1, while -1 means none and must not be used as an index.
    if (b.parent >= 0) b.parent = to_new[b.parent];
    if (b.mirror >= 0) b.mirror = to_new[b.mirror];
    shuffled.bones.push_back(b);
  }
  MeshSkeleton a("a"), b("b");
  ASSERT_TRUE(load(a, record(pack::write_MeshSkeleton(ordered))));
  ASSERT_TRUE(load(b, record(pack::write_MeshSkeleton(shuffled))));
  EXPECT_TRUE(a.parents_first());
  // The head now sits at 0 and its parent at 2, so a single pass in index order would use the
  // spine's model-space transform before it was computed.
  EXPECT_FALSE(b.parents_first());
  MeshSkeletonInst ia, ib;
  ASSERT_TRUE(ia.bind(&a));
  ASSERT_TRUE(ib.bind(&b));
  ia.set_part_xform(1, Matrix4::rotation_x(0.4f) * move(0, 1, 2));
  ib.set_part_xform(uint32_t(to_new[1]), Matrix4::rotation_x(0.4f) * move(0, 1, 2));
  for (int i = 0; i < 4; ++i) expect_matrix(ib.full_part_xform(uint32_t(to_new[i])), ia.full_part_xform(uint32_t(i)));
}

TEST(MeshSkeletonInst, BindsByNameThroughThePackages)
{
  ResourceCache::instance().initialize();
  // The class is registered before the package is loaded and unregistered after it is unloaded, so
  // it stays known for as long as the package's records are held.
  MeshSkeleton::register_resource_class();
  pack::PackageWriter w;
  w.add("MeshSkeleton", "creature", pack::write_MeshSkeleton(creature()), MeshSkeleton::Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(ResourceCache::instance().load_package_once(s, "skeletons"));
  MeshSkeletonInst inst;
  EXPECT_TRUE(inst.bind_by_name("creature"));
  EXPECT_EQ(inst.part_count(), 4u);
  {
    support::CaptureLog log;
    MeshSkeletonInst none;
    EXPECT_FALSE(none.bind_by_name("elsewhere"));
  }
  ResourceCache::instance().unload_package("skeletons");
  MeshSkeleton::unregister_resource_class();
}

TEST(SkeletalMesh, AttachesChildrenToSocketsBonesAndItself)
{
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
  MeshSkeletonInst inst;
  ASSERT_TRUE(inst.bind(&s));
  viz3::SkeletalMesh mesh;
  EXPECT_STREQ(mesh.type_name().c_str(), "viz3.SkeletalMesh");
  EXPECT_TRUE(mesh.set_skeleton(&inst));
  EXPECT_EQ(mesh.get_skeleton(), &inst);
  mesh.set_local_xform(move(100, 0, 0));

  const struct {
    const char* name;
    int32_t part; // the bone it hangs on; -2 a plain child of the mesh, -1 not attached
    Matrix4 local;
  } cases[] = {
      {"hat", 2, s.socket(0).frame},     {"badge", -2, s.socket(1).frame}, {"head", 2, Matrix4()},
      {"neck", 2, Matrix4()},            {"", -2, Matrix4()},               {"nothing", -1, Matrix4()},
  };
  for (const auto& c : cases) {
    NullNode3D child;
    // The shift by 7 shows whether the child's own local transform survives. It does not, not even
    // for "nothing": the child stays without a parent, yet its local transform becomes the
    // identity.
    child.set_local_xform(move(7, 7, 7));
    support::CaptureLog log;
    mesh.attach_child(&child, c.name);
    expect_matrix(child._local_xform, c.local);
    if (c.part == -1) {
      EXPECT_EQ(child._parent, nullptr) << c.name;
      EXPECT_TRUE(log.contains(LogLevel::Error, "SkeletalMesh",
                               "mesh-skeleton has no bone named \"nothing\", ignoring attaching child"));
      continue;
    }
    EXPECT_EQ(child._parent, &mesh) << c.name;
    // A socket on the mesh and an empty name set no attach object and leave the part at -1, so the
    // child follows the mesh alone.
    EXPECT_EQ(child._attach_obj, c.part == -2 ? nullptr : &inst) << c.name;
    EXPECT_EQ(child._attach_part, c.part == -2 ? -1 : c.part) << c.name;
    // World is mesh x bone x local. For "hat" the head sits at (0, 3, 1) with a quarter turn about
    // z, which takes the offset (1, 2, 3) to (-2, 1, 3); with the mesh at x = 100 the child ends
    // at (98, 4, 4).
    const Matrix4 bone = c.part == -2 ? Matrix4() : inst.full_part_xform(uint32_t(c.part));
    expect_matrix(child.get_world_xform(), move(100, 0, 0) * bone * c.local);
    EXPECT_TRUE(log.lines().empty()) << c.name;
    // The child is destroyed at the end of this pass, so it is detached first; otherwise the mesh
    // would keep a pointer to it.
    child.detach();
  }
  EXPECT_EQ(mesh._children.count(), 0u);

  // A given skeleton is not the mesh's to delete; without one, attaching is misuse.
  mesh.release_skeleton();
  EXPECT_EQ(mesh.get_skeleton(), nullptr);
  EXPECT_EQ(inst.part_count(), 4u);
  support::AssertProbe probe;
  NullNode3D child;
  mesh.attach_child(&child, "head");
  EXPECT_TRUE(probe.reported("_skeleton"));
  EXPECT_EQ(child._parent, nullptr);
}

// The words are little-endian whatever order the stream says its counts are in.
TEST(MeshSkeleton, ReadsTheSameFromAStreamFlaggedBigEndian)
{
  const std::vector<uint8_t> bytes = record(pack::write_MeshSkeleton(creature()));
  MeshSkeleton le("le"), be("be");
  ASSERT_TRUE(load(le, bytes));
  // load() builds its own stream, so this one is made by hand to set the flag before reading. A
  // reader that obeyed the flag would take the bone count 4 for 0x04000000.
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  in.set_byte_order(io::BigEndian);
  ASSERT_TRUE(be.load(in));
  ASSERT_EQ(be.bone_count(), le.bone_count());
  for (uint32_t i = 0; i < le.bone_count(); ++i) {
    EXPECT_STREQ(be.bone(i).name, le.bone(i).name);
    EXPECT_EQ(be.bone(i).parent, le.bone(i).parent);
    expect_matrix(be.bone(i).rest, le.bone(i).rest);
    expect_matrix(be.inverse_bind(i), le.inverse_bind(i));
  }
  EXPECT_EQ(be.find_part("neck"), 2);
  ASSERT_EQ(be.socket_count(), 3u);
  expect_matrix(be.socket(0).frame, le.socket(0).frame);
}

TEST(MeshSkeleton, DumpsTheTreeAliasesMirrorsAndSockets)
{
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
  support::CaptureLog log;
  s.dump(0);
  // The text is compared whole, so a change in spacing or order fails too. Socket angles appear in
  // degrees with the opposite sign to the record: a quarter turn of SkelPi / 2 prints as -90.000.
  // A mirrored pair is listed from both sides.
  EXPECT_EQ(log.text(), "creature (4 bones) :\n"
                        "    [00] \"root\"   (Bip01)\n"
                        "      [01] \"spine\"   (Bip01 Spine)\n"
                        "        [02] \"head\"   (Bip01 Head)\n"
                        "      [03] \"tail\"   (Bip01 Tail)\n"
                        "  motive-bone : [03] \"tail\"\n"
                        "  aliases (2) :\n"
                        "  \"neck\" -> \"head\"\n"
                        "  \"tail\" -> \"spine\"\n"
                        "  mirroring :\n"
                        "    head - tail\n"
                        "    tail - head\n"
                        "  sockets (3) :\n"
                        "    [0] \"hat\"\n"
                        "      bone     : \"head\"\n"
                        "      offset   : {1.000 2.000 3.000}\n"
                        "      rotation : {0.000 0.000 -90.000}\n"
                        "    [1] \"badge\"\n"
                        "      bone     : \"<none>\"\n"
                        "      offset   : {0.000 5.000 0.000}\n"
                        "      rotation : {0.000 0.000 0.000}\n"
                        "    [2] \"tip\"\n"
                        "      bone     : \"tail\"\n"
                        "      offset   : {0.000 -1.000 0.000}\n"
                        "      rotation : {-90.000 0.000 0.000}\n");
  // A record with no bones has no motive bone.
  MeshSkeleton empty("empty");
  ASSERT_TRUE(load(empty, record(pack::write_MeshSkeleton({}))));
  log.clear();
  empty.dump(0);
  EXPECT_EQ(log.text(), "empty (0 bones) :\n  aliases (0) :\n  mirroring :\n  sockets (0) :\n");
}

TEST(MeshSkeletonInst, SkinMatricesTakeTheInverseBindAndTheMotiveTranslation)
{
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(creature()))));
  MeshSkeletonInst inst;
  ASSERT_TRUE(inst.bind(&s));
  // This makes the pose stale, and nothing reads it before skin_matrices, which therefore has to
  // bring the model-space transforms up to date itself.
  inst.set_part_xform(3, Matrix4::rotation_y(0.5f) * move(0, -4, 0));
  Matrix4 out[4];
  inst.skin_matrices(out, 4);
  EXPECT_TRUE(inst.is_pose_current());
  for (uint32_t i = 0; i < 4; ++i) expect_matrix(out[i], inst.full_part_xform(i) * s.inverse_bind(i));

  // Motive-relative on the last bone: every matrix, the motive bone's own too, loses its translation.
  ASSERT_TRUE(inst.set_motive_part(1, 3));
  // The turn about y leaves a shift along y as it is, so the bone sits at (0, -4, 1), about 4.12
  // from the origin. The length check matters because with a motive near zero the comparison would
  // pass without any subtraction. The root goes from (0, 0, 1) to (0, 4, 0).
  const Vector3 motive = inst.full_part_xform(3).translation();
  ASSERT_GT(motive.length(), 1.0f);
  inst.skin_matrices(out, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    Matrix4 f = inst.full_part_xform(i);
    f.set_translation(f.translation() - motive);
    expect_matrix(out[i], f * s.inverse_bind(i));
  }

  support::AssertProbe probe;
  // Too few and too many matrices trip different assertions. `out` has room for four, so the call
  // with 5 has to stop before it writes.
  Matrix4 few[3];
  inst.skin_matrices(few, 3);
  EXPECT_TRUE(probe.reported("bone_inv_bind.count() == xform_count"));
  inst.skin_matrices(out, 5);
  EXPECT_TRUE(probe.reported("xform_count <= _part_xform.count()"));
  MeshSkeletonInst unbound;
  unbound.skin_matrices(out, 0);
  EXPECT_TRUE(probe.reported("_data"));
}

TEST(MeshSkeletonInst, AppliedPosesLastUntilTheNextRelativeChange)
{
  pack::MeshSkeletonDesc d = creature();
  // A scaled root shows which weights keep scale.
  d.bones[0].rest = Matrix4::scale_matrix(Vector3{2, 2, 2}) * move(0, 0, 1);
  MeshSkeleton s("creature");
  ASSERT_TRUE(load(s, record(pack::write_MeshSkeleton(d))));
  MultiPartObject3D::Pose pose;
  pose.resize(4);
  const Quaternion turn = Quaternion::from_axis_angle(Vector3{0, 0, 1}, SkelPi / 2);
  for (uint32_t i = 0; i < 4; ++i) pose.set_part(i, turn, Vector3{1, 0, 0});
  Matrix4 p;
  Quaternion::to_matrix44(turn, &p);
  p.set_translation(Vector3{1, 0, 0});

  MeshSkeletonInst a, b, z;
  ASSERT_TRUE(a.bind(&s) && b.bind(&s) && z.bind(&s));
  // Read before any pose is applied, as the reference for what follows. The other two instances
  // are not read first, so apply_pose has to compute their model-space transforms on its own.
  std::vector<Matrix4> rest;
  for (uint32_t i = 0; i < 4; ++i) rest.push_back(a.full_part_xform(i));
  // Full weight puts the pose in front of the model-space transform and keeps the root's scale of
  // 2. 0.999999 has to count as full: a blend of rotation and translation would drop the scale,
  // and b would no longer match a.
  a.apply_pose(pose, 1.0f);
  b.apply_pose(pose, 0.999999f);
  z.apply_pose(pose, 0.0f);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(a.is_pose_current());
    expect_matrix(a.full_part_xform(i), p * rest[i]);
    expect_matrix(b.full_part_xform(i), a.full_part_xform(i));
    // Weight 0: the rotation and translation of before, without the root's scale.
    const Matrix4& f = z.full_part_xform(i);
    EXPECT_NEAR(f.column(0).length(), 1.0f, 1e-5f) << i;
    for (int c = 0; c < 3; ++c) {
      // The root's scale reaches all four bones, so the rest columns have length 2; dividing by it
      // leaves the pure rotation to compare with.
      const Vector3 want = rest[i].column(c) / rest[i].column(c).length(), got = f.column(c);
      EXPECT_NEAR(got.x, want.x, 1e-5f);
      EXPECT_NEAR(got.y, want.y, 1e-5f);
      EXPECT_NEAR(got.z, want.z, 1e-5f);
    }
    EXPECT_NEAR((f.translation() - rest[i].translation()).length(), 0.0f, 1e-5f) << i;
  }
  // Half way: the rotation half way round, the translation half way along.
  MeshSkeletonInst h;
  ASSERT_TRUE(h.bind(&s));
  h.apply_pose(pose, 0.5f);
  const Matrix4 turned = p * rest[1];
  // The spine rests at (0, 0, 2) and the full pose takes it to (1, 0, 2), so half way is (0.5, 0,
  // 2).
  const Vector3 mid = (rest[1].translation() + turned.translation()) * 0.5f;
  EXPECT_NEAR((h.full_part_xform(1).translation() - mid).length(), 0.0f, 1e-5f);
  // A rotation quaternion has no place for scale, so the columns are brought to length 1 before
  // the conversion.
  const auto unscaled = [](Matrix4 m) {
    for (int c = 0; c < 3; ++c) m.set_column(c, m.column(c) / m.column(c).length());
    return m;
  };
  Quaternion q0, q1, qh;
  Quaternion::from_matrix44(unscaled(rest[1]), &q0);
  Quaternion::from_matrix44(h.full_part_xform(1), &qh);
  Quaternion::from_matrix44(unscaled(turned), &q1);
  // Equal dot products put qh equally far from both ends; for a quarter turn each is cos 22.5
  // degrees, about 0.924. The absolute value is needed because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(q0.dot(qh)), std::fabs(q1.dot(qh)), 1e-4f);

  // One relative change and the next read starts again from the relative transforms.
  a.set_part_xform(2, a.part_xform(2));
  EXPECT_FALSE(a.is_pose_current());
  for (uint32_t i = 0; i < 4; ++i) expect_matrix(a.full_part_xform(i), rest[i]);

  support::AssertProbe probe;
  MultiPartObject3D::Pose short_pose;
  // Three parts for four bones are refused as a whole, so the transforms stay at rest instead of
  // being posed in part.
  short_pose.resize(3);
  a.apply_pose(short_pose, 1.0f);
  EXPECT_TRUE(probe.reported("pose.part_count() == this->part_count()"));
  for (uint32_t i = 0; i < 4; ++i) expect_matrix(a.full_part_xform(i), rest[i]);
}
