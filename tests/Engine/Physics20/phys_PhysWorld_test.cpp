#include <gtest/gtest.h>

#include <string>

#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"
#include "Core/mem_Allocator.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"
#include "tests/support/support_AssertProbe.h"

namespace {

using phystest::ConfigTree;
using support::CaptureLog;

class WorldConfig : public phystest::WorldTest {
protected:
  void configure(const std::string& text)
  {
    ConfigTree cfg(text);
    world().configure(cfg.node());
  }
};

TEST_F(WorldConfig, StartsWithTheDefaultsAndItsRegistrations)
{
  CaptureLog log;
  start();
  EXPECT_EQ(world().max_substep_count(), 10u);
  EXPECT_FLOAT_EQ(world().fixed_time_step(), 1.0f / 60.0f);
  EXPECT_EQ(world().perturbation_count(), 4u);
  EXPECT_EQ(world().min_point_perturbation_threshold(), 4u);
  EXPECT_FALSE(world().multipoint_enabled());
  EXPECT_FALSE(world().debug_draw_enabled());
  EXPECT_TRUE(world().clip_mesh_draw_enabled());
  EXPECT_FLOAT_EQ(phys::world_scale, 1.0f);
  ASSERT_NE(world().get_world(), nullptr);
  EXPECT_EQ(world().get_world()->getGravity().y(), -10.0f);
  EXPECT_TRUE(da::Enum::is_registered("CollisionShape.Type"));
  EXPECT_TRUE(da::Enum::is_registered("RigidBody.Type"));
  EXPECT_TRUE(da::TagSet::is_registered("CollisionGroup"));
  EXPECT_NE(phys::CollisionGeometry::pool(), nullptr);

  // Bullet allocates from its own heap.
  bool listed = false;
  for (int i = 0; i < mem::allocator_count(); ++i)
    listed |= std::string(mem::allocator_at(i)->name()) == "PhysMem";
  EXPECT_TRUE(listed);

  world().uninitialize();
  EXPECT_EQ(world().get_world(), nullptr);
  EXPECT_EQ(phys::CollisionGeometry::pool(), nullptr);
}

TEST_F(WorldConfig, ReadsEverySetting)
{
  CaptureLog log(5);
  start("scale = 2.5\n"
        "simulation { max_substep_count = 4 fixed_time_step = 0.02 }\n"
        "collision { convex_multipoint_iteration { enabled:b = yes perturbation_count = 6 "
        "min_point_perturbation_threshold = 3 } }",
        false);
  EXPECT_FLOAT_EQ(phys::world_scale, 2.5f);
  EXPECT_EQ(world().max_substep_count(), 4u);
  EXPECT_FLOAT_EQ(world().fixed_time_step(), 0.02f);
  EXPECT_TRUE(world().multipoint_enabled());
  EXPECT_EQ(world().perturbation_count(), 6u);
  EXPECT_EQ(world().min_point_perturbation_threshold(), 3u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "using scale 2.500\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "using 4 max.susteps\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "using fixed timestep 0.020 (50.0 Hz)\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "using non-parallel collision-dispatcher\n"));
}

TEST_F(WorldConfig, ParallelDispatcherFallsBackToTheSingleThreadedOne)
{
  CaptureLog log(5);
  start("use_parallel_dispatcher:b = yes", false);
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "parallel collision-dispatcher not available"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "using non-parallel collision-dispatcher\n"));
  EXPECT_NE(world().get_world()->getDispatcher(), nullptr);
}

struct RefusedCase {
  const char* config;
  const char* warning;
};

// Refused values keep what was there: a zero or negative step would stall or reverse the simulation.
TEST_F(WorldConfig, RefusedValuesKeepThePreviousOnes)
{
  start("scale = 2\nsimulation { max_substep_count = 5 fixed_time_step = 0.02 }");
  const RefusedCase cases[] = {
      {"scale = 0.05", "world-scale is too small (0), ignoring\n"},
      {"scale = -3", "world-scale is too small (-3), ignoring\n"},
      {"simulation { fixed_time_step = 0 }", "fixed timestep 0 refused, keeping 0.020\n"},
      {"simulation { fixed_time_step = -0.01 }", "fixed timestep -0.01 refused, keeping 0.020\n"},
      {"simulation { max_substep_count = 0 }", "max.substeps 0 refused, keeping 5\n"},
      {"simulation { max_substep_count = -2 }", "max.substeps -2 refused, keeping 5\n"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.config);
    CaptureLog log;
    configure(c.config);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "PhysWorld", c.warning)) << log.text();
    EXPECT_FLOAT_EQ(phys::world_scale, 2.0f);
    EXPECT_EQ(world().max_substep_count(), 5u);
    EXPECT_FLOAT_EQ(world().fixed_time_step(), 0.02f);
  }
}

struct MistypedCase {
  const char* config;
  const char* assertion;
};

// A wrongly typed attribute is reported and read as nothing, never as a stray number.
TEST_F(WorldConfig, WronglyTypedAttributesAreReportedAndSkipped)
{
  start("scale = 2");
  const MistypedCase cases[] = {
      {"scale = big", "_type == typeNumber || _type == typeBinaryFloat"},
      {"simulation { max_substep_count = many }", "_type == typeNumber || _type == typeBinaryFloat"},
      {"collision-group-list { group { name = 5 } }", "_type == typeString"},
      {"collision { convex_multipoint_iteration { enabled = 1 } }", "_type == typeBool"},
  };
  for (const MistypedCase& c : cases) {
    SCOPED_TRACE(c.config);
    support::AssertProbe probe;
    CaptureLog quiet;
    configure(c.config);
    EXPECT_TRUE(probe.reported(c.assertion));
  }
  EXPECT_FLOAT_EQ(phys::world_scale, 2.0f);
  EXPECT_EQ(world().max_substep_count(), 10u);
  EXPECT_FALSE(world().multipoint_enabled());
  EXPECT_EQ(da::TagSet::find("CollisionGroup")->tag_count(), 0u);
}

// What exists was converted with the old scale; a new scale waits until it is gone.
TEST_F(WorldConfig, ScaleChangeWaitsUntilNoShapeOrObjectExists)
{
  start();
  phys::CollisionShape* s = phys::create_shape(phys::ShapeBox, 1, 1, 1);
  {
    CaptureLog log;
    configure("scale = 2");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "PhysWorld", "world-scale 2.000 refused while 1 shapes and 0 objects"));
    EXPECT_FLOAT_EQ(phys::world_scale, 1.0f);
    configure("scale = 1"); // no change is no conflict
    EXPECT_EQ(log.count("refused"), 1u);
  }
  delete s;
  CaptureLog quiet;
  configure("scale = 2");
  EXPECT_FLOAT_EQ(phys::world_scale, 2.0f);
}

TEST_F(WorldConfig, CollisionGroupsAreNumberedInListOrder)
{
  start("collision-group-list { group { name = ground } group { name = car } }");
  EXPECT_EQ(da::TagSet::parse("CollisionGroup", "ground"), 1u);
  EXPECT_EQ(da::TagSet::parse("CollisionGroup", "car"), 2u);

  CaptureLog log(5);
  configure("collision-group-list { group { name = car } group { } group { name = pickup } }");
  EXPECT_EQ(da::TagSet::parse("CollisionGroup", "car"), 1u);
  EXPECT_EQ(da::TagSet::parse("CollisionGroup", "pickup"), 2u);
  EXPECT_EQ(da::TagSet::parse("CollisionGroup", "ground"), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "PhysWorld", "collision-group 1 has no name specified, ignoring\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "PhysWorld", "\"pickup\" collision-group added\n"));
}

TEST_F(WorldConfig, BoundsPastTheBroadPhaseAreWarnedOnce)
{
  start("scale = 2");
  phys::CollisionShape* s = box(1, 1, 1);
  CaptureLog log;
  object_at(*s, Vector3(4000, 0, 0)); // 8000 physics units: inside
  EXPECT_EQ(log.count("leave the broad phase"), 0u);
  object_at(*s, Vector3(6000, 0, 0));
  phys::RigidBody* b = body_at(*s, phys::RigidBody::bodyDynamic, Vector3(0, 0, -7000));
  step(2);
  EXPECT_EQ(log.count("leave the broad phase"), 1u);
  EXPECT_NE(b, nullptr);
}

// Along z, the way a course runs, the box reaches a million physics units: a flight far past its level's
// length keeps its objects inside, and they are still found there (a ray meets the box it aims at, not
// one a few units beside it); past the million, the warning.
TEST_F(WorldConfig, TheBroadPhaseReachesFarAlongTheCourse)
{
  start("scale = 2");
  phys::CollisionShape* s = box(1, 1, 1);
  CaptureLog log;
  object_at(*s, Vector3(0, 0, 20000)); // 40000 physics units, past the old +-10000
  phys::CollisionObject* near = object_at(*s, Vector3(0, 0, 400000));
  phys::CollisionObject* far = object_at(*s, Vector3(0, 0, 400003));
  step(2);
  EXPECT_EQ(log.count("leave the broad phase"), 0u);
  phys::RayHit hit;
  ASSERT_TRUE(PhysWorld::instance().ray_test(Vector3(0, 0, 399990), Vector3(0, 0, 400010), -1, hit));
  EXPECT_EQ(hit.object, near);
  ASSERT_TRUE(PhysWorld::instance().ray_test(Vector3(0, 0, 400010), Vector3(0, 0, 399990), -1, hit));
  EXPECT_EQ(hit.object, far);
  object_at(*s, Vector3(0, 0, 600000));
  EXPECT_EQ(log.count("leave the broad phase"), 1u);
}

// The broad phase holds a fixed number of objects: the next one of any kind is refused with an error
// (Bullet would hand it the sweep's sentinel), and a place given back is taken again.
TEST_F(WorldConfig, AFullBroadPhaseRefusesTheNextObjectWithAnError)
{
  start();
  phys::CollisionShape* s = sphere(0.5f);
  for (uint32_t i = 0; i < PhysWorld::MaxBroadphaseObjects; ++i) {
    phys::CollisionObject* o = phys::CollisionObject::create(*s, -1, -1);
    ASSERT_NE(o, nullptr) << i;
    objects.push_back(o);
    o->set_xform(Matrix4::translation_matrix(Vector3(float(i % 128) * 2, float(i / 128) * 2, 0)));
  }
  CaptureLog log;
  EXPECT_EQ(phys::CollisionObject::create(*s, -1, -1), nullptr);
  EXPECT_EQ(phys::RigidBody::create(*s, phys::RigidBody::bodyDynamic, -1, -1), nullptr);
  EXPECT_EQ(log.count("no more: object left out of the world"), 2u);
  EXPECT_EQ(log.count(LogLevel::Error), 2u);
  step(2); // the world still steps with every place taken
  // An object taken out of the world gives its place to the next, and cannot come back while it is taken.
  objects[0]->set_enabled(false);
  phys::RigidBody* b = own(phys::RigidBody::create(*s, phys::RigidBody::bodyDynamic, -1, -1));
  ASSERT_NE(b, nullptr);
  objects[0]->set_enabled(true);
  EXPECT_FALSE(objects[0]->enabled());
  EXPECT_EQ(world().get_world()->getNumCollisionObjects(), int(PhysWorld::MaxBroadphaseObjects));
  step(1);
}

// Frames of exactly one step run one step each, frame after frame (never none and then two); frames of
// other lengths run the whole steps their time holds, the rest carried to the next.
TEST_F(WorldConfig, EachFrameRunsTheWholeStepsItsTimeHolds)
{
  start();
  static int ticks = 0;
  world().get_world()->setInternalTickCallback([](btDynamicsWorld*, btScalar) { ++ticks; });
  const struct {
    float frame_ms;
    int frames;
    std::vector<int> steps; // a frame's steps, repeating
  } cases[] = {{1000.0f / 60.0f, 600, {1}}, {1000.0f / 30.0f, 120, {2}}, {1000.0f / 120.0f, 240, {0, 1}},
               {25.0f, 120, {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame_ms);
    start(); // a fresh world: nothing carried over
    world().get_world()->setInternalTickCallback([](btDynamicsWorld*, btScalar) { ++ticks; });
    for (int f = 0; f < c.frames; ++f) {
      ticks = 0;
      step(1, c.frame_ms);
      ASSERT_EQ(ticks, c.steps[size_t(f) % c.steps.size()]) << "frame " << f;
    }
  }
}

TEST_F(WorldConfig, UpdateIsTimedAndSafeBeforeStart)
{
  world().on_update(16.0f); // no world yet: nothing to step
  start();
  body_at(*sphere(0.5f), phys::RigidBody::bodyDynamic, Vector3(0, 0, 0));
  world().update(phystest::kFrameMs);
  EXPECT_GT(world().last_update_ms(), 0.0f);
  world().set_debug_draw(true);
  world().set_clip_mesh_draw(false);
  EXPECT_TRUE(world().debug_draw_enabled());
  EXPECT_FALSE(world().clip_mesh_draw_enabled());
}

} // namespace
