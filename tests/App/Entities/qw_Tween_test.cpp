// Timed values: tweens that reach their target on the right call, envelopes that report their hold
// once and then stand still, and direction blends that turn along the rotation between the two arcs
// from the forward axis.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "App/Entities/qw_Tween.h"

namespace {

using qw::DirectionBlend;
using qw::FadeEnvelope;
using qw::FloatTween;

static_assert(std::is_trivially_copyable_v<FloatTween>);
static_assert(std::is_trivially_copyable_v<FadeEnvelope>);
static_assert(std::is_trivially_copyable_v<DirectionBlend>);

struct TweenStep {
  float value;
  bool reached;
};

struct TweenCase {
  const char* name;
  int32_t kind;
  float dt;
  std::vector<TweenStep> steps;
};

TEST(FloatTween, ReachesTheTargetOnExactlyOneCallForEachKind)
{
  const TweenCase cases[] = {
      {"linear", FloatTween::Linear, 0.05f, {{0.5f, false}, {1.0f, true}, {1.0f, false}}},
      {"smooth", FloatTween::Smooth, 0.025f, {{0.15625f, false}, {0.5f, false}, {0.84375f, false}, {1.0f, true}, {1.0f, false}}},
      // Unknown kinds hold the start value and jump at the end.
      {"other", 7, 0.05f, {{0.0f, false}, {1.0f, true}, {1.0f, false}}},
  };
  for (const TweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    FloatTween t;
    t.kind = c.kind;
    t.set_target(1.0f, 0.1f);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      bool reached = t.advance(c.dt);
      EXPECT_NEAR(t.value, c.steps[i].value, 1e-5f);
      EXPECT_EQ(reached, c.steps[i].reached);
    }
    EXPECT_TRUE(t.is_done());
  }
}

TEST(FloatTween, RetargetingEveryFrameClosesTheGapByDtOverDuration)
{
  FloatTween t;
  t.value = 2.0f;
  double expected = 2.0;
  for (int frame = 0; frame < 50; ++frame) {
    t.set_target(12.0f, 0.1f);
    t.advance(0.01f);
    expected += (12.0 - expected) * 0.1;
    ASSERT_NEAR(t.value, expected, 1e-4) << "frame " << frame;
  }
  EXPECT_LT(t.value, 12.0f);
}

TEST(FloatTween, TinyDurationsKeepThePreviousOne)
{
  const struct {
    float given;
    float kept;
  } cases[] = {{0.0f, 0.5f}, {1e-6f, 0.5f}, {-1.0f, 0.5f}, {2e-6f, 2e-6f}, {0.25f, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    FloatTween t;
    t.set_target(1.0f, 0.5f);
    t.advance(0.2f);
    float before = t.value;
    t.set_target(-3.0f, c.given);
    EXPECT_EQ(t.duration, c.kept);
    EXPECT_EQ(t.from, before);
    EXPECT_EQ(t.to, -3.0f);
    EXPECT_EQ(t.elapsed, 0.0f);
  }
}

TEST(FadeEnvelope, RisesHoldsFallsAndThenStandsStill)
{
  FadeEnvelope e{0.1f, 1.0f, 0.1f, 0.0f, 0.0f, 0.0f};
  std::vector<float> weights;
  int entered = 0;
  int entered_at = -1;
  for (int i = 0; i < 30; ++i) {
    if (e.advance(0.05f)) {
      ++entered;
      entered_at = i;
    }
    weights.push_back(e.weight);
  }
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(entered_at, 1);
  EXPECT_NEAR(weights[0], 0.5f, 1e-5f);
  for (int i = 1; i < 22; ++i)
    EXPECT_EQ(weights[i], 1.0f) << i;
  // The fade-out: 1.15 s reads half, 1.2 s reaches 0 (summed steps land a hair short of it, which the
  // done test's slack absorbs) and the envelope is done.
  EXPECT_NEAR(weights[22], 0.5f, 1e-3f);
  EXPECT_NEAR(weights[23], 0.0f, 1e-5f);
  EXPECT_TRUE(e.is_done());
  float frozen = e.elapsed;
  EXPECT_FALSE(e.advance(0.05f));
  EXPECT_EQ(e.elapsed, frozen);
  EXPECT_EQ(e.weight, weights[23]);
}

TEST(FadeEnvelope, TailKeepsItRunningAtZeroAndInstantFadesEnterTheHoldAtOnce)
{
  FadeEnvelope tail{0.1f, 0.2f, 0.1f, 0.5f, 0.0f, 0.0f};
  tail.advance(0.45f);
  EXPECT_EQ(tail.weight, 0.0f);
  EXPECT_FALSE(tail.is_done());
  tail.advance(0.5f);
  EXPECT_TRUE(tail.is_done());

  // The shape the rock thrower uses: a near-instant rise means the very first step enters the hold.
  FadeEnvelope quick{0.001f, 0.5f, 0.001f, 0.3f, 0.0f, 0.0f};
  EXPECT_TRUE(quick.advance(0.016f));
  EXPECT_EQ(quick.weight, 1.0f);
  EXPECT_FALSE(quick.advance(0.016f));
}

void expect_vec(const Vector3& v, const Vector3& want, float tol)
{
  EXPECT_NEAR(v.x, want.x, tol);
  EXPECT_NEAR(v.y, want.y, tol);
  EXPECT_NEAR(v.z, want.z, tol);
}

TEST(DirectionBlend, TurnsThroughTheArcMidpointsAndEndsExactlyOnTheTarget)
{
  const float h = std::sqrt(0.5f);
  const struct {
    const char* name;
    Vector3 from, to, halfway;
  } cases[] = {
      {"quarter turn", {0, 0, 1}, {1, 0, 0}, {h, 0, h}},
      // Backwards: the target's arc is the fixed half turn about -y, so the way leads through -x.
      {"reverse", {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}},
      // Between two arcs from the forward axis, not along the great circle from x to y.
      {"x to y", {1, 0, 0}, {0, 1, 0}, {2.0f / 3.0f, 2.0f / 3.0f, 1.0f / 3.0f}},
      {"same", {0, h, h}, {0, h, h}, {0, h, h}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectionBlend b;
    b.current = c.from;
    b.set_target(c.to.x, c.to.y, c.to.z, 1.0f);
    EXPECT_EQ(b.from, c.from);
    for (int i = 0; i < 5; ++i) {
      b.advance(0.1f);
      EXPECT_NEAR(b.current.length(), 1.0f, 1e-5f) << i;
    }
    expect_vec(b.current, c.halfway, 1e-4f);
    for (int i = 0; i < 4; ++i)
      b.advance(0.1f);
    b.advance(0.1000001f);
    EXPECT_EQ(b.current, c.to);
    b.advance(0.5f);
    EXPECT_EQ(b.current, c.to);
  }
}

TEST(DirectionBlend, RetargetingMidwayStartsFromWhereItIs)
{
  DirectionBlend b;
  b.set_target(1, 0, 0, 1.0f);
  b.advance(0.5f);
  Vector3 mid = b.current;
  b.set_target(0, 1, 0, 0.0f);
  EXPECT_EQ(b.duration, 1.0f);
  EXPECT_EQ(b.from, mid);
  b.advance(0.0f);
  expect_vec(b.current, mid, 1e-5f);
}

} // namespace
