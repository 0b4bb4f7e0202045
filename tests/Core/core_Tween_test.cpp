/*
 * Runs a Tween through its motions in steps of milliseconds and compares the value and the running
 * state after each step. set() only stores the motion; rewind() begins it, and time then comes
 * from update(), called directly or through Updatable::update_all. The later tests cover fractions
 * of a millisecond, equal ends and the names of the motion types.
 */
#include "Core/core_Tween.h"

#include <gtest/gtest.h>

#include "Core/da_Enum.h"
#include "Core/core_Hash.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using support::CaptureLog;

struct Step {
  // Milliseconds since the previous step, so the steps of a case add up. In the first loop-back
  // case 500 + 700 = 1200 is 200 into the way back, giving 8, and 900 more makes 2100, which is
  // 100 into the next way up, giving 1.
  float dt;
  float value;
  bool running;
};

struct TweenCase {
  const char* what;
  float begin, end;
  uint32_t type, duration;
  std::vector<Step> steps;
};

TEST(Tween, Motions)
{
  const TweenCase cases[] = {
      {"once up", 0, 9, AnimationOnce, 1000, {{500, 4.5f, true}, {600, 9, false}}},
      {"once down", 10, 0, AnimationOnce, 1000, {{250, 7.5f, true}, {250, 5, true}, {600, 0, false}}},
      {"once clamps the value at the end", 0, 10, AnimationOnce, 1000, {{999, 9.99f, true}, {0.9f, 9.999f, true}, {5, 10, false}}},
      {"loop up keeps the overshoot", 0, 10, AnimationLoop, 1000, {{1200, 2, true}, {800, 10, true}, {100, 1, true}}},
      {"loop down", 10, 0, AnimationLoop, 1000, {{1200, 8, true}}},
      {"loop over many spans", 0, 10, AnimationLoop, 1000, {{5250, 2.5f, true}}},
      {"loop back turns at the ends", 0, 10, AnimationLoopBack, 1000, {{500, 5, true}, {700, 8, true}, {900, 1, true}}},
      {"loop back over many spans", 0, 10, AnimationLoopBack, 1000, {{4300, 3, true}, {2600, 9, true}}},
      {"none stops at begin", 4, 8, AnimationNone, 1000, {{100, 4, false}}},
      {"loop with delay stands still", 4, 8, AnimationLoopWithDelay, 1000, {{100, 4, true}}},
      {"once with no duration jumps", 1, 2, AnimationOnce, 0, {{1, 2, false}}},
  };
  for (const TweenCase& c : cases) {
    Tween t;
    t.set(c.begin, c.end, c.type, c.duration, 0);
    EXPECT_FALSE(t.running()) << c.what;
    t.rewind();
    for (const Step& s : c.steps) {
      t.update(s.dt);
      EXPECT_NEAR(t.value(), s.value, 1e-3) << c.what << " after " << s.dt;
      EXPECT_EQ(t.running(), s.running) << c.what << " after " << s.dt;
    }
  }
}

TEST(Tween, FractionsOfAMillisecondMoveTheValueButNotTheClock)
{
  Tween t;
  t.set(0, 1, AnimationOnce, 1, 0);
  t.rewind();
  // Each 0.4 counts as 0 whole milliseconds, so the tween does not finish, although the 4 ms in
  // total outlast its duration of 1.
  for (int i = 0; i < 10; ++i) t.update(0.4f);
  EXPECT_TRUE(t.running()); // elapsed stays 0
  EXPECT_NEAR(t.value(), 1.0f, 1e-6); // clamped at the end
}

TEST(Tween, EqualEndsBecomeNone)
{
  CaptureLog log;
  Tween t;
  t.set(3, 3, AnimationLoop, 100, 0);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Animation", "begin == end, no animation\n"));
  EXPECT_EQ(t.type(), uint32_t(AnimationNone));
  t.rewind();
  EXPECT_FALSE(t.running()); // "None" is not started
  // Even after an explicit start, one update leaves the value at begin and the tween not running.
  t.start();
  t.update(50);
  EXPECT_FLOAT_EQ(t.value(), 3);
  EXPECT_FALSE(t.running());
}

TEST(Tween, RunsThroughTheCoreListAndHasItsEnum)
{
  Tween t;
  t.set(0, 10, AnimationLoop, 1000, 0);
  t.rewind();
  // Nothing here adds the tween to the list; being alive is enough for update_all to reach it.
  Updatable::update_all(100);
  EXPECT_NEAR(t.value(), 1.0f, 1e-5);
  t.stop();
  Updatable::update_all(100);
  EXPECT_NEAR(t.value(), 1.0f, 1e-5);

  Tween::register_enum();
  Tween::register_enum(); // twice is harmless
  da::EnumValue v(calc_hash("AnimationType"));
  // Lower case is accepted here, while name() returns a mixed-case spelling.
  v.set("loopback");
  EXPECT_EQ(v.value(), int32_t(AnimationLoopBack));
  v.set_value(AnimationLoopWithDelay);
  EXPECT_STREQ(v.name(), "LoopWithDelay");
}

} // namespace
