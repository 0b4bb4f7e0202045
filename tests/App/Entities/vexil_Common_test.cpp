// Deferred sweep tests: a queue worked off a few requests a frame in posting order, the shared sphere
// for requests without a shape of their own, and answers against a real course.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "App/Entities/vexil_Common.h"
#include "App/Entities/vexil_Game.h"
#include "Core/da_TagSet.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_PlayHarness.h"

namespace {

using vexil::SweepTestRequest;

// Posts sweep requests to a queue shared by the whole process, works it off by a budget and checks
// which requests were answered and what they hit. The fixture lays a "canyon" course first, so the
// sweeps meet real walls and a floor. Each test fills requests through aim(), posts them, and
// reads the answer only after processing. The queue keeps the addresses of the posted requests, so
// a request must stay where it is until it is answered, removed or destroyed.
class SweepRequests : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    support::KitPrefab p;
    p.name = "canyon";
    kit.add(p);
    ASSERT_TRUE(start_level("section { environment { prefab = canyon } }", 1));
    // The sweeps below stay between z 5 and 25, well inside this distance.
    play->look_ahead = 60;
    play->frame();
  }
  static int32_t mask(const char* groups) { return int32_t(da::TagSet::parse("CollisionGroup", groups)); }
  // Leaves the request's object unset, which is what makes posting fill in the shared sphere.
  static void aim(SweepTestRequest& r, const Vector3& from, const Vector3& to, int32_t m)
  {
    r.query.from = Matrix4::translation_matrix(from);
    r.query.to = Matrix4::translation_matrix(to);
    r.query.mask = m;
  }
};

TEST_F(SweepRequests, TenAFrameInPostingOrder)
{
  // Held by pointer because the vector moves its elements when it grows, while the queue still
  // refers to the earlier ones.
  std::vector<std::unique_ptr<SweepTestRequest>> rs;
  for (int i = 0; i < 12; ++i) {
    rs.push_back(std::make_unique<SweepTestRequest>());
    // Even ones run into the right wall, odd ones stay in the open.
    aim(*rs.back(), {0, 10, 10.0f + float(i)}, {i % 2 ? 0.0f : 40.0f, 10, 10.0f + float(i)}, mask("world"));
    vexil::add_sweep_request(rs.back().get());
  }
  EXPECT_EQ(vexil::sweep_request_count(), 12u);
  // A budget of 10 answers requests 0 to 9 and leaves 10 and 11, one that hits and one that
  // misses.
  vexil::process_sweep_requests(10);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(rs[i]->done(), i < 10) << i;
    if (i < 10) { EXPECT_EQ(rs[i]->was_hit(), i % 2 == 0) << i; }
  }
  EXPECT_EQ(vexil::sweep_request_count(), 2u);
  play->frame(); // the harness works off the rest
  EXPECT_TRUE(rs[10]->done());
  EXPECT_TRUE(rs[11]->done());
  EXPECT_TRUE(rs[10]->was_hit());
  EXPECT_FALSE(rs[11]->was_hit());
  EXPECT_EQ(vexil::sweep_request_count(), 0u);

  // Posted again, a request is answered afresh.
  aim(*rs[0], {0, 10, 10}, {0, 10, 12}, mask("world"));
  // Request 0 hit the wall before and now sweeps only from z 10 to 12 in the open, so a leftover
  // done or hit state would show.
  vexil::add_sweep_request(rs[0].get());
  EXPECT_FALSE(rs[0]->done());
  vexil::process_sweep_requests(10);
  EXPECT_TRUE(rs[0]->done());
  EXPECT_FALSE(rs[0]->was_hit());
}

TEST_F(SweepRequests, CancelledAndDestroyedRequestsAreNeverTested)
{
  SweepTestRequest kept, cancelled;
  aim(kept, {0, 10, 10}, {40, 10, 10}, mask("world"));
  aim(cancelled, {0, 10, 10}, {40, 10, 10}, mask("world"));
  cancelled.flags = SweepTestRequest::Hit; // from an earlier answer
  vexil::add_sweep_request(&cancelled);
  {
    // Goes out of scope while still queued; its destruction has to take it off the queue, or
    // processing would follow a dangling pointer.
    SweepTestRequest gone;
    aim(gone, {0, 10, 10}, {40, 10, 10}, mask("world"));
    vexil::add_sweep_request(&gone);
  }
  vexil::add_sweep_request(&kept);
  vexil::remove_sweep_request(&cancelled);
  vexil::remove_sweep_request(&cancelled); // not queued: left alone
  EXPECT_EQ(vexil::sweep_request_count(), 1u);
  vexil::process_sweep_requests(10);
  // Compares the whole flags value: the old Hit outlasts posting and removal, and processing added
  // nothing.
  EXPECT_EQ(cancelled.flags, SweepTestRequest::Hit);
  EXPECT_TRUE(kept.done() && kept.was_hit());

  support::AssertProbe probe;
  vexil::add_sweep_request(&kept);
  vexil::add_sweep_request(&kept);
  EXPECT_TRUE(probe.reported("r == _Request.end()"));
  // The refused second post leaves no duplicate entry.
  EXPECT_EQ(vexil::sweep_request_count(), 1u);
  vexil::remove_sweep_request(&kept);
}

TEST_F(SweepRequests, TheSharedSphereIsParkedAndHasRadiusOne)
{
  struct SweepCase {
    const char* name;
    Vector3 from, to;
    const char* mask;
    bool hit;
    float hit_x;
  };
  // With radius 1, a centre at y 0.5 reaches down to -0.5 and touches the floor, while one at 1.5
  // reaches only 0.5 and passes over it.
  const SweepCase cases[] = {
      {"into the right wall", {0, 10, 15}, {30, 10, 15}, "world", true, 20},
      {"into the left wall", {0, 10, 15}, {-30, 10, 15}, "world", true, -20},
      {"walls outside the mask", {0, 10, 15}, {30, 10, 15}, "ground", false, 0},
      {"skimming the floor at 0.5", {0, 0.5f, 5}, {0, 0.5f, 25}, "world", true, 0},
      {"above the floor at 1.5", {0, 1.5f, 5}, {0, 1.5f, 25}, "world", false, 0},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    SweepTestRequest r;
    aim(r, c.from, c.to, mask(c.mask));
    vexil::add_sweep_request(&r);
    ASSERT_NE(vexil::shared_sweep_object(), nullptr);
    EXPECT_EQ(r.object, vexil::shared_sweep_object());
    Matrix4 at;
    r.object->get_xform(at);
    EXPECT_EQ(at.translation(), (Vector3{0, -1000, 0}));
    vexil::process_sweep_requests(10);
    ASSERT_TRUE(r.done());
    EXPECT_EQ(r.was_hit(), c.hit);
    // A hit_x of 0 means the contact point is not compared, as in the floor case. At the walls it
    // is the contact at x 20, not the sphere's centre, and the normal points back against the
    // sweep.
    if (c.hit && c.hit_x != 0.0f) {
      EXPECT_NEAR(r.hit.point.x, c.hit_x, 0.05f);
      EXPECT_NEAR(r.hit.normal.x, c.hit_x > 0 ? -1.0f : 1.0f, 1e-3f);
    }
    // Read again after processing: the sweep must not leave the sphere somewhere along its path.
    r.object->get_xform(at);
    EXPECT_EQ(at.translation(), (Vector3{0, -1000, 0}));
  }
  // Nothing meets the parked sphere: a ray of every group straight through it finds nothing.
  phys::RayHit hit;
  // The mask -1 has every bit set, and the ray runs from 10 above the parked centre to 10 below
  // it.
  EXPECT_FALSE(PhysWorld::instance().ray_test(Vector3{0, -990, 0}, Vector3{0, -1010, 0}, -1, hit));
}

} // namespace
