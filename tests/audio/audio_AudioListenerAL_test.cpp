/*
 * Checks the listener against the values OpenAL really holds. The engine's z axis points the
 * opposite way to OpenAL's, so vectors are negated in z when set and again when read. A round trip
 * alone would not notice if both negations were missing, which is why the tests also query OpenAL
 * directly.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cmath>

#include "audio/audio_AudioListener.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"

namespace {

class ListenerTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(start());
    l = device()->listener();
    ASSERT_NE(l, nullptr);
  }
  AudioListener* l = nullptr;
};

// Compares as many components as the caller lists, at most the six that v holds: three for a
// position or velocity, six for an orientation, front before up. The message uses i - 1 because i
// has already moved on when it is built.
void expect_al_listener(ALenum what, std::initializer_list<float> want)
{
  ALfloat v[6] = {};
  alGetListenerfv(what, v);
  size_t i = 0;
  for (float w : want) EXPECT_FLOAT_EQ(v[i++], w) << "component " << i - 1;
}

TEST_F(ListenerTest, ResetLooksAlongEngineZWhichOpenALHoldsNegated)
{
  // Turns the listener away from the default first, so that reset has something to undo.
  ASSERT_TRUE(l->set_orientation(Vector3(1, 0, 0), Vector3(0, 0, 1)));
  ASSERT_TRUE(l->reset());
  Vector3 at, up;
  ASSERT_TRUE(l->orientation(&at, &up));
  EXPECT_EQ(at.x, 0.0f);
  EXPECT_EQ(at.y, 0.0f);
  EXPECT_EQ(at.z, 1.0f);
  EXPECT_EQ(up.y, 1.0f);
  // Negating a zero z yields -0, which compares equal to 0 here.
  expect_al_listener(AL_ORIENTATION, {0, 0, -1, 0, 1, 0});
  expect_al_listener(AL_POSITION, {0, 0, 0});
  EXPECT_FLOAT_EQ(l->gain(), 1.0f);
}

TEST_F(ListenerTest, VectorsCrossWithZNegatedBothWays)
{
  ASSERT_TRUE(l->set_position(Vector3(1, 2, 3)));
  expect_al_listener(AL_POSITION, {1, 2, -3});
  Vector3 p = l->position();
  EXPECT_FLOAT_EQ(p.z, 3.0f);
  ASSERT_TRUE(l->set_velocity(Vector3(-4, 5, 6)));
  expect_al_listener(AL_VELOCITY, {-4, 5, -6});
  EXPECT_FLOAT_EQ(l->velocity().z, 6.0f);
  ASSERT_TRUE(l->set_orientation(Vector3(0, 0, -1), Vector3(0, 1, 0)));
  expect_al_listener(AL_ORIENTATION, {0, 0, 1, 0, 1, 0});
}

// Values slightly outside 0 to 1 are left as they are: 1.0005 passes through, while 1.5 becomes 1
// and -0.002 becomes 0. NaN is not caught by the clamp, so OpenAL refuses it; 40963 is
// AL_INVALID_VALUE (0xA003) in decimal.
TEST_F(ListenerTest, GainIsClampedAndARefusalLogsTheNumericCode)
{
  struct Case {
    float in, al;
  } cases[] = {{1.5f, 1.0f}, {1.0005f, 1.0005f}, {-0.002f, 0.0f}, {0.25f, 0.25f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(l->set_gain(c.in)) << c.in;
    ALfloat g = -1.0f;
    alGetListenerf(AL_GAIN, &g);
    EXPECT_FLOAT_EQ(g, c.al) << c.in;
  }
  support::CaptureLog log;
  EXPECT_FALSE(l->set_gain(std::nanf("")));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioListenerAL", "set gain failed:\n40963\n"));
  EXPECT_FALSE(l->set_position(Vector3(std::nanf(""), 0, 0)));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioListenerAL", "Failde to set pos:\n"));
}

TEST_F(ListenerTest, DumpShowsTheEngineFrame)
{
  // The dump prints velocity and orientation too, so they are brought to known values first.
  // Position z appears as 3, not as the -3 OpenAL holds.
  l->reset();
  l->set_position(Vector3(1, 2, 3));
  support::CaptureLog log;
  l->dump();
  EXPECT_EQ(log.text(), "  [AudioListener]:\n"
                        "    position           = 1.000000,2.000000,3.000000\n"
                        "    velocity           = 0.000000,0.000000,0.000000\n"
                        "    orientation front  = 0.000000,0.000000,1.000000\n"
                        "    orientation top    = 0.000000,1.000000,0.000000\n");
}

} // namespace
