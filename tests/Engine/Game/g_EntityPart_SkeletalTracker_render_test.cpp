/*
 * Drives tracker parts that aim the upper bone of a bar mesh at a point, and checks both of their
 * clocks: the weight's blend and the target point's move. Each active part owns one tracker slot
 * of the mesh's skeleton, and the class update writes the point there. The fixture remembers the
 * last spawned entity and its mesh, so skeleton() means that one.
 */
#include "Engine/Game/g_EntityPart_SkeletalTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Game/g_EntityPart_Mesh.h"
#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/support/support_CaptureLog.h"

namespace tracker_test {

using game::Handle;
using game::InvalidHandle;
using game::Request;
namespace EP = game::EntityPart;
using Tracker = EP::SkeletalTracker;

class TrackerParts : public vparts::VisualParts {
protected:
  // The bar mesh "body" and `count` tracker parts "t0".. on its upper bone.
  Handle spawn_trackers(uint32_t count, const std::string& members = "")
  {
    // The extra members come last in each tracker, so a test can set durations there. All trackers
    // share the one mesh and therefore compete for its slots.
    std::string parts = R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "vp.bar-mesh" })";
    for (uint32_t i = 0; i < count; ++i)
      parts += " part { type = \"SkeletalTracker\" ; id = \"t" + std::to_string(i) +
               "\" ; target = \"body\" ; bone_name = \"upper\" ; axis = \"none\" ; " + members + " }";
    entity = spawn(parts);
    body = part(entity, "body");
    return part(entity, "t0");
  }
  game::SkeletalTrackerPart* inst(Handle h) { return Tracker::get_class()->get(h); }
  MeshSkeletonInst* skeleton() { return game::query_part<MeshSkeletonInst>(body, Request::GetHierarchy); }

  Handle entity = InvalidHandle, body = InvalidHandle;
};

} // namespace tracker_test

using namespace tracker_test;

TEST_F(TrackerParts, TheWeightFadesInAndOutBySmoothstep)
{
  const Handle t = spawn_trackers(1);
  ASSERT_TRUE(inst(t)->_active);
  struct Case {
    bool in;
    float blend;
    // Worked for a blend of 0.3 s: after 0.075 s the fraction is 0.25, and 3 * 0.0625 - 2 *
    // 0.015625 = 0.15625. Fading out runs from 1 to 0, and is also at 0.5 half-way.
    std::vector<std::pair<float, float>> steps; // (dt, weight after it)
  };
  const std::vector<Case> cases = {
      {true, 0.3f, {{0.075f, 0.15625f}, {0.075f, 0.5f}, {0.15f, 1.0f}, {0.1f, 1.0f}}},
      {false, 0.3f, {{0.15f, 0.5f}, {0.15f, 0.0f}, {0.1f, 0.0f}}},
      // No blend length: the blend is complete in its first step, the weights stay finite.
      {true, 0.0f, {{0.0f, 1.0f}, {0.1f, 1.0f}}},
      {false, 0.0f, {{0.0f, 0.0f}, {0.1f, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in ? "in " : "out ") + std::to_string(c.blend));
    // The steps run on copies of the part and its description, so the spawned tracker keeps its
    // own state. The copy points at d, which is declared first and so outlives it.
    game::SkeletalTrackerPartDesc d = *inst(t)->_desc;
    d.blend_duration = c.blend;
    game::SkeletalTrackerPart p = *inst(t);
    p._desc = &d;
    p._blending = true;
    p._blending_in = c.in;
    p._blend_clock = 0.0f;
    for (const auto& [dt, w] : c.steps) {
      const float got = Tracker::step_weight(p, dt);
      EXPECT_TRUE(std::isfinite(got));
      EXPECT_NEAR(got, w, 1e-5f) << "dt " << dt;
    }
    EXPECT_FALSE(p._blending) << "the blend ended";
  }
}

TEST_F(TrackerParts, ThePointMovesToItsTargetOverTheTargettingTime)
{
  const Handle t = spawn_trackers(1);
  const uint32_t i = uint32_t(inst(t)->_tracker_i);
  const Vector3 start = skeleton()->tracker_target(i);
  // At rest: the registration point with weight 0, so the bone does not move.
  const Matrix4 rest = skeleton()->part_xform(1);
  Tracker::get_class()->update(0.1f);
  EXPECT_NEAR((skeleton()->tracker_target(i) - start).length(), 0.0f, 1e-6f);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(skeleton()->part_xform(1).m[k], rest.m[k], 1e-6f);

  const Vector3 goal{4, 2, 0};
  Tracker::set_target(t, goal);
  // Half of the 0.3 s move, so the point is midway. The next update brings the sum to 0.35 s, past
  // the end, and the point must stop at the goal instead of overshooting.
  Tracker::get_class()->update(0.15f);
  const Vector3 mid = start + (goal - start) * 0.5f;
  EXPECT_NEAR((skeleton()->tracker_target(i) - mid).length(), 0.0f, 1e-5f);
  Tracker::get_class()->update(0.2f);
  EXPECT_NEAR((skeleton()->tracker_target(i) - goal).length(), 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(inst(t)->_targetting_time, 0.3f) << "the clock is held at the duration";

  // Blended in, the tracker turns the bone; at weight 0 above it did not.
  Tracker::blend(t, true);
  for (int k = 0; k < 5; ++k) Tracker::get_class()->update(0.1f);
  float moved = 0.0f;
  for (int k = 0; k < 16; ++k) moved = std::fmax(moved, std::fabs(skeleton()->part_xform(1).m[k] - rest.m[k]));
  EXPECT_GT(moved, 0.1f);

  // A move of no length is there at once.
  const Handle quick = spawn_trackers(1, "targetting_duration = 0 ; blend_duration = 0");
  Tracker::set_target(quick, goal);
  Tracker::get_class()->update(0.0f);
  const Vector3 at = skeleton()->tracker_target(uint32_t(inst(quick)->_tracker_i));
  EXPECT_TRUE(std::isfinite(at.x));
  EXPECT_NEAR((at - goal).length(), 0.0f, 1e-6f);
}

TEST_F(TrackerParts, TheFifthTrackerIsInactiveAndDestroyTurnsTheTrackerOff)
{
  support::CaptureLog log;
  spawn_trackers(5);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(inst(part(entity, ("t" + std::to_string(k)).c_str()))->_active) << k;
  const Handle fifth = part(entity, "t4");
  EXPECT_FALSE(inst(fifth)->_active);
  // An index of -1 marks a part that got no slot, so it must not be used to look up a tracker.
  EXPECT_EQ(inst(fifth)->_tracker_i, -1);
  EXPECT_TRUE(log.contains(LogLevel::Error, "MultiPartObject3D", "can't have more than 4 trackers, tracker for \"upper\" ignored"));

  const Handle first = part(entity, "t0");
  // The index is kept before the part is removed, because the slot stays in the skeleton and is
  // only switched off.
  const uint32_t i = uint32_t(inst(first)->_tracker_i);
  ASSERT_TRUE(skeleton()->tracker(i).enabled);
  ASSERT_TRUE(game::Entity::remove_part(entity, first));
  EXPECT_FALSE(skeleton()->tracker(i).enabled);

  // A tracker that outlives its mesh stops driving it, without touching the mesh that is gone.
  ASSERT_TRUE(game::Entity::remove_part(entity, body));
  // The entity system is updated after the mesh is removed and before the trackers are, so t1
  // meets a mesh that is already gone and must turn inactive.
  game::Entity::update(0.0f);
  Tracker::get_class()->update(0.1f);
  EXPECT_FALSE(inst(part(entity, "t1"))->_active);
}
