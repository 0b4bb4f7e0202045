/*
 * Checks a tree of named parts through a small test tree that supplies each part's transform: name
 * lookup, transforms relative to a chosen motive part, trackers that turn a part towards a target,
 * and the memory block of a pose. Trees are filled parent first, and their transforms are then
 * read back as local or full ones. Trackers have a set order of use: adding one gives a slot,
 * enabling it lets updates act, and an update rewrites the part's local transform. Out-of-range
 * indices are tried throughout and must give neutral results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Core/mem_Allocator.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_ExpectNear.h"
#include "tests/visual3d/v3_TestPartTree.h"

namespace {

// Placed to the left of a rotation, as in build_chain, the move applies after the turn, so the
// part's translation stays exactly (x, y, z).
Matrix4 mp_move(float x, float y, float z) { return Matrix4::translation_matrix(Vector3{x, y, z}); }

// A tolerance of 0 asks for equal values, which the tests use where nothing at all may have
// changed.
void expect_matrix_near(const Matrix4& a, const Matrix4& b, float tol)
{
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

bool all_finite(const Matrix4& m)
{
  for (float v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

// Six parts in a chain 0 <- 1 <- ... <- 5, each turned and moved a little.
void build_chain(v3test::PartTree& t, int count)
{
  // Part i names i - 1 as its parent, so part 0 gets -1 and is the root, and each parent is added
  // before its child.
  for (int i = 0; i < count; ++i)
    t.add(("p" + std::to_string(i)).c_str(), i - 1, mp_move(1, float(i), 0) * Matrix4::rotation_y(0.2f * float(i)));
}

} // namespace

// The match is exact and depends on case. An empty name, a null name and an empty tree all give
// -1.
TEST(MultiPartObject3D, FindPartByExactName)
{
  v3test::PartTree t;
  build_chain(t, 3);
  t.add("p1", 0, Matrix4()); // a second "p1": the first wins
  EXPECT_EQ(t.find_part("p0"), 0);
  EXPECT_EQ(t.find_part("p1"), 1);
  EXPECT_EQ(t.find_part("P1"), -1);
  EXPECT_EQ(t.find_part(""), -1);
  EXPECT_EQ(t.find_part(nullptr), -1);
  v3test::PartTree empty;
  EXPECT_EQ(empty.find_part("p0"), -1);
}

// With bit 0 of the flags set, the motive part keeps its full transform and the others have its
// translation taken off. Their rotation is not changed.
TEST(MultiPartObject3D, MotiveRelativeTransforms)
{
  v3test::PartTree t;
  build_chain(t, 6);
  EXPECT_EQ(t.motive_part(), MultiPartObject3D::NoPart);
  // Without the flag the full transform comes straight from the provider.
  EXPECT_EQ(&t.get_part_xform(2), &t.full_part_xform(2));

  // The result says whether relative transforms are now on, not whether the part was accepted: the
  // later call with flags 2 returns false and still makes part 1 the motive part.
  EXPECT_TRUE(t.set_motive_part(3, 5)); // bit 0 of 3
  Matrix4 full5 = t.full_part_xform(5), full2 = t.full_part_xform(2);
  expect_matrix_near(t.get_part_xform(5), full5, 1e-6f);
  Matrix4 rel2 = t.get_part_xform(2);
  support::expect_near(rel2.translation(), full2.translation() - full5.translation(), 1e-5f);
  EXPECT_EQ(rel2.rotation().m[0], full2.rotation().m[0]);
  EXPECT_EQ(rel2.rotation().m[2], full2.rotation().m[2]);

  // More parts: the cache is taken again for the new count.
  t.add("p6", 5, mp_move(0, 0, 3));
  Matrix4 full6 = t.full_part_xform(6);
  support::expect_near(t.get_part_xform(6).translation(), full6.translation() - t.full_part_xform(5).translation(),
                       1e-5f);
  // Part 0 stands at (1, 0, 0) in full, so the expected value is that point less the position of
  // motive part 5, which must still hold after the tree grew.
  support::expect_near(t.get_part_xform(0).translation(), Vector3{1, 0, 0} - t.full_part_xform(5).translation(), 1e-5f);

  EXPECT_FALSE(t.set_motive_part(2, 1)); // bit 0 clear: full transforms again
  EXPECT_EQ(&t.get_part_xform(2), &t.full_part_xform(2));

  support::AssertProbe probe;
  EXPECT_FALSE(t.set_motive_part(1, 7)); // past the count: reported, unchanged
  EXPECT_TRUE(probe.reported("motive_part_i < part_count()"));
  // The refused call changes neither half of the setting: the part stays 1 and relative mode stays
  // off, although flags 1 asked for it.
  EXPECT_EQ(t.motive_part(), 1u);
  EXPECT_FALSE(t.motive_relative());

  support::CaptureLog log;
  // Seven parts make 7 the first index past the end. Both it and -1 give an identity matrix and
  // one log line each.
  expect_matrix_near(t.get_part_xform(7), Matrix4(), 0.0f);
  expect_matrix_near(t.get_part_xform(-1), Matrix4(), 0.0f);
  EXPECT_EQ(log.count("out of range"), 2u);
}

// Slots are handed out from 0 to 3, and a refused tracker must not use one up: after two bad names
// the first good tracker still gets slot 0.
TEST(MultiPartObject3D, TrackersTakeFourSlots)
{
  v3test::PartTree t;
  build_chain(t, 2);
  support::CaptureLog log;
  EXPECT_EQ(t.add_tracker("nope", Matrix4(), MultiPartObject3D::AxisNone), -1);
  EXPECT_TRUE(log.contains(LogLevel::Error, "MultiPartObject3D", "part named \"nope\" not found, tracker ignored\n"));
  EXPECT_EQ(t.add_tracker("", Matrix4(), MultiPartObject3D::AxisNone), -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.add_tracker("p1", Matrix4(), MultiPartObject3D::AxisNone), i);
  // Cleared so that the line count below covers the fifth tracker alone.
  log.clear();
  EXPECT_EQ(t.add_tracker("p0", Matrix4(), MultiPartObject3D::AxisNone), -1);
  EXPECT_EQ(log.count("can't have more than 4 trackers, tracker for \"p0\" ignored\n"), 1u);
  EXPECT_EQ(log.lines().size(), 1u);

  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(t.tracker(i).in_use);
    EXPECT_FALSE(t.tracker(i).enabled); // a new tracker waits for enable_tracker
  }
  // Slot numbers past the four are ignored by enabling, disabling and updating, and reading such a
  // slot's target gives zero.
  t.enable_tracker(7);
  t.disable_tracker(9);
  t.update_tracker(4, Matrix4(), Vector3{1, 2, 3}, 1.0f);
  EXPECT_EQ(t.tracker_target(4), (Vector3{0, 0, 0}));

  v3test::PartTree fresh;
  build_chain(fresh, 1);
  EXPECT_EQ(fresh.tracker_target(0), (Vector3{0, 0, 0})); // free tracker
  support::AssertProbe probe;
  Matrix4 singular = Matrix4::scale_matrix(Vector3{0, 1, 1});
  // The reference has to be inverted to place the part, so one with a zero scale is refused. The
  // next add still gets slot 0.
  EXPECT_EQ(fresh.add_tracker("p0", singular, MultiPartObject3D::AxisNone), -1);
  EXPECT_TRUE(probe.reported("is_singular"));
  EXPECT_EQ(fresh.add_tracker("p0", Matrix4(), MultiPartObject3D::AxisNone), 0);
}

// Weight 0 leaves the part as it was and weight 1 turns it fully. The world, the parent and the
// reference are all turned, so leaving any of them out of the sum would show.
TEST(MultiPartObject3D, TrackerWeights)
{
  // A turned and moved object, a part under a turned parent, a turned reference.
  Matrix4 world = mp_move(10, 0, 5) * Matrix4::rotation_y(0.7f);
  Matrix4 reference = Matrix4::rotation_x(0.3f);
  Vector3 target{14, 3, 20};

  v3test::PartTree t;
  t.add("root", -1, mp_move(0, 1, 0) * Matrix4::rotation_z(0.4f));
  t.add("head", 0, mp_move(0, 2, 0) * Matrix4::rotation_y(-0.5f));
  int32_t tr = t.add_tracker("head", reference, MultiPartObject3D::AxisNone);
  ASSERT_EQ(tr, 0);
  Matrix4 before = t.part_xform(1);

  t.update_tracker(0, world, target, 1.0f); // not enabled: nothing, not even the target
  expect_matrix_near(t.part_xform(1), before, 0.0f);
  EXPECT_EQ(t.tracker_target(0), (Vector3{0, 0, 0}));

  t.enable_tracker(0);
  // Weight 0 still records the target, unlike the update of a disabled tracker just before.
  t.update_tracker(0, world, target, 0.0f);
  expect_matrix_near(t.part_xform(1), before, 1e-5f);
  EXPECT_EQ(t.tracker_target(0), target);

  // Taken before the full update, because tracking may turn the part but must leave its position
  // in the world alone.
  Vector3 part_pos = (world * t.full_part_xform(1)).translation();
  t.update_tracker(0, world, target, 1.0f);
  Matrix4 placed = world * t.full_part_xform(1);
  Matrix4 basis;
  make_basis(&basis, (target - part_pos).normalized(), Vector3{0, 1, 0});
  Matrix4 inv_ref;
  ASSERT_TRUE(reference.invert(&inv_ref));
  // The reference, carried along by the part, has to end up facing the target: part * reference =
  // basis, so the part is basis * inverse reference. Both factors are pure rotations, so the
  // position is put in afterwards.
  Matrix4 expected = basis * inv_ref;
  expected.set_translation(part_pos);
  expect_matrix_near(placed, expected, 1e-4f);

  // Turned about the part's own Y only: its Y axis stays where it was.
  t.add_tracker("head", Matrix4(), MultiPartObject3D::AxisY);
  t.enable_tracker(1);
  Vector3 y_before = t.part_xform(1).column(1);
  // The target is far above the part, so free tracking would tilt it. With the turn held to Y, the
  // second column of the local transform must not move.
  t.update_tracker(1, world, Vector3{-30, 40, 2}, 1.0f);
  support::expect_near(t.part_xform(1).column(1), y_before, 1e-4f);
}

TEST(MultiPartObject3D, TrackerTargetsOnAndAboveThePartStayFinite)
{
  v3test::PartTree t;
  t.add("neck", -1, mp_move(0, 1, 0));
  ASSERT_EQ(t.add_tracker("neck", Matrix4(), MultiPartObject3D::AxisNone), 0);
  t.enable_tracker(0);

  Matrix4 before = t.part_xform(0);
  // The target is the part's own position, which gives no direction to face. The part is left
  // exactly as it was, yet the target is recorded.
  t.update_tracker(0, Matrix4(), Vector3{0, 1, 0}, 1.0f); // on the part
  expect_matrix_near(t.part_xform(0), before, 0.0f);
  EXPECT_EQ(t.tracker_target(0), (Vector3{0, 1, 0}));

  // Straight above and below the world up gives no side axis; (0, 1, 1) stands in, so the part
  // faces the target with a definite turn.
  struct Case {
    float y;
    Vector3 x_axis, y_axis;
  } cases[] = {{50.0f, {-1, 0, 0}, {0, 0, 1}}, {-50.0f, {1, 0, 0}, {0, 0, 1}}};
  // For the target above, the facing axis is (0, 1, 0): (0, 1, 1) x (0, 1, 0) = (-1, 0, 0) is the
  // side axis, and (0, 1, 0) x (-1, 0, 0) = (0, 0, 1) the up axis. Below, the side axis changes
  // sign and the up axis stays.
  for (const Case& k : cases) {
    t.update_tracker(0, Matrix4(), Vector3{0, k.y, 0}, 1.0f);
    const Matrix4& m = t.part_xform(0);
    ASSERT_TRUE(all_finite(m)) << k.y;
    support::expect_near(m.column(0), k.x_axis, 1e-5f);
    support::expect_near(m.column(1), k.y_axis, 1e-5f);
    support::expect_near(m.column(2), Vector3{0, k.y > 0 ? 1.0f : -1.0f, 0}, 1e-5f);
    support::expect_near(m.translation(), Vector3{0, 1, 0}, 1e-5f);
  }
}

// A pose keeps matrices, rotations and translations in one block, at 64, 16 and 12 bytes a part,
// with the total rounded up to 16.
TEST(MultiPartObject3D, PoseBlockLayout)
{
  EXPECT_EQ(MultiPartObject3D::Pose::block_size(3), 3u * 64u + 3u * 16u + 48u); // 36 bytes padded to 48
  EXPECT_EQ(MultiPartObject3D::Pose::block_size(4), 4u * 80u + 48u);

  // The counters are read first so the test can show one allocation per block and, at the end,
  // that nothing is still held.
  uint32_t allocs = mem::std_mem().stats().alloc_count;
  int32_t live = mem::std_mem().stats().live;
  {
    MultiPartObject3D::Pose pose;
    EXPECT_EQ(pose.part_count(), 0u);
    pose.resize(3);
    EXPECT_EQ(mem::std_mem().stats().alloc_count, allocs + 1);
    const char* base = static_cast<const char*>(pose.block());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16u, 0u);
    EXPECT_EQ(reinterpret_cast<const char*>(pose.xforms()), base);
    // Three matrices take 192 bytes, and three rotations of 16 bytes more put the translations at
    // 240.
    EXPECT_EQ(reinterpret_cast<const char*>(pose.rotations()), base + 192);
    EXPECT_EQ(reinterpret_cast<const char*>(pose.translations()), base + 240);

    Quaternion quarter = Quaternion::from_axis_angle(Vector3{0, 0, 1}, 1.5707964f);
    pose.set_part(1, quarter, Vector3{4, 5, 6});
    pose.set_part(0, Quaternion(), Vector3{});
    pose.set_part(2, Quaternion(), Vector3{});
    pose.build_xforms();
    const Matrix4& m = pose.xforms()[1];
    // A quarter turn about Z takes X to Y, so row 1 of column 0 is 1 and row 0 of column 1 is -1.
    EXPECT_NEAR(m(0, 1), -1.0f, 1e-6f);
    EXPECT_NEAR(m(1, 0), 1.0f, 1e-6f);
    support::expect_near(m.translation(), Vector3{4, 5, 6}, 0.0f);
    EXPECT_EQ(m(3, 3), 1.0f);

    pose.resize(3); // same count: contents kept, no new block
    EXPECT_EQ(pose.block(), base);
    EXPECT_EQ(pose.translation(1), (Vector3{4, 5, 6}));

    support::AssertProbe probe;
    pose.set_part(3, quarter, Vector3{1, 1, 1});
    EXPECT_EQ(pose.rotation(3).w, 1.0f);
    EXPECT_EQ(pose.translation(9), (Vector3{0, 0, 0}));
    EXPECT_TRUE(probe.reported("part_i < _part_count"));
    // One report for each of the three calls with a bad index: the ignored write, the rotation
    // that reads as identity and the translation that reads as zero.
    EXPECT_EQ(probe.count(), 3u);

    pose.resize(5);
    EXPECT_EQ(pose.part_count(), 5u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pose.block()) % 16u, 0u);
    // Five parts need 5 * 64 + 5 * 16 = 400 bytes ahead of the translations.
    EXPECT_EQ(reinterpret_cast<const char*>(pose.translations()), static_cast<const char*>(pose.block()) + 400);
  }
  // The inner scope has ended, so the pose is destroyed: the block for three parts had to go when
  // it grew, the one for five here.
  EXPECT_EQ(mem::std_mem().stats().live, live); // both blocks returned
}
