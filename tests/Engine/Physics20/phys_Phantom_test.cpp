// Phantoms in real Bullet worlds stepped through the module's update: what enters, touches and leaves,
// sweeps after fast targets, releases and destroyed objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Physics20/phys_Phantom.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"

namespace {

using phys::CollisionObject;
using phys::Phantom;

struct PhantomRecorder : Phantom::Listener {
  void on_enter(CollisionObject* o) override { log.push_back("enter " + name(o)); }
  void on_contact(CollisionObject* o, Vector3 p, Vector3 n, float d) override
  {
    (void)p, (void)n;
    ++contacts;
    distances.push_back(d);
    if (log.empty() || log.back() != "contact " + name(o)) log.push_back("contact " + name(o));
  }
  void on_leave(CollisionObject* o) override { log.push_back("leave " + name(o)); }
  std::string name(CollisionObject* o) const
  {
    for (size_t i = 0; i < names.size(); ++i)
      if (objects[i] == o) return names[i];
    return "?";
  }
  std::vector<std::string> take()
  {
    std::vector<std::string> l;
    l.swap(log);
    return l;
  }
  std::vector<CollisionObject*> objects;
  std::vector<std::string> names;
  std::vector<std::string> log;
  std::vector<float> distances;
  int contacts = 0;
};

class Phantoms : public phystest::WorldTest {
protected:
  void SetUp() override { start(); }
  // A phantom of the shape at a place, meeting every group, joined to the checks by one flush.
  Phantom* phantom_at(const phys::CollisionShape& s, const Vector3& at, float margin = 0)
  {
    Phantom* p = phys::create_phantom(s, margin);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->set_collision_filter(-1, -1);
    p->set_xform(Matrix4::translation_matrix(at));
    p->listener = &rec;
    made.push_back(p);
    phys::flush_phantoms();
    return p;
  }
  CollisionObject* named(const char* name, CollisionObject* o)
  {
    rec.objects.push_back(o);
    rec.names.push_back(name);
    return o;
  }
  void TearDown() override
  {
    for (Phantom* p : made) phys::release_phantom(p);
    phys::flush_phantoms();
    WorldTest::TearDown();
  }
  std::vector<Phantom*> made;
  PhantomRecorder rec;
};

TEST_F(Phantoms, AnObjectInsideEntersOnceWithItsPointsThenLeaves)
{
  Phantom* p = phantom_at(*box(2, 2, 2), Vector3(0, 0, 0));
  CollisionObject* ball = named("ball", object_at(*sphere(0.5f), Vector3(0.5f, 0, 0)));
  step(1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"enter ball", "contact ball"}));
  EXPECT_GE(rec.contacts, 1);
  ASSERT_FALSE(p->contacts().count() == 0);
  EXPECT_EQ(p->contacts()[0].object, ball->bt_object());
  step(5);
  EXPECT_EQ(rec.take(), std::vector<std::string>{});
  ball->set_xform(Matrix4::translation_matrix(Vector3(20, 0, 0)));
  step(1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"leave ball"}));
  EXPECT_EQ(p->contacts().count(), 0u);
  // And back in: entered again (once the world step has moved its bounds in the broad phase).
  ball->set_xform(Matrix4::translation_matrix(Vector3(0, 0.5f, 0)));
  step(2);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"enter ball", "contact ball"}));
}

// An object enters only once it touches: near, within the shapes' margins, is still apart.
TEST_F(Phantoms, AnObjectNearButApartDoesNotEnter)
{
  phantom_at(*box(1, 1, 1), Vector3(0, 0, 0));
  const struct {
    float gap; // between the faces; negative: overlapping
    bool enters;
  } cases[] = {{0.2f, false}, {0.05f, false}, {0.01f, false}, {-0.01f, true}, {-0.2f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    CollisionObject* cube = named("cube", object_at(*box(0.5f, 0.5f, 0.5f), Vector3(1.5f + c.gap, 0, 0)));
    step(1);
    const std::vector<std::string> seen = rec.take();
    EXPECT_EQ(!seen.empty() && seen[0] == "enter cube", c.enters) << (seen.empty() ? "" : seen[0]);
    for (float d : rec.distances) EXPECT_LE(d, 0.0f);
    rec.distances.clear();
    release(cube);
    step(1);
    rec.take();
  }
}

TEST_F(Phantoms, AStillTargetIsCheckedByContactTestWithPenetrationNegative)
{
  Phantom* p = phantom_at(*sphere(1), Vector3(0, 0, 0));
  CollisionObject* carrier = object_at(*sphere(0.1f), Vector3(0, 0, 0), 1, 0); // meets nothing
  p->target = carrier;
  named("rock", object_at(*box(1, 1, 1), Vector3(1.5f, 0, 0))); // 0.5 deep into the phantom
  step(1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"enter rock", "contact rock"}));
  ASSERT_FALSE(rec.distances.empty());
  for (float d : rec.distances) EXPECT_LT(d, -0.1f);
  EXPECT_NEAR(rec.distances[0], -0.5f, 0.1f);
  // The target itself is never reported.
  for (const phys::PhantomContact& c : p->contacts()) EXPECT_NE(c.object, carrier->bt_object());
}

TEST_F(Phantoms, AFastTargetReportsTheThinWallItCrossedWithDistanceZero)
{
  Phantom* p = phantom_at(*sphere(0.25f), Vector3(-10, 0, 0));
  CollisionObject* carrier = object_at(*sphere(0.1f), Vector3(-10, 0, 0), 1, 0);
  p->target = carrier;
  named("wall", object_at(*box(0.05f, 5, 5), Vector3(0, 0, 0)));
  step(1);
  EXPECT_EQ(rec.take(), std::vector<std::string>{});
  // One frame takes the target from one side of the wall to the other.
  carrier->set_xform(Matrix4::translation_matrix(Vector3(10, 0, 0)));
  step(1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"enter wall", "contact wall"}));
  ASSERT_FALSE(rec.distances.empty());
  EXPECT_EQ(rec.distances[0], 0.0f);
  // The phantom moved to the target.
  EXPECT_NEAR(position(p).x, 10.0f, 1e-4f);
  step(1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"leave wall"}));
}

// The target goes (its entity or package went): the phantom forgets it and stays where it was.
TEST_F(Phantoms, ADestroyedTargetIsForgotten)
{
  Phantom* p = phantom_at(*sphere(0.25f), Vector3(0, 0, 0));
  CollisionObject* carrier = object_at(*sphere(0.1f), Vector3(3, 0, 0), 1, 0);
  p->target = carrier;
  step(1);
  EXPECT_NEAR(position(p).x, 3.0f, 1e-4f);
  release(carrier);
  EXPECT_EQ(p->target, nullptr);
  step(2);
  EXPECT_NEAR(position(p).x, 3.0f, 1e-4f);
  EXPECT_EQ(rec.take(), std::vector<std::string>{});
}

TEST_F(Phantoms, ReleasedPhantomsReportNoLeaveAndDestroyedObjectsAreForgotten)
{
  Phantom* p = phantom_at(*box(2, 2, 2), Vector3(0, 0, 0));
  named("a", object_at(*sphere(0.5f), Vector3(0, 0, 0)));
  CollisionObject* b = named("b", object_at(*sphere(0.5f), Vector3(1, 0, 0)));
  step(1);
  rec.take();
  ASSERT_EQ(phys::active_phantom_count(), 1u);
  // Destroyed while touching: no leave, never reported again.
  release(b);
  step(2);
  EXPECT_EQ(rec.take(), std::vector<std::string>{});
  for (const phys::PhantomContact& c : p->contacts()) EXPECT_NE(c.object, nullptr);
  EXPECT_EQ(p->contacts().count() > 0, true);
  phys::release_phantom(p);
  made.clear();
  step(1);
  EXPECT_EQ(rec.take(), std::vector<std::string>{});
  EXPECT_EQ(phys::active_phantom_count(), 0u);
}

// A listener that destroys another touching object while the check reports.
struct DestroyingListener : PhantomRecorder {
  std::function<void()> on_first_enter;
  void on_enter(CollisionObject* o) override
  {
    PhantomRecorder::on_enter(o);
    if (on_first_enter) {
      auto f = on_first_enter;
      on_first_enter = nullptr;
      f();
    }
  }
};

TEST_F(Phantoms, AnObjectDestroyedDuringTheReportsIsNotReported)
{
  DestroyingListener l;
  Phantom* p = phantom_at(*box(2, 2, 2), Vector3(0, 0, 0));
  p->listener = &l;
  CollisionObject* a = object_at(*sphere(0.5f), Vector3(-1, 0, 0));
  CollisionObject* b = object_at(*sphere(0.5f), Vector3(1, 0, 0));
  l.objects = {a, b};
  l.names = {"a", "b"};
  // Whichever enters first destroys the other.
  l.on_first_enter = [&] {
    CollisionObject* victim = l.log.back() == "enter a" ? b : a;
    l.log.push_back("destroy " + l.name(victim));
    release(victim);
  };
  step(1);
  // The first enters and destroys the second: neither the second's enter nor its contacts come.
  ASSERT_EQ(l.log.size(), 3u) << ::testing::PrintToString(l.log);
  const std::string first = l.log[0].substr(6);
  EXPECT_EQ(l.log[2], "contact " + first);
  CollisionObject* survivor = first == "a" ? a : b;
  ASSERT_GT(p->contacts().count(), 0u);
  for (const phys::PhantomContact& c : p->contacts()) EXPECT_EQ(c.object, survivor->bt_object());
}

TEST_F(Phantoms, TwoHundredOverlappingObjectsCount128Hits)
{
  Phantom* p = phantom_at(*box(5, 5, 5), Vector3(0, 0, 0));
  p->listener = nullptr;
  for (int i = 0; i < 200; ++i) object_at(*sphere(0.2f), Vector3(float(i % 10) * 0.5f - 2.5f, float(i / 10) * 0.2f - 2, 0));
  step(1);
  EXPECT_EQ(p->contacts().count(), 128u);
  // Without a listener the records are kept all the same; which 128 count is the broad phase's order.
  p->listener = &rec;
  step(1);
  EXPECT_EQ(p->contacts().count(), 128u);
  int enters = 0, leaves = 0;
  for (const std::string& e : rec.take()) {
    enters += e.rfind("enter", 0) == 0;
    leaves += e.rfind("leave", 0) == 0;
  }
  EXPECT_EQ(enters, leaves);
}

TEST_F(Phantoms, AMarginScalesACopyAndShapesThatCannotBeCopiedStayAsTheyAre)
{
  support::CaptureLog log;
  phys::CollisionShape* ball = sphere(1);
  Phantom* grown = phantom_at(*ball, Vector3(0, 0, 0), 0.5f);
  EXPECT_NE(grown->bt_object()->getCollisionShape(), ball->bt_shape());
  EXPECT_FLOAT_EQ(grown->bt_object()->getCollisionShape()->getLocalScaling().x(), 1.5f);
  EXPECT_FLOAT_EQ(ball->bt_shape()->getLocalScaling().x(), 1.0f);
  named("near", object_at(*sphere(0.2f), Vector3(1.3f, 0, 0))); // inside only the grown one
  step(1);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"enter near", "contact near"}));

  // A compound is copied and grows too (its parts with it).
  phys::CompoundChild child;
  phys::CollisionShape* compound = keep(phys::create_compound_shape(1, &child));
  Phantom* grown_compound = phantom_at(*compound, Vector3(10, 0, 0), 0.5f);
  EXPECT_NE(grown_compound->bt_object()->getCollisionShape(), compound->bt_shape());
  EXPECT_FLOAT_EQ(grown_compound->bt_object()->getCollisionShape()->getLocalScaling().x(), 1.5f);
  EXPECT_FALSE(log.contains("not applied"));

  // A hull has no copy: the margin is refused with a warning and the shape used as it is.
  const float pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  phys::CollisionShape* hull = keep(phys::create_convex_hull_shape(pts, 4));
  Phantom* plain = phantom_at(*hull, Vector3(20, 0, 0), 0.5f);
  EXPECT_EQ(plain->bt_object()->getCollisionShape(), hull->bt_shape());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Phantom", "margin 0.500 not applied"));
}

TEST_F(Phantoms, AReleaseInTheCreationFrameFreesThePhantomAtTheNextFlush)
{
  const uint32_t live = CollisionObject::live_count();
  Phantom* p = phys::create_phantom(*sphere(1), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(phys::pending_phantom_count(), 1u);
  phys::release_phantom(p);
  EXPECT_EQ(phys::pending_phantom_count(), 0u);
  step(1);
  EXPECT_EQ(CollisionObject::live_count(), live);
  EXPECT_EQ(phys::active_phantom_count(), 0u);
  // One made and kept joins the checks after one flush, not before.
  Phantom* q = phys::create_phantom(*sphere(1), 0);
  made.push_back(q);
  EXPECT_EQ(phys::active_phantom_count(), 0u);
  step(1);
  EXPECT_EQ(phys::active_phantom_count(), 1u);
}

} // namespace
