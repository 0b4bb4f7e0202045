// The fade-out (harmless at once, its card fading on the smooth curve, gone at the duration) and the
// pose chosen per entity handle.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <map>

#include "App/Entities/qw_MonsterClasses.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Physics20/phys_PhysWorld.h"

namespace qwbehave {

namespace {

// Takes the top byte of the card's packed colour as its alpha and scales it to 0..1, so a byte of
// 128 reads as about 0.502.
float card_opacity(Handle e)
{
  Handle card = InvalidHandle;
  game::Entity::find_part(&card, e, FixedName("card"));
  return float(billboard_color(card) >> 24) / 255.0f;
}

// Casts along z at x = 0 and height 5, reaching 10 either side of the given z. The tests put their
// entities on that line at z = 100 and z = 50, far enough apart that neither ray can reach the
// other's place.
bool ray_meets_something(float z)
{
  phys::RayHit hit;
  return PhysWorld::instance().ray_test(Vector3(0, 5, z - 10), Vector3(0, 5, z + 10), -1, hit);
}

// Gives an empty string when the class lookup yields no motion part. The name is copied, so it can
// be kept after the entity changes.
std::string motion_name(Handle e)
{
  const game::KeyframedMotionPart* m =
      game::EntityPart::KeyframedMotion::get_class()->get(part_of_class(e, "KeyframedMotion"));
  return m ? m->_motion_name.c_str() : "";
}

} // namespace

class FadeAndPose : public MonsterCourse {};

TEST_F(FadeAndPose, ASpentEntityCannotBeHitFadesSmoothlyAndGoesAtItsDuration)
{
  // The same collider without the fade is met by the ray.
  ASSERT_TRUE(prototype("Solid", R"(part { type = "Collider" ; id = "hit" ; collision { group = "obstacle" ;
      mask = "*" ; shape { type = "Box" ; extent { x = 2 ; y = 2 ; z = 2 } } } })"));
  const Handle solid = spawn("Solid", Vector3(0, 5, 100));
  still_frame(0.0f);
  EXPECT_TRUE(ray_meets_something(100));
  game::Entity::destroy(solid);

  const Handle e = spawn("Spent", Vector3(0, 5, 50));
  ASSERT_NE(e, InvalidHandle);
  EXPECT_FLOAT_EQ(behaviour_of<qw::FadeOut>(e)->duration, 0.5f);
  // Capturing starts after the spawn, so the zero count below covers the frame and the checks on
  // the missing collider, not messages from spawning.
  support::CaptureLog log;
  still_frame(0.01f);
  EXPECT_EQ(part_of_class(e, "Collider"), InvalidHandle);
  EXPECT_NE(part_of_class(e, "Billboard"), InvalidHandle);
  EXPECT_FALSE(ray_meets_something(50));
  EXPECT_EQ(log.count(LogLevel::Warning) + log.count(LogLevel::Error), 0u);

  struct Step {
    float dt, opacity, tolerance;
  };
  // Times reached are 0.01, 0.25, 0.49 and 0.495 s. The tolerances tell the smooth curve from a
  // straight line: at 0.49 s of 0.5 the curve leaves about 0.001, a linear fade 0.02.
  for (const Step& s : {Step{0.0f, 1.0f, 0.01f}, Step{0.24f, 0.5f, 0.01f}, Step{0.24f, 0.0f, 0.005f},
                        Step{0.005f, 0.0f, 0.005f}}) {
    // The first entry runs no frame, as the 0.01 s one above has already been played.
    if (s.dt > 0.0f) still_frame(s.dt);
    SCOPED_TRACE(behaviour_of<qw::FadeOut>(e)->time);
    ASSERT_TRUE(game::Entity::is_valid(e));
    EXPECT_NEAR(card_opacity(e), s.opacity, s.tolerance);
  }
  // 0.495 s: still there; the first update at or past 0.5 s ends it.
  still_frame(0.01f);
  EXPECT_FALSE(game::Entity::is_valid(e));
}

TEST_F(FadeAndPose, AFadeWithoutCardsJustGoesAfterItsOwnDuration)
{
  const Handle e = marker("qw.FadeOut", "fadeout_duration = 0.2");
  still_frame(0.1f);
  EXPECT_TRUE(game::Entity::is_valid(e));
  // The two steps add up to exactly the duration, so reaching it is enough to end the entity.
  still_frame(0.1f);
  EXPECT_FALSE(game::Entity::is_valid(e));
}

TEST_F(FadeAndPose, EqualHandlesTakeEqualPosesAndOthersSpreadOverTheNamedOnes)
{
  std::map<std::string, int> seen;
  std::map<Handle, std::string> by_handle;
  for (int i = 0; i < 64; ++i) {
    const Handle e = spawn("Statue", Vector3(float(i), 0, 200));
    // Read with no frame in between, so the pose has to be set by the time the spawn returns.
    const std::string pose = motion_name(e);
    ++seen[pose];
    by_handle[e] = pose;
  }
  // An empty name, meaning no motion part, fails here too.
  for (const auto& [pose, n] : seen) EXPECT_TRUE(pose == "pose'a" || pose == "pose'b" || pose == "pose'c" || pose == "pose'd") << pose;
  EXPECT_EQ(seen.size(), 4u) << "64 handles reach every candidate, gaps in the numbering skipped";

  // Equal handles: a generator seeded with the handle picks the same index each time.
  for (const auto& [h, pose] : by_handle) {
    Random r;
    r.seed(h);
    // The order matters: the drawn index has to name the same candidate here as in the entity's
    // own list.
    const char* names[4] = {"pose'a", "pose'b", "pose'c", "pose'd"};
    EXPECT_EQ(pose, names[r.rand(4)]);
  }
}

TEST_F(FadeAndPose, APoseEntityWithoutCandidatesKeepsItsPrototypesMotion)
{
  ASSERT_TRUE(prototype("Plain", R"(part { type = "SkeletalMesh" ; id = "body" ; rc_name = "golem" }
      part { type = "KeyframedMotion" ; id = "motion" ; target = "body" ; default_motion = "golem'walk" }
      part { type = "Behaviour" ; id = "brain" ; class_id = "qw.RandomSkeletalPose" })"));
  const Handle e = spawn("Plain", Vector3(0, 0, 200));
  still_frame();
  EXPECT_EQ(motion_name(e), "golem'walk");
  // Without a motion part nothing happens at all.
  const Handle bare = marker("qw.RandomSkeletalPose", "pose_0 = \"pose'a\"");
  still_frame();
  EXPECT_TRUE(game::Entity::is_valid(bare));
}

} // namespace qwbehave
