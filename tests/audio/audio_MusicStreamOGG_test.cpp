#include <gtest/gtest.h>

#include <AL/al.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "Core/io_MemStream.h"
#include "Core/mt_CriticalSection.h"
#include "Platform/os/os_Time.h"
#include "audio/audio_AudioBuffer.h"
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_MusicStreamOGG.h"
#include "audio/audio_MusicWorker.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_OggVorbis.h"
#include "tools/pack/pack_Tone.h"

namespace {

std::string ogg_tone(double seconds, uint32_t rate = 44100, uint16_t channels = 2, double frequency = 330.0)
{
  return pack::write_ogg_vorbis(pack::sine_pcm16(frequency, seconds, rate, channels, 0.5), rate, channels);
}

// Holds the worker at one stage of its pass while the test looks.
struct PassGate {
  std::atomic<int> stage{-1};
  std::atomic<bool> held{false};
  std::binary_semaphore release{0};
};
PassGate gate;

void gate_hook(int stage)
{
  if (stage != gate.stage.load()) return;
  gate.stage.store(-1);
  gate.held.store(true);
  gate.release.acquire();
  gate.held.store(false);
}

// Music streams on the null driver: the worker runs on the engine's pool and OpenAL consumes the queued
// buffers in real time.
class MusicStreamTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override { ASSERT_TRUE(start("AudioSystem { music_volume = 0.4 }")); }
  void TearDown() override
  {
    music_worker::set_pass_hook(nullptr);
    for (MusicStream* s : streams) device()->destroy_music_stream(s, nullptr);
    streams.clear();
    settle();
    AudioSystemTest::TearDown();
  }

  MusicStreamOGG* make_stream()
  {
    auto* s = static_cast<MusicStreamOGG*>(device()->create_music_stream());
    EXPECT_NE(s, nullptr);
    if (s) streams.push_back(s);
    return s;
  }
  // The bytes are kept with the stream over them: the worker reads them until the stream is destroyed.
  io::InStream* file_of(const std::string& bytes)
  {
    file_bytes.push_back(std::make_unique<std::string>(bytes));
    files.push_back(std::make_unique<InMemStream>(file_bytes.back()->data(), uint32_t(bytes.size())));
    return files.back().get();
  }
  // Two whole passes of the worker: whatever was posted before has been carried out.
  static void settle()
  {
    uint32_t from = music_worker::pass_count();
    double until = os::clock().seconds() + 2.0;
    while (music_worker::pass_count() < from + 3 && !music_worker::quiet() && os::clock().seconds() < until)
      os::sleep_ms(1);
  }
  template <class F>
  static bool wait_for(F done, double seconds)
  {
    double until = os::clock().seconds() + seconds;
    while (!done()) {
      if (os::clock().seconds() > until) return false;
      os::sleep_ms(2);
    }
    return true;
  }
  static ALuint al_of(const MusicStreamOGG* s) { return static_cast<AudioSourceAL*>(s->source())->al_source(); }
  static ALint al_int(ALuint source, ALenum what)
  {
    ALint v = 0;
    alGetSourcei(source, what, &v);
    return v;
  }
  // Holds the registry lock for a while, so the worker is certain to be waiting for it in its merge.
  struct RegistryStall {
    RegistryStall()
    {
      music_worker::registry_lock().lock();
      os::sleep_ms(30);
    }
    ~RegistryStall() { release(); }
    void release()
    {
      if (held) music_worker::registry_lock().unlock();
      held = false;
    }
    bool held = true;
  };
  // The worker stops at that stage of its next pass until let go.
  static void arm_gate(int stage)
  {
    music_worker::set_pass_hook(&gate_hook);
    gate.stage.store(stage);
  }
  static bool hold_worker(int stage)
  {
    arm_gate(stage);
    // With no stream the worker sleeps; its next pass comes with a post.
    if (music_worker::quiet()) music_worker::wake();
    return wait_for([] { return gate.held.load(); }, 2.0);
  }
  static void let_worker_go()
  {
    gate.release.release();
    wait_for([] { return !gate.held.load(); }, 2.0);
  }

  std::vector<MusicStream*> streams;
  std::vector<std::unique_ptr<std::string>> file_bytes;
  std::vector<std::unique_ptr<InMemStream>> files;
};

TEST_F(MusicStreamTest, PlaysARefillEveryChunkAndLoopsWithoutAGap)
{
  std::string bytes = ogg_tone(1.5);
  MusicStreamOGG* s = make_stream();
  s->set_volume(1.0f);
  s->open(file_of(bytes));
  s->play();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  EXPECT_TRUE(s->is_open());
  EXPECT_EQ(s->state(), MusicStreamOGG::Streaming);
  ALuint src = al_of(s);

  // Over 3.5 s the 1.5 s file wraps twice. The play offset counts from the head of the queue, so it
  // falls by a chunk each time the worker takes a played buffer off: about every 0.37 s.
  std::vector<double> changes;
  ALint last = al_int(src, AL_SAMPLE_OFFSET);
  double begin = os::clock().seconds();
  bool always_playing = true;
  while (os::clock().seconds() - begin < 3.5) {
    ALint now = al_int(src, AL_SAMPLE_OFFSET);
    if (now + 8192 < last) changes.push_back(os::clock().seconds());
    last = now;
    if (al_int(src, AL_SOURCE_STATE) != AL_PLAYING) always_playing = false;
    os::sleep_ms(3);
  }
  EXPECT_TRUE(always_playing) << "no underrun at the loop";
  ASSERT_GE(changes.size(), 7u);
  std::vector<double> gaps;
  for (size_t i = 1; i < changes.size(); ++i) gaps.push_back(changes[i] - changes[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  const double chunk = 65536.0 / 4.0 / 44100.0;
  EXPECT_NEAR(gaps[gaps.size() / 2], chunk, 0.05);
  EXPECT_LT(gaps.back(), chunk + 0.1) << "the loop adds no gap longer than a chunk";
}

TEST_F(MusicStreamTest, AMonoFileIsRefusedWithBothMessages)
{
  support::CaptureLog log;
  std::string bytes = ogg_tone(1.0, 44100, 1);
  MusicStreamOGG* s = make_stream();
  s->open(file_of(bytes));
  s->play();
  settle();
  EXPECT_FALSE(s->is_open());
  EXPECT_FALSE(s->is_playing());
  EXPECT_EQ(s->state(), MusicStreamOGG::Idle);
  EXPECT_TRUE(log.contains(LogLevel::Error, "OGGStream", "Invalid channel count. non-stereo ogg\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "MusicStreamOGG", "failed to initialize OGG stream\n"));
}

TEST_F(MusicStreamTest, BuffersTakeTheFileRate)
{
  std::string bytes = ogg_tone(1.0, 48000);
  MusicStreamOGG* s = make_stream();
  s->open(file_of(bytes));
  s->play();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  ASSERT_NE(s->buffer(1), nullptr);
  EXPECT_EQ(s->buffer(1)->sample_rate(), 48000u);
  EXPECT_EQ(s->buffer(2)->sample_rate(), 48000u);
  ALint freq = 0;
  alGetBufferi(static_cast<AudioBufferAL*>(s->buffer(1))->al_buffer(), AL_FREQUENCY, &freq);
  EXPECT_EQ(freq, 48000);
}

TEST_F(MusicStreamTest, AFileShorterThanTwoChunksPlaysAndLoops)
{
  std::string bytes = ogg_tone(0.3);
  MusicStreamOGG* s = make_stream();
  s->open(file_of(bytes));
  s->play();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0)) << "the prime rewinds like a refill";
  ALuint src = al_of(s);
  int changes = 0;
  double begin = os::clock().seconds();
  ALint last = al_int(src, AL_SAMPLE_OFFSET);
  while (os::clock().seconds() - begin < 1.6) {
    ALint now = al_int(src, AL_SAMPLE_OFFSET);
    if (now + 8192 < last) ++changes;
    last = now;
    os::sleep_ms(3);
  }
  EXPECT_GE(changes, 3);
  EXPECT_EQ(al_int(src, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(MusicStreamTest, PauseHoldsThePlaceAndPlayGoesOnFromIt)
{
  std::string bytes = ogg_tone(3.0);
  MusicStreamOGG* s = make_stream();
  s->open(file_of(bytes));
  s->play();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  os::sleep_ms(200);
  s->pause();
  ASSERT_TRUE(wait_for([&] { return s->state() == MusicStreamOGG::Paused; }, 2.0));
  ALuint src = al_of(s);
  EXPECT_EQ(al_int(src, AL_SOURCE_STATE), AL_PAUSED);
  ALint held = al_int(src, AL_SAMPLE_OFFSET);
  EXPECT_GT(held, 0);
  os::sleep_ms(200);
  EXPECT_EQ(al_int(src, AL_SAMPLE_OFFSET), held) << "a paused source does not move";

  {
    // The play is carried out in the next pass, which stops after its commands.
    RegistryStall stall;
    s->play();
    arm_gate(1);
  }
  ASSERT_TRUE(wait_for([] { return gate.held.load(); }, 2.0));
  EXPECT_EQ(s->state(), MusicStreamOGG::Resume);
  let_worker_go();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  ALint after = al_int(src, AL_SAMPLE_OFFSET);
  EXPECT_GE(after, held) << "resumed where it paused, not from the start of the queue";
  EXPECT_LT(after, held + 44100 / 4);
}

TEST_F(MusicStreamTest, The33rdPostWaitsForAStalledWorker)
{
  MusicStreamOGG* s = make_stream();
  settle();
  RegistryStall stall;
  // A sleeping worker (no stream plays) would take the first post before it meets the stall; woken
  // now, it stops at the stall holding none.
  if (music_worker::quiet()) music_worker::wake();
  os::sleep_ms(30);
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (int i = 0; i < 33; ++i) {
      s->apply_volume(0.5f);
      posted.fetch_add(1);
    }
  });
  os::sleep_ms(300);
  EXPECT_EQ(posted.load(), 32) << "the ring holds 32 commands";
  stall.release();
  poster.join();
  EXPECT_EQ(posted.load(), 33);
}

TEST_F(MusicStreamTest, AStallLongerThanTheQueueRecovers)
{
  std::string bytes = ogg_tone(4.0);
  MusicStreamOGG* s = make_stream();
  s->open(file_of(bytes));
  s->play();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  ALuint src = al_of(s);
  {
    RegistryStall stall;
    os::sleep_ms(1000);
    EXPECT_EQ(al_int(src, AL_SOURCE_STATE), AL_STOPPED) << "the queue ran dry";
  }
  EXPECT_TRUE(wait_for([&] { return al_int(src, AL_SOURCE_STATE) == AL_PLAYING; }, 1.0));
  EXPECT_TRUE(s->is_playing());
}

TEST_F(MusicStreamTest, AStreamMadeAndDestroyedInOnePassIsNeverActive)
{
  settle();
  uint32_t before = music_worker::activated_count();
  ASSERT_TRUE(hold_worker(0));
  MusicStream* s = device()->create_music_stream();
  ASSERT_NE(s, nullptr);
  device()->destroy_music_stream(s, nullptr);
  let_worker_go();
  settle();
  EXPECT_EQ(music_worker::activated_count(), before);

  MusicStreamOGG* kept = make_stream();
  ASSERT_NE(kept, nullptr);
  settle();
  EXPECT_EQ(music_worker::activated_count(), before + 1);
}

TEST_F(MusicStreamTest, VolumeIsScaledByMasterAndMusic)
{
  std::string bytes = ogg_tone(2.0);
  MusicStreamOGG* fresh = make_stream();
  fresh->open(file_of(bytes));
  fresh->play();
  ASSERT_TRUE(wait_for([&] { return fresh->is_playing(); }, 2.0));
  float gain = -1.0f;
  alGetSourcef(al_of(fresh), AL_GAIN, &gain);
  EXPECT_NEAR(gain, 0.5f * 0.4f, 1e-5f) << "a stream never given a volume applies 0.5";

  fresh->set_volume(0.5f);
  settle();
  alGetSourcef(al_of(fresh), AL_GAIN, &gain);
  EXPECT_NEAR(gain, 0.2f, 1e-5f);
  AudioSystem::set_music_volume(1.0f);
  settle();
  alGetSourcef(al_of(fresh), AL_GAIN, &gain);
  EXPECT_NEAR(gain, 0.5f, 1e-5f) << "a volume change reaches the stream";
}

TEST_F(MusicStreamTest, StopReleasesTheSourceAndKeepsTheFileOpen)
{
  std::string bytes = ogg_tone(2.0);
  MusicStreamOGG* s = make_stream();
  s->open(file_of(bytes));
  s->play();
  ASSERT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  s->stop();
  settle();
  EXPECT_EQ(s->source(), nullptr);
  EXPECT_EQ(s->buffer(1), nullptr);
  EXPECT_TRUE(s->is_open());
  EXPECT_EQ(s->state(), MusicStreamOGG::Idle);
  s->play();
  EXPECT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0)) << "plays again from the start";
}

} // namespace

namespace {

TEST(MusicWorkerStopped, PostsAreDroppedWithAMessageInsteadOfBlocking)
{
  ASSERT_FALSE(music_worker::running());
  support::CaptureLog log;
  auto* s = new MusicStreamOGG;
  for (int i = 0; i < 40; ++i) s->apply_volume(0.5f);  // more than the ring holds: none may wait
  EXPECT_EQ(log.count("music worker not running, command 8 dropped\n"), 40u);
  uint32_t before = music_worker::activated_count();
  music_worker::Argument none;
  none.pointer = nullptr;
  music_worker::post(s, music_worker::CmdDestroy, none);  // carried out at once: nothing else runs
  EXPECT_EQ(music_worker::activated_count(), before);
}

} // namespace

namespace {

// With no stream playing (a game without music) the worker sleeps: no passes until a stream's command
// comes, and then it serves the stream again.
TEST_F(MusicStreamTest, WithoutStreamsTheWorkerMakesNoPasses)
{
  settle();
  ASSERT_TRUE(wait_for([] { return music_worker::quiet(); }, 2.0));
  const uint32_t before = music_worker::pass_count();
  os::sleep_ms(60);
  EXPECT_EQ(music_worker::pass_count(), before);

  // A stream made but never opened (a player's track while music is off) leaves it asleep as well.
  MusicStreamOGG* s = make_stream();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_for([] { return music_worker::active_count() == 1 && music_worker::quiet(); }, 2.0));
  const uint32_t opened = music_worker::pass_count();
  os::sleep_ms(60);
  EXPECT_EQ(music_worker::pass_count(), opened);

  // Opened, it still waits for its play.
  s->open(file_of(ogg_tone(0.5)));
  ASSERT_TRUE(wait_for([&] { return s->is_open() && music_worker::quiet(); }, 2.0));
  s->play();
  EXPECT_TRUE(wait_for([&] { return s->is_playing(); }, 2.0));
  EXPECT_GT(music_worker::pass_count(), opened + 1);
  // Paused, it sleeps again.
  s->pause();
  EXPECT_TRUE(wait_for([] { return music_worker::quiet(); }, 2.0));
}

} // namespace
