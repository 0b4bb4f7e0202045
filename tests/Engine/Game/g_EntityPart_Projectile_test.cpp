/*
 * Spawns projectiles from short text descriptions, advances the world by fixed time steps and
 * checks what comes out: energy, contact events, position and heading. The fixture supplies the
 * world, the frame step and a recorder of game events; the class below adds the tag for targets
 * and helpers that read part state, transforms and recorded contacts. Expected values come from
 * arithmetic on velocity, step and wall position, so a changed step length or wall size changes
 * them too. Most tests loop over a table of cases and destroy their entities between cases, since
 * leftovers would be hit or targeted by the next one. The last test calls the quaternion helpers
 * directly, without a world.
 */
#include "Engine/Game/g_EntityPart_Projectile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/core_Quaternion.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "tests/Engine/Game/g_PhysPartsFixture.h"

namespace projectile_part_test {

using game::Entity;
using game::Handle;
using game::InvalidHandle;
using Projectile = game::EntityPart::Projectile;

// Wraps bare fields into one part and closes its brace, so callers pass no outer braces. The id
// "pj" is the name under which the tests look the part up.
std::string projectile(const std::string& body) { return R"(part { type = "Projectile" ; id = "pj" )" + body + " }"; }
// With this block a projectile sweeps a sphere of radius 0.25 along its path; without a collision
// block it tests a ray.
const char* const kSweepSphere = R"(collision { group = "b" ; mask = "*" ; shape { type = "Sphere" ; extent { x = 0.25 } } })";

// A box wall of the given part kind, its front face at z = 4.5, 1 thick, 10 wide.
std::string wall(const char* kind)
{
  // Extents are half sizes. The stated front face holds when the wall is spawned at z = 5: 5 - 0.5
  // = 4.5.
  const std::string shape = R"(collision { group = "a" ; mask = "*" ; shape { type = "Box" ; extent { x = 5 ; y = 5 ; z = 0.5 } } })";
  const std::string k = kind;
  // Mass 0 keeps the wall in place when it is hit.
  if (k == "RigidBody") return R"(part { type = "RigidBody" ; id = "wall" )" + shape + " body { mass = 0 } }";
  // "Trigger" is no part type of its own here: it is a Collider with an enter_event. Any other
  // kind falls through to the plain Collider below.
  if (k == "Trigger") return R"(part { type = "Collider" ; id = "wall" )" + shape + R"( enter_event = "in" })";
  return R"(part { type = "Collider" ; id = "wall" )" + shape + " }";
}

Matrix4 at(float x, float y, float z) { return Matrix4::translation_matrix(Vector3(x, y, z)); }

class ProjectileParts : public gametest::PhysPartsTest {
protected:
  void SetUp() override
  {
    gametest::PhysPartsTest::SetUp();
    // The name is registered before it is parsed. The homing descriptions refer to the same tag by
    // name through entity_tags.
    Entity::add_tag("enemy");
    enemy = Entity::parse_tags("enemy");
  }
  // The part goes away with its entity, so fetch the pointer again after a frame instead of
  // keeping it.
  static game::ProjectilePart* state(Handle pj) { return Projectile::get_class()->get(pj); }
  static Matrix4 xform(Handle e)
  {
    Matrix4 m;
    Entity::get_world_xform(&m, e);
    return m;
  }
  // Filters the recorder's events by name and returns copies. The recorder keeps events across
  // frames, so a test with several cases has to clear it before each one or compare counts.
  std::vector<game::Event> contacts(const char* id = "hit") const
  {
    std::vector<game::Event> out;
    for (const game::Event& e : events.events)
      if (std::string(e.name) == id) out.push_back(e);
    return out;
  }
  // An entity without parts is enough for a target: the search needs its position and its tag.
  Handle target(float x, float y, float z, const Matrix4& turn = Matrix4())
  {
    const Handle h = spawn("", at(x, y, z) * turn);
    Entity::add_tags(h, enemy);
    return h;
  }

  uint32_t enemy = 0;
};

TEST_F(ProjectileParts, DecayCurveSetsEnergyFadesBillboardsAndEndsTheEntity)
{
  // Energy is interpolated linearly between points, and the entity ends when the last point's time
  // is reached. In the third case energy after 1 s is 1 - 1/2 = 0.5, and 2 s / 0.25 s gives update
  // 8. In the fourth, 1 - 0.75 * (1 / 1.5) = 0.5, and 3 s / 0.25 s gives update 12.
  struct Case {
    const char* points;
    float energy_at_1s; // after four updates of 0.25 s
    int ends_in_update; // 0: never within 16 updates
  };
  const Case cases[] = {
      {"", 1.0f, 0},
      {"point { time = 0 ; energy = 0.3 }", 0.3f, 0},
      {"point { time = 0 ; energy = 1 } point { time = 2 ; energy = 0 }", 0.5f, 8},
      // The fifth point is not read: the curve ends at 3 s, not at 9 s.
      {"point { time = 0 ; energy = 1 } point { time = 1.5 ; energy = 0.25 } point { time = 2 ; energy = 0.5 } "
       "point { time = 3 ; energy = 0 } point { time = 9 ; energy = 1 }",
       0.5f, 12},
  };
  const std::string billboards = R"(part { type = "Billboard" ; id = "bb" } part { type = "SegmentBillboard" ; id = "sb" })";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    const Handle e = spawn(projectile(std::string("movement { velocity = 0 } decay { ") + c.points + " }") + billboards);
    const Handle pj = part(e, "pj");
    ASSERT_NE(pj, InvalidHandle);
    int ended = 0;
    for (int n = 1; n <= 16 && !ended; ++n) {
      frame(0.25f);
      // The validity check comes before any read of the part, because the update itself may have
      // ended the entity.
      if (!Entity::is_valid(e)) {
        ended = n;
        break;
      }
      if (n == 4) {
        const float energy = state(pj)->energy;
        EXPECT_NEAR(energy, c.energy_at_1s, 1e-6f);
        // A single point sets the energy to 0.3 but leaves the billboards at full opacity; they
        // fade with a curve that also ends the entity.
        const bool fades = c.ends_in_update != 0;
        EXPECT_NEAR(game::EntityPart::Billboard::get_class()->get(part(e, "bb"))->visual.opacity(),
                    fades ? energy : 1.0f, 1e-6f);
        // A white segment's packed colour carries the opacity in each component.
        const uint32_t packed = game::EntityPart::SegmentBillboard::get_class()->get(part(e, "sb"))->visual.packed_color();
        // The tolerance is one step of an 8-bit component: 0.5 * 255 = 127.5 may be stored as 127
        // or 128.
        EXPECT_NEAR(float(packed & 0xFFu) / 255.0f, fades ? energy : 1.0f, 1.0f / 255.0f);
      }
    }
    EXPECT_EQ(ended, c.ends_in_update);
    if (!ended) Entity::destroy(e);
  }
}

TEST_F(ProjectileParts, PointsAreCopiedSoAReloadDoesNotMoveAFlyingCurve)
{
  // The curve runs from 1 to 0 within one second, so half a second in, the energy is 0.5. A part
  // that looked its points up in the Desc would find none after the reload and would neither fade
  // nor end.
  const Handle e = spawn(projectile("movement { velocity = 0 } decay { point { time = 0 ; energy = 1 } point { time = 1 ; energy = 0 } }"));
  const Handle pj = part(e, "pj");
  // Every Desc of the class read again, now without points.
  Projectile* cls = Projectile::get_class();
  const DataNode* empty = parse(R"(part { type = "Projectile" })");
  // The test does not know which uid the spawned part uses, so it reloads them all. child(0) is
  // the part node inside the parsed text.
  for (uint32_t uid = 0; uid < cls->desc_count(); ++uid) cls->reload_desc(int32_t(uid), empty->child(0));
  frame(0.5f);
  EXPECT_NEAR(state(pj)->energy, 0.5f, 1e-6f);
  frame(0.5f);
  EXPECT_FALSE(Entity::is_valid(e));
}

TEST_F(ProjectileParts, SweepAndRayContactsOnAWallCarryPointNormalAndParts)
{
  struct Case {
    const char* name;
    std::string collision;
  };
  // Both tests must report in the same update. In update 4 the centre moves from 3 to 4 and the
  // sphere's front gets to 4.25, still short of the face at 4.5.
  const Case cases[] = {{"sweep", kSweepSphere}, {"ray", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.events.clear();
    const Handle w = spawn(wall("RigidBody"), at(0, 0, 5));
    // One unit per update along +z: the fifth update's path (4 to 5) reaches the face at 4.5.
    const Handle e = spawn(projectile(c.collision + R"( contact_event = "hit" ; movement { velocity = 60 })"));
    const Handle pj = part(e, "pj");
    for (int n = 1; n <= 4; ++n) frame();
    EXPECT_TRUE(contacts().empty());
    EXPECT_NEAR(xform(e).translation().z, 4.0f, 1e-4f);
    frame();
    const std::vector<game::Event> hits = contacts();
    // Stops the test here on a wrong count, since hits[0] is read next.
    ASSERT_EQ(hits.size(), 1u);
    const game::PropSet& ps = hits[0].params;
    ASSERT_EQ(ps.count(), 4u);
    // The order of the parameters is checked as well as their names.
    const char* const order[] = {"point", "normal", "part", "self_part"};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(ps.prop(i).name, order[i]);
    const Vector3 point = ps.get_vector3f(calc_hash("point")), normal = ps.get_vector3f(calc_hash("normal"));
    // The sweep reports the point on the wall's surface, not the sphere's centre, so both cases
    // expect 4.5.
    EXPECT_NEAR(point.z, 4.5f, 1e-3f);
    EXPECT_NEAR(point.x, 0.0f, 1e-3f);
    // The normal points back against the flight direction.
    EXPECT_NEAR(normal.z, -1.0f, 1e-4f);
    EXPECT_EQ(ps.get_handle(calc_hash("part")), part(w, "wall"));
    EXPECT_EQ(ps.get_handle(calc_hash("self_part")), pj);
    EXPECT_FALSE(Entity::is_valid(e)) << "die_on_contact ends the entity";
    Entity::destroy(w);
    frame();
  }
}

TEST_F(ProjectileParts, TheHitPartDependsOnTheOwnerKindAndTheTest)
{
  struct Case {
    const char* wall;
    bool sweep_names_part, ray_names_part;
  };
  // The event is sent in all six combinations; what differs is its "part" parameter. A ray that
  // hits a plain Collider reports InvalidHandle, while a sweep against the same wall names the
  // part.
  const Case cases[] = {{"RigidBody", true, true}, {"Trigger", true, true}, {"Collider", true, false}};
  for (const Case& c : cases) {
    for (bool sweep : {true, false}) {
      SCOPED_TRACE(std::string(c.wall) + (sweep ? " sweep" : " ray"));
      events.events.clear();
      const Handle w = spawn(wall(c.wall), at(0, 0, 5));
      const Handle e = spawn(projectile(std::string(sweep ? kSweepSphere : "") + R"( contact_event = "hit" ; movement { velocity = 60 })"));
      // One update more than the five needed to reach the wall, so a projectile that outlived its
      // contact would report twice and fail the count.
      for (int n = 0; n < 6; ++n) frame();
      const std::vector<game::Event> hits = contacts();
      ASSERT_EQ(hits.size(), 1u);
      const bool named = sweep ? c.sweep_names_part : c.ray_names_part;
      EXPECT_EQ(hits[0].params.get_handle(calc_hash("part")), named ? part(w, "wall") : InvalidHandle);
      Entity::destroy(w);
      if (Entity::is_valid(e)) Entity::destroy(e);
      frame();
    }
  }
}

TEST_F(ProjectileParts, WithoutDieOnContactTheProjectileReportsEveryUpdateItStillHits)
{
  const Handle w = spawn(wall("RigidBody"), at(0, 0, 5));
  // Half a unit per update and a ray of 4: the ray reaches the face in update 6 and starts behind it
  // from update 14 on.
  const Handle e = spawn(projectile(R"(length = 4 ; contact_event = "" ; die_on_contact = false ; movement { velocity = 30 })"));
  std::vector<int> hit_updates;
  for (int n = 1; n <= 10; ++n) {
    // Older events stay in the recorder, so a hit shows as growth of the count during the update.
    const size_t before = contacts("").size();
    frame();
    if (contacts("").size() > before) hit_updates.push_back(n);
  }
  EXPECT_EQ(hit_updates, (std::vector<int>{6, 7, 8, 9, 10}));
  EXPECT_TRUE(Entity::is_valid(e));
  // Ten updates of 0.5 give 5, beyond the front face: a contact without die_on_contact does not
  // stop the movement.
  EXPECT_NEAR(xform(e).translation().z, 5.0f, 1e-4f);
  (void)w;
}

TEST_F(ProjectileParts, AContactInTheLastDecayUpdateSendsTheEventAndLeavesTheDecayAlone)
{
  spawn(wall("RigidBody"), at(0, 0, 5));
  // One unit per update of 0.25 s: the contact comes in update 5, when the curve would pass 1.25 s.
  const Handle e = spawn(projectile(R"(contact_event = "hit" ; die_on_contact = false ; movement { velocity = 4 }
      decay { point { time = 0 ; energy = 1 } point { time = 1.25 ; energy = 0 } })"));
  const Handle pj = part(e, "pj");
  for (int n = 1; n <= 4; ++n) frame(0.25f);
  ASSERT_TRUE(contacts().empty());
  // After four updates the curve stands at 1 - 1 / 1.25 = 0.2. The contact's update must leave
  // this value and the elapsed 1.0 s as they are; a decay step would bring the time to 1.25 s and
  // end the entity.
  const float energy = state(pj)->energy;
  frame(0.25f);
  EXPECT_EQ(contacts().size(), 1u);
  ASSERT_TRUE(Entity::is_valid(e)) << "the decay did not run in the contact's update";
  EXPECT_FLOAT_EQ(state(pj)->decay_elapsed, 1.0f);
  EXPECT_FLOAT_EQ(state(pj)->energy, energy);
}

TEST_F(ProjectileParts, TheSweptShapeIsNotInTheWorld)
{
  const Handle e = spawn(projectile(std::string(kSweepSphere) + " movement { velocity = 0 }"), at(0, 0, 0));
  frame();
  // The ray runs along x straight through the sphere's centre and accepts phantoms, objects and
  // bodies, so a shape registered as any of these would be hit.
  phys::RayQuery q;
  q.from = Vector3(-10, 0, 0);
  q.to = Vector3(10, 0, 0);
  q.flags = phys::RayQuery::AcceptPhantoms | phys::RayQuery::AcceptObjects | phys::RayQuery::AcceptBodies;
  phys::RayHit hit;
  EXPECT_FALSE(PhysWorld::instance().ray_test_filtered(q, hit));
  // The capture has to exist before dump writes. The 2 passed to dump is the indent, seen as two
  // leading spaces, and the mask "*" is printed as the group names.
  support::CaptureLog log;
  Projectile::get_class()->dump(part(e, "pj"), 2);
  EXPECT_EQ(log.text(), "  collision group/mask : b / b,a\n");
}

TEST_F(ProjectileParts, SpinCompoundsWithoutTargetingAndIsSpeedTimesTimeWithIt)
{
  struct Case {
    bool targeting;
    float degrees; // about z after four updates of 0.25 s at 20 degrees per second
  };
  // Without targeting each update turns by the whole angle so far: 5 + 10 + 15 + 20.
  const Case cases[] = {{false, 50.0f}, {true, 20.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targeting ? "targeting" : "no targeting");
    const Handle e = spawn(projectile(std::string("movement { velocity = 2 } rotation { enabled = true ; speed = 20 } targeting { enabled = ") +
                                      (c.targeting ? "true" : "false") + " }"));
    for (int n = 0; n < 4; ++n) frame(0.25f);
    const Matrix4 m = xform(e);
    const float a = c.degrees * game::PartDegToRad;
    EXPECT_NEAR(m.m[0], std::cos(a), 1e-4f);
    EXPECT_NEAR(m.m[4], std::sin(a), 1e-4f);
    EXPECT_NEAR(m.m[10], 1.0f, 1e-5f);
    // Spin about z does not bend the path: 2 units per second for one second, with or without
    // targeting.
    EXPECT_NEAR(m.translation().z, 2.0f, 1e-5f);
    Entity::destroy(e);
  }
}

// --- targeting ---

// A homing projectile at the origin that stands still and turns the whole way at each selection.
std::string homing(const std::string& targeting)
{
  // One frame of 0.25 s exceeds the selection interval of 0.2, so a target is picked in the first
  // update. The turn's fraction is step / correction interval, 0.25 / 0.01 = 25, and is clamped to
  // 1. The caller's fields come last and need no trailing brace.
  return projectile("movement { velocity = 0 } targeting { enabled = true ; target_selection_interval = 0.2 ; "
                    "course_correction_interval = 0.01 ; entity_tags = \"enemy\" ; " + targeting + " }");
}

TEST_F(ProjectileParts, SelectionRefusesTheConeAndCutoffEdges)
{
  struct Case {
    const char* name;
    const char* targeting;
    Vector3 at;
    bool taken;
  };
  // Both limits are exclusive. The point (3, 0, 4) is exactly 5 away, so a range of 5 refuses it
  // and 5.1 takes it.
  const Case cases[] = {
      // cos(90 degrees) in single precision is about 3.1e-7: a target exactly beside is outside the cone.
      {"beside", "lockon_angle = 90", {5, 0, 0}, false},
      {"just inside the cone", "lockon_angle = 90", {5, 0, 0.01f}, true},
      {"exactly the cutoff ahead", "cutoff_distance = 10", {3, 0, 10}, false},
      {"within the cutoff", "cutoff_distance = 10", {3, 0, 9.5f}, true},
      {"out of range", "lockon_range = 5", {3, 0, 4}, false},
      {"in range", "lockon_range = 5.1", {3, 0, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle t = target(c.at.x, c.at.y, c.at.z);
    const Handle e = spawn(homing(c.targeting));
    frame(0.25f);
    // Column 2 is the projectile's forward axis. It starts as +z, and with the projectile at the
    // origin a full turn makes it the target's normalised position.
    const Vector3 z = xform(e).column(2);
    const Vector3 aim = c.at * (1.0f / c.at.length());
    if (c.taken) {
      EXPECT_NEAR(z.x, aim.x, 1e-5f);
      EXPECT_NEAR(z.z, aim.z, 1e-5f);
    } else {
      // A refused target leaves the heading where it started.
      EXPECT_NEAR(z.z, 1.0f, 1e-6f);
    }
    Entity::destroy(e);
    Entity::destroy(t);
  }
}

TEST_F(ProjectileParts, SelectionLooksOnlyAtTheNearestThirtyTwoAndAtTaggedOnes)
{
  // 31 untagged entities and the projectile's own, all nearer than the tagged one, fill the search.
  std::vector<Handle> crowd;
  // The crowd stands at distances 0.5 to 0.05 * 30 + 0.5 = 2.0, while the tagged entity is at
  // about 5.66. With the projectile's own entity that makes 32 nearer ones. The tag filter
  // therefore runs after the search is cut to 32.
  for (int i = 0; i < 31; ++i) crowd.push_back(spawn("", at(0.0f, 0.05f * float(i) + 0.5f, 0.0f)));
  const Handle t = target(4, 0, 4);
  const Handle e = spawn(homing(""));
  frame(0.25f);
  EXPECT_NEAR(xform(e).column(2).z, 1.0f, 1e-6f);
  // With one of them gone the tagged entity is the 32nd nearest.
  Entity::destroy(crowd.back());
  // Another 0.25 s passes the selection interval again, so the search is repeated.
  frame(0.25f);
  EXPECT_NEAR(xform(e).column(2).x, std::sqrt(0.5f), 1e-5f);
  // Empty tags find nothing, whatever is around.
  const Handle blind = spawn(projectile("movement { velocity = 0 } targeting { enabled = true ; course_correction_interval = 0.01 }"));
  for (int n = 0; n < 4; ++n) frame(0.25f);
  EXPECT_NEAR(xform(blind).column(2).z, 1.0f, 1e-6f);
  (void)t;
}

TEST_F(ProjectileParts, EqualHorizontalDistancesKeepTheNearerInSpace)
{
  struct Case {
    float a_y, b_y;
    bool a_wins;
  };
  // Both targets are sqrt(18) away in the horizontal plane. Heights 1 and -2 make the squared
  // distances in space 19 and 22. Swapping the heights shows that spawn order does not decide.
  const Case cases[] = {{1.0f, -2.0f, true}, {-2.0f, 1.0f, false}};
  for (const Case& c : cases) {
    const Handle a = target(3, c.a_y, 3), b = target(-3, c.b_y, 3);
    const Handle e = spawn(homing("lockon_angle = 80"));
    frame(0.25f);
    // The sign of x tells which side won; the winner's direction has |x| = 3 / sqrt(19), about
    // 0.69, above the 0.5 asked for.
    EXPECT_GT(xform(e).column(2).x * (c.a_wins ? 1.0f : -1.0f), 0.5f);
    Entity::destroy(e);
    Entity::destroy(a);
    Entity::destroy(b);
  }
}

TEST_F(ProjectileParts, TheOwnEntityIsNoCandidateAndZeroVectorsGiveNoNaN)
{
  // With a cone wider than 90 degrees the projectile itself (distance 0) would pass every test.
  const Handle t = target(5, 0, 5);
  const Handle e = spawn(homing("lockon_angle = 120"));
  // The tag makes the projectile's own entity match the filter, so its exclusion must come from
  // elsewhere. The heading must still go to (5, 0, 5).
  Entity::add_tags(e, enemy);
  frame(0.25f);
  EXPECT_NEAR(xform(e).column(2).x, std::sqrt(0.5f), 1e-5f);
  Entity::destroy(t);
  Entity::destroy(e);
  // Another tagged entity on the projectile's very position, aimed at with no look-ahead.
  const Handle twin = target(0, 0, 0);
  const Handle f = spawn(homing("lockon_angle = 120"));
  // Each update selects the twin again, and the vector to it has length zero, so a plain
  // normalisation would divide by zero.
  for (int n = 0; n < 3; ++n) frame(0.25f);
  const Matrix4 m = xform(f);
  for (float v : m.m) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(m.column(2).z, 1.0f, 1e-6f);
  (void)twin;
}

// The turn of slerp(arc(a), arc(b), t) applied to z, from Core's quaternions.
Vector3 turned(const Vector3& a, const Vector3& b, float t)
{
  // Rotation that takes +z to v, about the axis z cross v = (-y, x, 0). v must not be zero. When v
  // lies along z the axis vanishes and the identity is returned.
  auto arc = [](const Vector3& v) {
    const Vector3 axis(-v.y, v.x, 0.0f);
    // Rounding can push the quotient slightly past 1, where acos gives NaN.
    const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, v.z / v.length())));
    return axis.length() < 1e-7f ? Quaternion() : Quaternion::from_axis_angle(axis * (1.0f / axis.length()), angle);
  };
  const Quaternion q0 = arc(a), q1 = arc(b);
  Quaternion rel = q0.conjugate() * q1; // q1 = q0 rel
  // q and -q are the same rotation; the one with non-negative w turns the shorter way.
  if (rel.w < 0) rel = Quaternion(-rel.x, -rel.y, -rel.z, -rel.w);
  const float half = std::acos(std::fmin(1.0f, rel.w));
  const float s = std::sin(half);
  // For nearly equal rotations the sine goes to zero, so a fixed axis replaces the division; the
  // angle is then about zero anyway.
  const Vector3 axis = s > 1e-7f ? Vector3(rel.x / s, rel.y / s, rel.z / s) : Vector3(0, 0, 1);
  const Quaternion q = q0 * Quaternion::from_axis_angle(axis, 2.0f * half * t);
  // Rotates +z, written as a quaternion without real part, by q on the left and its conjugate on
  // the right.
  const Quaternion r = q * Quaternion(0, 0, 1, 0) * q.conjugate();
  return Vector3(r.x, r.y, r.z);
}

TEST_F(ProjectileParts, AtSixtyHertzEachSelectionTurnsByAThirtiethOfTheCorrection)
{
  const Handle t = target(6, 2, 3);
  const Handle e = spawn(projectile("movement { velocity = 0 } targeting { enabled = true ; target_selection_interval = 0.2 ; "
                                    "course_correction_interval = 0.5 ; entity_tags = \"enemy\" }"));
  // The length of (6, 2, 3) is 7, as 36 + 4 + 9 = 49.
  const Vector3 aim = Vector3(6, 2, 3) * (1.0f / 7.0f);
  int selections = 0;
  Vector3 dir(0, 0, 1);
  for (int n = 0; n < 120; ++n) {
    frame();
    const Vector3 now = xform(e).column(2);
    // Updates between two selections leave the heading alone and are skipped, so dir stays the
    // heading before the next turn.
    if ((now - dir).length() < 1e-6f) continue;
    ++selections;
    // The fraction uses the frame's step, not the time since the last selection: (1/60) / 0.5 =
    // 1/30. It applies to what is left of the correction, so the turns get smaller.
    const Vector3 expected = turned(dir, aim, (1.0f / 60.0f) / 0.5f);
    EXPECT_NEAR(now.x, expected.x, 2e-5f) << "update " << n;
    EXPECT_NEAR(now.y, expected.y, 2e-5f) << "update " << n;
    EXPECT_NEAR(now.z, expected.z, 2e-5f) << "update " << n;
    dir = now;
  }
  // One selection every 0.2 s once the first interval has passed: 9 or 10 in two seconds.
  EXPECT_GE(selections, 9);
  EXPECT_LE(selections, 10);
  (void)t;
}

TEST(ProjectileMath, ArcAndSlerpAtTheirEdges)
{
  using namespace game::projectile_math;
  // Straight behind, the axis is undefined, and the helper settles on a half turn about y with y =
  // -1. The length of 2 shows that the input need not be normalised.
  const Quat back = arc(Vector3(0, 0, -2));
  EXPECT_EQ(back.y, -1.0f);
  // (3, 0, 4) has length 5, which gives 0.6 and 0.8.
  const Vector3 r = rotate_z_axis(arc(Vector3(3, 0, 4)));
  EXPECT_NEAR(r.x, 0.6f, 1e-6f);
  EXPECT_NEAR(r.z, 0.8f, 1e-6f);
  const Quat zero = arc(Vector3(0, 0, 0));
  for (float v : {zero.x, zero.y, zero.z, zero.w}) EXPECT_TRUE(std::isfinite(v));
  // t beyond the margin is clamped; equal ends give the end.
  const Quat a = arc(Vector3(1, 0, 0)), b = arc(Vector3(0, 1, 0));
  const Quat past = slerp(a, b, 1.5f);
  EXPECT_NEAR(past.x, b.x, 1e-6f);
  EXPECT_NEAR(past.w, b.w, 1e-6f);
  // Equal ends make the sine in the interpolation zero, the case in which a plain formula divides
  // by zero.
  const Quat same = slerp(a, a, 0.3f);
  EXPECT_NEAR(same.y, a.y, 1e-6f);
}

} // namespace projectile_part_test
