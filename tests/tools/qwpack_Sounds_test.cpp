// The game's sounds as the synth makes them from the content's recipes: each with the channels its
// player wants, audible, not clipped, one-shots ending in silence and loops joining without a step; then
// the package as the audio system loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/io_ArchiveFS.h"
#include "Core/io_Stream.h"
#include "audio/audio_AudioBufferSet.h"
#include "audio/audio_AudioScene.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_OggStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"
#include "tools/pack/pack_Tone.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tests/tools/qwpack_BuiltContent.h"

namespace qwpack_sounds_test {

[[maybe_unused]] const int sounds_null_driver = setenv("ALSOFT_DRIVERS", "null", 1);

enum SoundUse { Flat, Placed }; // played as a 2-D sound (stereo) or by a 3-D sound part (mono)

struct GameSound {
  const char* name;
  SoundUse use;
  bool loop;
};

// What the interface, the mission, the voices and the entities' sound parts play.
const GameSound game_sounds[] = {
    {"ui--sel-change", Flat, false}, {"ui--activate", Flat, false}, {"ui--activate-back", Flat, false},
    {"ui--activate-select", Flat, false}, {"ui--success", Flat, false}, {"ui--fail", Flat, false},
    {"score-inc", Flat, false}, {"key-pickup", Flat, false}, {"key-unlock", Flat, false},
    {"key-unlock-portal", Flat, false}, {"fuel-warning", Flat, false}, {"fuel-warning-loop", Flat, true},
    {"limit-warning", Flat, false}, {"fuel--depleted", Flat, false},
    {"score-2x", Placed, false}, {"score-3x", Placed, false}, {"score-4x", Placed, false},
    {"score-5x", Placed, false}, {"score-6x", Placed, false}, {"score-7x", Placed, false},
    {"score-8x", Placed, false}, {"score-9x", Placed, false}, {"score-10x", Placed, false},
    {"damn", Placed, false}, {"yahoo", Placed, false}, {"hit", Placed, false}, {"wrong-one", Placed, false},
    {"engine-main", Placed, true}, {"engine-down", Placed, true}, {"engine-turn", Placed, true},
    {"proximity", Placed, true}, {"golem-grind", Placed, true},
    {"hit-wall", Placed, false}, {"hit-rock", Placed, false}, {"hit-asteroid", Placed, false},
    {"hit-spire", Placed, false}, {"hit-bullet", Placed, false}, {"impact-ground", Placed, false},
    {"explosion", Placed, false}, {"golem-step", Placed, false}, {"golem-whoosh", Placed, false},
    {"fall", Placed, false}};

pack::ToneDesc content_tone(const char* name)
{
  pack::ToneDesc d;
  std::string error;
  const std::string path = std::string(TARNIS_CONTENT_DIR) + "/packages/QW-Audio/" + name + ".tone";
  EXPECT_TRUE(pack::parse_ToneDescription(support::read_file(path), &d, &error)) << path << ":" << error;
  return d;
}

} // namespace qwpack_sounds_test

using qwpack_sounds_test::content_tone;
using qwpack_sounds_test::game_sounds;
using qwpack_sounds_test::GameSound;

TEST(GameSounds, EachHasItsChannelsIsHeardIsNotClippedAndEndsOrLoopsCleanly)
{
  for (const GameSound& g : game_sounds) {
    SCOPED_TRACE(g.name);
    const pack::ToneDesc d = content_tone(g.name);
    EXPECT_EQ(d.channels, g.use == qwpack_sounds_test::Flat ? 2u : 1u);
    EXPECT_EQ(d.loop, g.loop);
    const std::string pcm = pack::tone_pcm16(d);
    const size_t ch = d.channels, frames = pcm.size() / 2 / ch;
    ASSERT_GT(frames, size_t(d.rate / 50));
    auto at = [&](size_t frame, size_t c) {
      const size_t i = 2 * (frame * ch + c);
      return double(int16_t(uint16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8))) / 32768.0;
    };
    for (size_t c = 0; c < ch; ++c) {
      double sum = 0, peak = 0, step_sum = 0;
      for (size_t f = 0; f < frames; ++f) {
        const double x = at(f, c);
        sum += x * x;
        peak = std::max(peak, std::fabs(x));
        if (f) step_sum += std::fabs(x - at(f - 1, c));
      }
      const double rms = std::sqrt(sum / double(frames)), mean_step = step_sum / double(frames - 1);
      EXPECT_GT(rms, 0.02) << "channel " << c << " is nearly silent";
      EXPECT_LT(peak, 0.98) << "channel " << c << " reaches full scale";
      if (g.loop) {
        // The step from the last sample round to the first is no larger than the sound's own steps.
        EXPECT_LE(std::fabs(at(0, c) - at(frames - 1, c)), std::max(0.02, 4 * mean_step)) << "channel " << c;
      } else {
        EXPECT_LT(std::fabs(at(frames - 1, c)), 0.01) << "channel " << c << " ends with a click";
      }
    }
  }
}

TEST(GameSounds, SynthLinesAreCheckedWithTheirLine)
{
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {{"voice hum 0 1 440\n", "1: error: unknown wave \"hum\""},
               {"voice sine 0 1\n", "1: error: \"voice <wave>"},
               {"envelope 0 0 1 0\n", "1: error: \"envelope\" before any voice"},
               {"voice sine 0 1 440\nenvelope 0 0 2 0\n", "2: error: envelope values out of range"},
               {"voice sine 0 1 440\nlowpass 0\n", "2: error: cut-off outside"},
               {"voice sine 0 1 440\npan 3\n", "2: error: pan outside"},
               {"voice sine 0 0 440\n", "1: error: a voice starts at 0 or later and lasts"},
               {"voice saw 0 1 440 x\n", "needs numbers, not \"x\""},
               {"voice noise 0 1 440\ntremolo 2 1.5\n", "tremolo depth outside"},
               {"seconds 1\n", "no frequency"}};
  for (const Case& c : cases) {
    pack::ToneDesc d;
    std::string error;
    EXPECT_FALSE(pack::parse_ToneDescription(c.text, &d, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
  // The same recipe makes the same samples; a glide really changes the pitch (more zero crossings late).
  pack::ToneDesc d;
  std::string error;
  ASSERT_TRUE(pack::parse_ToneDescription("seconds 1\nchannels 1\namplitude 0.5\nvoice sine 0 1 100 1600\n"
                                          "envelope 0 0 1 0.001\n", &d, &error)) << error;
  EXPECT_EQ(pack::tone_pcm16(d), pack::tone_pcm16(d));
  const std::vector<float> s = pack::tone_samples(d);
  auto crossings = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
  };
  EXPECT_GT(crossings(s.size() * 3 / 4, s.size()), 4 * crossings(0, s.size() / 4));
  float peak = 0;
  for (float x : s) peak = std::max(peak, std::fabs(x));
  EXPECT_NEAR(peak, 0.5f, 1e-3f);
}

// The built package loads into the audio system with every sound under its name.
TEST(GameSounds, ThePackageLoadsEverySound)
{
  support::TempDir t;
  qwpack::BuildOptions o;
  o.content_dir = TARNIS_CONTENT_DIR;
  o.out_dir = t / "out";
  qwpack::BuildReport r;
  // That package alone: the rest of the content is not needed here.
  ASSERT_TRUE(qwpack::build_package(o, std::string(TARNIS_CONTENT_DIR) + "/packages/QW-Audio.tc", &r))
      << (r.errors.empty() ? "" : r.errors[0]);
  ResourceCache& cache = ResourceCache::instance();
  cache.initialize();
  ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
  AudioBufferSet::register_class();
  AudioScenePool scenes;
  cache.register_class(&scenes);
  cache.add_search_dir((t / "out").c_str());
  EXPECT_TRUE(cache.load_package("QW-Audio"));
  for (const GameSound& g : game_sounds) EXPECT_NE(AudioSystem::find_buffer(g.name), 0u) << g.name;
  cache.unload_all();
  cache.unregister_class(&scenes);
  AudioBufferSet::unregister_class();
  AudioSystem::instance().uninitialize();
  cache.uninitialize();
}

// The music the worlds name, from the archive through the music stream's decoder: stereo at 44.1 kHz,
// 8 to 16 s, heard in both channels, its end running into its start without a step.
TEST(GameSounds, MusicDecodesAsStereoLoopsOfEightToSixteenSeconds)
{
  support::TempDir t;
  const std::string out = qwpack_test::built_checkout_content(t / "out");
  ASSERT_FALSE(::testing::Test::HasFailure());
  ArchiveFS archive;
  archive.bind((out + "/Quillwind.tarc").c_str(), nullptr, 262144); // as the start-up file binds it
  for (const char* file : {"music/original-menu.ogg", "music/original-level.ogg", "music/drift-menu.ogg",
                           "music/drift-level.ogg"}) {
    SCOPED_TRACE(file);
    io::InStream* in = archive.open_read(file);
    ASSERT_NE(in, nullptr);
    OggStream ogg;
    // One frame a chunk, so the count of full chunks is the count of frames.
    ASSERT_TRUE(ogg.open(in, 4)) << "not a stereo file";
    EXPECT_EQ(ogg.sample_rate(), 44100u);
    std::vector<int16_t> pcm;
    while (ogg.decode_chunk()) {
      const auto* s = reinterpret_cast<const int16_t*>(ogg.data());
      pcm.insert(pcm.end(), s, s + 2);
    }
    ogg.close();
    archive.close(in);
    const size_t frames = pcm.size() / 2;
    EXPECT_GE(frames, size_t(8 * 44100));
    EXPECT_LE(frames, size_t(16 * 44100));
    ASSERT_GT(frames, 1000u);
    for (size_t c = 0; c < 2; ++c) {
      double sum = 0, step_sum = 0;
      for (size_t f = 0; f < frames; ++f) {
        const double x = pcm[2 * f + c] / 32768.0;
        sum += x * x;
        if (f) step_sum += std::fabs(x - pcm[2 * (f - 1) + c] / 32768.0);
      }
      EXPECT_GT(std::sqrt(sum / double(frames)), 0.02) << "channel " << c;
      const double join = std::fabs(pcm[c] / 32768.0 - pcm[2 * (frames - 1) + c] / 32768.0);
      EXPECT_LE(join, std::max(0.02, 4 * step_sum / double(frames - 1))) << "channel " << c;
    }
  }
}
