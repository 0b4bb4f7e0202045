/*
 * Joins pairs of rigid bodies with point, hinge and cone-twist constraints, and checks both how
 * the bodies then move and how the constraints are kept. A new constraint enters a registry, read
 * through constraint_count() and constraint_entry(), as well as the Bullet world, and both must
 * agree. destroy_constraint() takes out one and tells nobody, while destroy_body_constraints()
 * takes out all those of a body and calls the bodies' listeners and the constraint's removal
 * observer. Constraints go before their bodies, and listeners that live in a test must be unhooked
 * before the fixture cleans up.
 */
#include "Engine/Physics20/phys_Constraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/mem_Allocator.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"

namespace {

using phys::Constraint;
using phys::RigidBody;

// Records the removals each body hears of, by name.
struct RemovalLog : RigidBody::Listener {
  // Not owned. Several logs may share one list, which makes the order of calls across bodies
  // visible.
  std::vector<std::string>* out = nullptr;
  std::string name;
  void pre_step(RigidBody*) override {}
  void post_step(RigidBody*) override {}
  void on_constraint_removed(RigidBody* body) override
  {
    // A call with a null body, or with one this log is not attached to, is recorded as "a?" and so
    // fails the comparison.
    out->push_back(name + (body && body->listener == this ? "" : "?"));
  }
};

class Constraints : public phystest::WorldTest {
protected:
  // Runs before the base class takes the world down. A constraint goes with the first of its two
  // bodies, and the call for the other finds nothing. The cast requires every object made in these
  // tests to be a RigidBody.
  void TearDown() override
  {
    for (phys::CollisionObject* o : objects) phys::destroy_body_constraints(static_cast<RigidBody*>(o));
    // Anything left here would join two bodies outside the fixture's list, and would upset the
    // counts of the next test.
    EXPECT_EQ(phys::constraint_count(), 0u);
    WorldTest::TearDown();
  }
  RigidBody* fixed_at(const Vector3& at) { return body_at(*box(0.5f, 0.5f, 0.5f), RigidBody::bodyStatic, at); }
  RigidBody* loose_at(const Vector3& at)
  {
    RigidBody* b = body_at(*box(0.5f, 0.5f, 0.5f), RigidBody::bodyDynamic, at);
    if (b) b->set_mass(1.0f);
    return b;
  }
  // The result is in engine units, so pivots can be put through it as they were given, whatever
  // the world scale.
  static Matrix4 xform(const RigidBody* b) { return phys::to_matrix4(b->bt_body()->getWorldTransform()); }
  // Bullet's own count, checked apart from the registry's.
  int world_constraints() { return world().get_world()->getNumConstraints(); }
  // A copy in entry order, so that comparisons cover the order as well as the contents.
  static std::vector<Constraint*> registry()
  {
    std::vector<Constraint*> out;
    for (uint32_t i = 0; i < phys::constraint_count(); ++i) out.push_back(phys::constraint_entry(i)->constraint);
    return out;
  }
};

TEST_F(Constraints, APointConstraintAtWorldScaleTwoHoldsItsPivotsTogether)
{
  start("scale = 2");
  RigidBody* a = fixed_at(Vector3(0, 5, 0));
  RigidBody* b = loose_at(Vector3(0, 3, 0));
  // Both pivots start at the same point: 5 - 1 = 4 and 3 + 1 = 4.
  const Vector3 pivot_a(0, -1, 0), pivot_b(0, 1, 0);
  Constraint* c = phys::create_point_constraint(a, b, pivot_a, pivot_b);
  ASSERT_NE(c, nullptr);
  b->apply_impulse(Vector3(0.5f, 0, 0.3f), Vector3(0, 0, 0));
  float moved = 0.0f;
  for (int frame = 0; frame < 120; ++frame) {
    step(1);
    const Vector3 pa = xform(a).transform_point(pivot_a), pb = xform(b).transform_point(pivot_b);
    // Checked in every frame, so a joint that drifts apart and closes again is caught too.
    ASSERT_LT((pa - pb).length(), 1e-3f) << "frame " << frame;
    moved = std::max(moved, std::fabs(position(b).x));
  }
  EXPECT_GT(moved, 0.05f); // it really swung
}

// A kinematic body given a mass (as its part's description does) is still moved by its owner alone: a
// falling body hung on it by a point does not pull it down.
TEST_F(Constraints, AKinematicBodyWithAMassIsNotPulledByWhatHangsOnIt)
{
  start();
  RigidBody* holder = body_at(*box(0.5f, 0.5f, 0.5f), RigidBody::bodyKinematic, Vector3(0, 5, 0));
  ASSERT_NE(holder, nullptr);
  // Giving a mass must not turn the body into a dynamic one, which the type check after it
  // confirms.
  holder->set_mass(5.0f);
  EXPECT_EQ(holder->get_type(), RigidBody::bodyKinematic);
  RigidBody* hung = loose_at(Vector3(0, 3, 0));
  hung->set_gravity(0, -10, 0);
  // The pivots meet at y = 4, so the hung body should stay where it began, at y = 3.
  ASSERT_NE(phys::create_point_constraint(holder, hung, Vector3(0, -1, 0), Vector3(0, 1, 0)), nullptr);
  for (int frame = 0; frame < 40; ++frame) step(1);
  // The holder must not move at all, hence the tight tolerance; the hung body may sag a little in
  // the solver.
  EXPECT_NEAR(position(holder).y, 5.0f, 1e-4f);
  EXPECT_NEAR(position(hung).y, 3.0f, 0.05f);
}

TEST_F(Constraints, AHingeTurnsOnlyAboutItsAxis)
{
  start();
  RigidBody* a = fixed_at(Vector3(0, 0, 0));
  RigidBody* b = loose_at(Vector3(2, 0, 0));
  // With no gravity, the impulse alone drives the motion.
  b->set_gravity(0, 0, 0);
  ASSERT_NE(phys::create_hinge_constraint(a, b, Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 1)),
            nullptr);
  // Pushes that would turn it about every axis.
  b->apply_impulse(Vector3(0, 2, 1), Vector3(0.5f, 0.2f, 0.3f));
  // The arm (0.5, 0.2, 0.3) crossed with the push (0, 2, 1) is (-0.4, -0.5, 1), so without the
  // hinge the body would turn about all three axes.
  step(60);
  const Matrix4 m = xform(b);
  // Column 2 is the body's own z axis in the world; while it stays (0, 0, 1) the body has not
  // tilted.
  const Vector3 z = m.column(2);
  EXPECT_NEAR(z.x, 0.0f, 1e-3f);
  EXPECT_NEAR(z.y, 0.0f, 1e-3f);
  EXPECT_NEAR(z.z, 1.0f, 1e-3f);
  // With z fixed, this is the cosine of the turn; below 0.99 means more than about 8 degrees.
  EXPECT_LT(m.column(0).x, 0.99f); // it did turn about z
  EXPECT_NEAR(position(b).z, 0.0f, 1e-3f);
}

TEST_F(Constraints, EachKindIsMadeWithItsUserTypeAndScaledPivots)
{
  start("scale = 2");
  RigidBody* a = fixed_at(Vector3(0, 0, 0));
  RigidBody* b = loose_at(Vector3(3, 0, 0));
  struct Case {
    Constraint* c;
    int32_t kind;
    int bullet_type;
  };
  const Vector3 pa(1, 2, 3), pb(-1, 0, 0.5f), axis(0, 0, 1);
  // A braced list is evaluated from left to right, so the constraints are made in this order, and
  // the registry check below counts on it.
  const Case cases[] = {
      {phys::create_point_constraint(a, b, pa, pb), 1, POINT2POINT_CONSTRAINT_TYPE},
      {phys::create_hinge_constraint(a, b, pa, pb, axis, axis), 2, HINGE_CONSTRAINT_TYPE},
      {phys::create_cone_twist_constraint(a, b, pa, pb), 4, CONETWIST_CONSTRAINT_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_NE(c.c, nullptr);
    EXPECT_EQ(c.c->kind(), c.kind);
    // The kind is also stamped on the Bullet constraint itself, and the two must agree.
    EXPECT_EQ(c.c->bt_constraint()->getUserConstraintType(), c.kind);
    EXPECT_EQ(int(c.c->bt_constraint()->getConstraintType()), c.bullet_type);
    EXPECT_EQ(&c.c->bt_constraint()->getRigidBodyA(), a->bt_body());
    EXPECT_EQ(&c.c->bt_constraint()->getRigidBodyB(), b->bt_body());
  }
  auto* point = static_cast<btPoint2PointConstraint*>(cases[0].c->bt_constraint());
  // The pivots doubled: (1, 2, 3) gives (2, 4, 6). Doubling is exact in floats, so no tolerance is
  // needed.
  EXPECT_EQ(point->getPivotInA(), btVector3(2, 4, 6));
  EXPECT_EQ(point->getPivotInB(), btVector3(-2, 0, 1));
  auto* cone = static_cast<btConeTwistConstraint*>(cases[2].c->bt_constraint());
  // A cone-twist holds frames instead of pivots: the scaled pivot is the origin, and the basis
  // stays unrotated.
  EXPECT_EQ(cone->getAFrame().getOrigin(), btVector3(2, 4, 6));
  EXPECT_EQ(cone->getBFrame().getBasis(), btMatrix3x3::getIdentity());
  EXPECT_EQ(world_constraints(), 3);
  EXPECT_EQ(registry(), (std::vector<Constraint*>{cases[0].c, cases[1].c, cases[2].c}));

  support::CaptureLog log;
  EXPECT_EQ(phys::create_point_constraint(a, nullptr, pa, pb), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "Constraint", "point constraint needs two rigid bodies, not made\n"));
  // The refused creation must leave no entry behind.
  EXPECT_EQ(phys::constraint_count(), 3u);
}

TEST_F(Constraints, ABodyLosesAllItsConstraintsInOneCallWithTheListenersInOrder)
{
  start();
  std::vector<std::string> heard;
  RigidBody* a = fixed_at(Vector3(0, 0, 0));
  RigidBody* b = loose_at(Vector3(2, 0, 0));
  RigidBody* c = loose_at(Vector3(0, 2, 0));
  RigidBody* d = loose_at(Vector3(0, 0, 2)); // no listener
  RemovalLog la, lb, lc;
  la.out = lb.out = lc.out = &heard;
  la.name = "a";
  lb.name = "b";
  lc.name = "c";
  a->listener = &la;
  b->listener = &lb;
  c->listener = &lc;
  const Vector3 o(0, 0, 0);
  // Three constraints form a ring a-b, b-c, c-a, and a fourth ties a to d. Body a is body A in two
  // of them and body B in c-a, so removal has to look at both sides.
  Constraint* ab = phys::create_point_constraint(a, b, o, o);
  Constraint* bc = phys::create_hinge_constraint(b, c, o, o, Vector3(0, 0, 1), Vector3(0, 0, 1));
  Constraint* ca = phys::create_cone_twist_constraint(c, a, o, o);
  Constraint* ad = phys::create_point_constraint(a, d, o, o);
  ASSERT_NE(ad, nullptr);

  RigidBody* lone = loose_at(Vector3(9, 9, 9));
  phys::destroy_body_constraints(lone); // no constraints: nothing
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(phys::constraint_count(), 4u);

  // The first entry gives a, b; the third gives c, a; the last gives a alone, since d has no
  // listener. Only b-c stays.
  phys::destroy_body_constraints(a);
  // Constraint by constraint in entry order, body A's listener before body B's.
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "c", "a", "a"}));
  EXPECT_EQ(registry(), std::vector<Constraint*>{bc});
  EXPECT_EQ(world_constraints(), 1);
  // The survivor was entry 1 and is now entry 0, so an index must not be kept across a removal.
  EXPECT_EQ(phys::constraint_entry(0)->body_a, b);
  EXPECT_EQ(phys::constraint_entry(0)->body_b, c);
  (void)ab;
  (void)ca;
  a->listener = b->listener = c->listener = nullptr; // they go before the fixture removes the rest
}

TEST_F(Constraints, DestroyConstraintRemovesOnlyItsOwnEntryAndTellsNoListener)
{
  start();
  std::vector<std::string> heard;
  RigidBody* a = fixed_at(Vector3(0, 0, 0));
  RigidBody* b = loose_at(Vector3(2, 0, 0));
  RemovalLog la;
  la.out = &heard;
  la.name = "a";
  a->listener = &la;
  const Vector3 o(0, 0, 0);
  Constraint* first = phys::create_point_constraint(a, b, o, o);
  // The same two bodies may be joined more than once, so a removal has to go by the handle and not
  // by the pair.
  Constraint* second = phys::create_point_constraint(a, b, o, Vector3(1, 0, 0));
  Constraint* third = phys::create_cone_twist_constraint(b, a, o, o);
  phys::destroy_constraint(second);
  EXPECT_EQ(registry(), (std::vector<Constraint*>{first, third}));
  EXPECT_EQ(world_constraints(), 2);
  // Null is accepted and changes nothing.
  phys::destroy_constraint(nullptr);
  EXPECT_EQ(phys::constraint_count(), 2u);
  EXPECT_TRUE(heard.empty());
  a->listener = nullptr;
}

TEST_F(Constraints, TheRemovalObserverHearsBeforeTheHandleGoes)
{
  start();
  RigidBody* a = fixed_at(Vector3(0, 0, 0));
  RigidBody* b = loose_at(Vector3(2, 0, 0));
  struct Seen {
    Constraint* handle = nullptr;
    int32_t kind = 0;
    int calls = 0;
  } seen;
  Constraint* kept = phys::create_hinge_constraint(a, b, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 1, 0),
                                                   Vector3(0, 1, 0));
  ASSERT_NE(kept, nullptr);
  // The state travels through the user pointer, so it must outlive the constraint or the observer.
  kept->set_removal_observer(
      [](Constraint* c, void* user) {
        Seen* s = static_cast<Seen*>(user);
        s->handle = c;
        s->kind = c->kind(); // still a live handle here
        ++s->calls;
      },
      &seen);
  // Removed by its owner: no call.
  Constraint* other = phys::create_point_constraint(a, b, Vector3(0, 0, 0), Vector3(0, 0, 0));
  other->set_removal_observer([](Constraint*, void* user) { ++static_cast<Seen*>(user)->calls; }, &seen);
  phys::destroy_constraint(other);
  EXPECT_EQ(seen.calls, 0);

  // Here b is the second body of the hinge; removal through either side has to reach the observer.
  phys::destroy_body_constraints(b);
  EXPECT_EQ(seen.calls, 1);
  // Only the address is compared. The kind was read inside the call, because the handle is gone by
  // now.
  EXPECT_EQ(seen.handle, kept);
  EXPECT_EQ(seen.kind, Constraint::kindHinge);
  EXPECT_EQ(phys::constraint_count(), 0u);
}

TEST_F(Constraints, ManyCreateAndDestroyCyclesLeaveNothingBehind)
{
  start("scale = 2");
  RigidBody* a = fixed_at(Vector3(0, 0, 0));
  RigidBody* b = loose_at(Vector3(2, 0, 0));
  const Vector3 o(0, 0, 0), axis(0, 0, 1);
  // One cycle first, so the registry's storage exists before counting.
  phys::destroy_constraint(phys::create_point_constraint(a, b, o, o));
  const int32_t live = mem::tmp_mem().stats().live;
  for (int i = 0; i < 1000; ++i) {
    Constraint* p = phys::create_point_constraint(a, b, o, o);
    Constraint* h = phys::create_hinge_constraint(a, b, o, o, axis, axis);
    Constraint* c = phys::create_cone_twist_constraint(b, a, o, o);
    ASSERT_TRUE(p && h && c);
    // Odd passes destroy one by one, in another order than creation; even passes remove all three
    // through a, which is body B in the last one.
    if (i % 2) {
      phys::destroy_constraint(h);
      phys::destroy_constraint(p);
      phys::destroy_constraint(c);
    } else {
      phys::destroy_body_constraints(a);
    }
    // Passes 0, 100, 200 and so on step the world just after a removal, when a constraint still
    // known to Bullet would be solved.
    if (i % 100 == 0) step(1);
  }
  EXPECT_EQ(phys::constraint_count(), 0u);
  EXPECT_EQ(world_constraints(), 0);
  // Back to the count taken before the loop, after 3000 constraints.
  EXPECT_EQ(mem::tmp_mem().stats().live, live);
}

} // namespace
