#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace {

uint32_t payload_u32(const std::string& p, size_t at)
{
  uint32_t v;
  std::memcpy(&v, p.data() + at, 4);
  return v;
}

TEST(PackAudioBuffer, ShortSoundsArePaddedWithSilenceAndSaySo)
{
  struct Case {
    size_t bytes, stored;
    bool padded;
  } cases[] = {{100, 12288, true}, {12288, 12288, false}, {20000, 20000, false}};
  for (const Case& c : cases) {
    pack::AudioBufferData d;
    d.pcm.assign(c.bytes, '\x7F');
    support::CaptureLog log;
    bool padded = !c.padded;
    std::string p = pack::write_AudioBuffer(d, &padded);
    EXPECT_EQ(padded, c.padded) << c.bytes;
    EXPECT_EQ(log.contains(LogLevel::Warning, "pack", "padded with silence"), c.padded) << c.bytes;
    ASSERT_EQ(p.size(), 4 + 16 + 16 + c.stored);
    EXPECT_EQ(payload_u32(p, 0), 1u) << "PCM";
    EXPECT_EQ(payload_u32(p, 4), 44100u);
    EXPECT_EQ(payload_u32(p, 16), uint32_t(c.stored));
    EXPECT_EQ(p[36 + c.bytes - 1], '\x7F');
    if (c.padded) {
      EXPECT_EQ(p.back(), '\0');
    }
  }
}

TEST(PackTone, SineHasItsFrequencyAmplitudeAndChannels)
{
  std::string pcm = pack::sine_pcm16(441.0, 1.0, 44100, 2, 0.5);
  ASSERT_EQ(pcm.size(), 44100u * 4);
  const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
  int crossings = 0, peak = 0;
  for (size_t i = 1; i < 44100; ++i) {
    EXPECT_EQ(s[2 * i], s[2 * i + 1]);
    if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(int(s[2 * i])));
  }
  EXPECT_NEAR(crossings, 882, 2);
  EXPECT_NEAR(peak, 16384, 2);
}

} // namespace
