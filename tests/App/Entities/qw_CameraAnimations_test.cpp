// The camera animations the mission plays, as the content ships them: each loads under its name, moves
// only the flight camera's five channels, starts from rest, and the shakes come back to rest while the
// falls hold their last pose.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "animation/ani_AnimationModule.h"
#include "animation/ani_GenericAnimation.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

// Checks the shipped camera animations by copying them into a temporary directory, caching them
// from there and playing each one through a player bound to five value slots. The fixture keeps
// the animation module initialized around the test, inside the lifetime of the temporary
// directory. Each animation is stepped at 60 frames a second to find its peak, then pushed past
// its end to read the pose it settles in.
class CameraAnimations : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    InTempDirTest::SetUp();
    ASSERT_TRUE(module.initialize(nullptr));
  }
  void TearDown() override
  {
    module.uninitialize();
    InTempDirTest::TearDown();
  }
  ani2::AnimationModule module;
};

TEST_F(CameraAnimations, EachMovesTheCameraChannelsFromRestAndShakesComeBack)
{
  const struct {
    const char* name;
    bool returns; // a shake ends where it began; a fall holds its end
  } cases[] = {{"player-hitfall.1", false}, {"player-outfall.1", false}, {"player-hit.enemy-bullet", true},
               {"golem-step", true}, {"rock-hit", true}};
  for (const auto& c : cases) {
    std::ifstream f(std::string(QW_CONTENT_DIR) + "/data/config/camera/" + c.name + ".tcs");
    std::stringstream s;
    s << f.rdbuf();
    // A file that cannot be opened also leaves the stream empty, so a missing animation stops the
    // test here.
    ASSERT_FALSE(s.str().empty()) << c.name;
    tmp.write(std::string("config/camera/") + c.name + ".tcs", s.str());
  }
  // Must be open before the caching, or warnings from loading would go unseen.
  support::CaptureLog log;
  ani2::GenericAnimation::cache_all("config/camera/*.tcs");
  EXPECT_EQ(log.count(LogLevel::Error) + log.count(LogLevel::Warning), 0u) << log.text();

  const std::set<std::string> camera_channels = {"x_offset", "y_offset", "z_offset", "banking", "pitch"};
  // The slot numbers 0 to 4 are the indices at which the loops below read p.values.
  const ani2::ParamBinding bindings[] = {{"x_offset", 0, 1, {0, 0, 0, 0}}, {"y_offset", 1, 1, {0, 0, 0, 0}},
                                         {"z_offset", 2, 1, {0, 0, 0, 0}}, {"banking", 3, 1, {0, 0, 0, 0}},
                                         {"pitch", 4, 1, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ani2::GenericAnimation* a = ani2::GenericAnimation::find_hash(calc_hash(c.name));
    ASSERT_NE(a, nullptr) << "not entered under its name";
    for (uint32_t i = 0; i < a->channel_count(); ++i) EXPECT_TRUE(camera_channels.count(a->channel_name(i))) << a->channel_name(i);
    ani2::GenericAnimationPlayer p;
    ASSERT_TRUE(p.set_data(c.name));
    ASSERT_TRUE(p.bind(5, bindings));
    EXPECT_GT(p.duration(), 0.1f);
    EXPECT_LE(p.duration(), 2.5f);
    p.rewind();
    float peak = 0;
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(p.values[k], 0.0f) << "starts moved in slot " << k;
    for (float t = 0; t < p.duration(); t += 1.0f / 60.0f) {
      p.update(1.0f / 60.0f);
      for (uint32_t k = 0; k < 5; ++k) peak = std::max(peak, std::abs(p.values[k]));
    }
    // The summed steps may stop a fraction short of the end; a further second makes sure the final
    // pose is what gets read.
    p.update(1.0f);
    EXPECT_GT(peak, 0.1f) << "moves nothing";
    float end = 0;
    for (uint32_t k = 0; k < 5; ++k) end = std::max(end, std::abs(p.values[k]));
    if (c.returns) {
      // Exact zero, not a tolerance: a shake must leave no offset behind in any of the five slots.
      EXPECT_EQ(end, 0.0f);
    } else {
      // The largest slot decides, so a fall passes when a single channel holds more than 0.5.
      EXPECT_GT(end, 0.5f);
    }
  }
}

} // namespace
