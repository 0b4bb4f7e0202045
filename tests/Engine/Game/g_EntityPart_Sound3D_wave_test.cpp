// The 3-D sound part on real entities and a real OpenAL device writing what it mixes to a wave file:
// the buffer sources (a name, a list, a set with its shared or own selection), the play, stop and fade
// calls, the stop watch, where the sound sits, and what the mixer really put out.
#include "Engine/Game/g_EntityPart_Sound3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "audio/audio_AudioBuffer.h"
#include "resources/rc_ResourceCache.h"
#include "tests/audio/audio_WaveRig.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBufferSet.h"
#include "tools/pack/pack_PackageWriter.h"

namespace sound_part_test {

using game::Handle;
using game::InvalidHandle;
namespace EP = game::EntityPart;

class SoundParts : public audio_test::WaveWorldTest {
protected:
  void SetUp() override
  {
    WaveWorldTest::SetUp();
    // Tones of distinct pitch, so the mix tells which one sounds.
    std::vector<std::pair<std::string, std::string>> tones;
    const struct {
      const char* name;
      double hz;
    } rows[] = {{"a", 500}, {"b", 800}, {"c", 1100}, {"v0", 300}, {"v1", 400}, {"v2", 600}, {"v3", 700}, {"v4", 900}};
    for (const auto& r : rows) {
      pack::AudioBufferData tone;
      tone.pcm = pack::sine_pcm16(r.hz, 1.0, 44100, 1, 0.5);
      tones.push_back({r.name, pack::write_AudioBuffer(tone)});
    }
    ASSERT_TRUE(load_sounds("PartTones", tones));
    pack::PackageWriter w;
    w.add("AudioBufferSet", "set-a", pack::write_AudioBufferSet({{"hit", 0, {"v0", "v1", "v2", "v3", "v4"}}}),
          pack::AudioBufferSetVersion);
    w.add("AudioBufferSet", "set-b",
          pack::write_AudioBufferSet({{"pass", 0, {"a"}}, {"hit", 0, {"b", "c"}}, {"roll", 0, {"a"}}}),
          pack::AudioBufferSetVersion);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    packages.push_back("PartSets");
    ASSERT_TRUE(ResourceCache::instance().load_package_stream(in, "PartSets"));
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    game::Entity::initialize(nullptr);
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    EP::Sound3D::get_class()->release_shared();
    game::reset_part_classes();
    game::reset_prototypes();
    end_world();
    audio_test::WaveWorldTest::TearDown();
    AudioSystemTest::TearDown();
  }

  // An entity of a new type with one Sound3D part of these members, spawned at the transform.
  Handle sound_part(const std::string& members, const Matrix4& at = Matrix4())
  {
    const std::string type = "sthing" + std::to_string(++_types);
    const std::string text = "entity { type = \"" + type + "\" part { type = \"Sound3D\" ; id = \"snd\" ; " + members + " } }";
    _trees.push_back(std::make_unique<DataTree>());
    DataParser parser;
    EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "test"))
        << parser.last_error();
    EXPECT_TRUE(game::Entity::add_prototype(_trees.back()->root_node()->child(0)));
    Handle e = InvalidHandle, p = InvalidHandle;
    game::Entity::spawn(&e, FixedName(type.c_str()), at);
    game::Entity::find_part(&p, e, FixedName("snd"));
    last_entity = e;
    return p;
  }
  static uint32_t buffer_of(Handle p)
  {
    const a_Sound3D* s = EP::Sound3D::sound(p);
    return s ? s->_buffer : 0;
  }
  static uint32_t buffer(const char* name) { return AudioSystem::find_buffer(name); }
  // Frames of the entity system and the audio world together, in real time: for so long, or until
  // `done` holds (false if it did not within 10 s).
  static void run_frames(double seconds) { frames_for(seconds, update_entities); }
  static bool run_frames_until(const std::function<bool()>& done) { return frames_until(done, update_entities); }
  static void update_entities(float ms) { game::Entity::update(ms * 0.001f); }
  static double share(const support::WaveData& w, uint64_t b, uint64_t e, double hz)
  {
    return (audio_test::tone_share(w, 0, b, e, hz) + audio_test::tone_share(w, 1, b, e, hz)) / 2.0;
  }

  Handle last_entity = InvalidHandle;

private:
  std::vector<std::unique_ptr<DataTree>> _trees;
  int _types = 0;
};

TEST(SoundNameList, SplitsAtCommasAndSemicolonsUpToThirtyTwoNames)
{
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + std::string("n") + std::to_string(i);
  const struct {
    std::string list;
    std::vector<std::string> names;
  } rows[] = {
      {"a, b;c", {"a", "b", "c"}},
      {";;;", {}},
      {"", {}},
      {"  one ;; two,", {"one ", "two"}},
      {forty, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.list);
    char buf[256];
    char* names[game::SoundNameListMax];
    const uint32_t n = game::split_sound_names(r.list.c_str(), buf, sizeof buf, names);
    if (r.list == forty) {
      ASSERT_EQ(n, 32u);
      EXPECT_STREQ(names[0], "n0");
      EXPECT_STREQ(names[31], "n31");
      continue;
    }
    ASSERT_EQ(n, r.names.size());
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(names[i], r.names[i]);
  }
}

TEST_F(SoundParts, ANameOrAListGivesTheBufferAndAnEmptyListNone)
{
  std::set<uint32_t> picked;
  for (int i = 0; i < 30; ++i) picked.insert(buffer_of(sound_part("rc_name_list = \"a, b;c\"")));
  EXPECT_EQ(picked, (std::set<uint32_t>{buffer("a"), buffer("b"), buffer("c")})) << "each of the three is picked";

  // 32 "a" then 8 "b": names past the 32nd are never picked.
  std::string list;
  for (int i = 0; i < 40; ++i) list += i < 32 ? "a," : "b,";
  for (int i = 0; i < 60; ++i) ASSERT_EQ(buffer_of(sound_part("rc_name_list = \"" + list + "\"")), buffer("a")) << i;

  EXPECT_EQ(buffer_of(sound_part("rc_name = \"c\"")), buffer("c"));
  support::CaptureLog log;
  const Handle none = sound_part("rc_name_list = \";;;\" ; auto_play = true");
  ASSERT_NE(none, InvalidHandle);
  EXPECT_EQ(buffer_of(none), 0u);
  EXPECT_FALSE(EP::Sound3D::play(none, 0.0f));
  EXPECT_FALSE(EP::Sound3D::sound(none)->is_playing());
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << "no name is no buffer, not a fault:\n" << log.text();

  support::AssertProbe probe;
  EXPECT_EQ(buffer_of(sound_part("rc_name = \"a\" ; rc_name_list = \"b\"")), buffer("b"));
  EXPECT_TRUE(probe.reported("desc->rc_name.is_empty()"));
}

TEST_F(SoundParts, TheDescReachesTheSoundAndItHangsAtTheEntityOrigin)
{
  const Handle p = sound_part(
      "rc_name = \"a\" ; is_looped = true ; is_static = true ; initial_volume = 0.25 ; min_distance = 4 ; max_distance = 50 ; "
      "local_xform { offset { x = -20 } }",
      Matrix4::translation_matrix(Vector3(10, 0, 0)));
  a_Sound3D* s = EP::Sound3D::sound(p);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->_looped);
  EXPECT_TRUE(s->_flags & a_Sound3D::FlagStatic);
  EXPECT_FLOAT_EQ(s->_volume, 0.25f);
  EXPECT_FLOAT_EQ(s->_min_distance, 4.0f);
  EXPECT_FLOAT_EQ(s->_max_distance, 50.0f);
  EXPECT_FLOAT_EQ(s->_pitch, 1.0f);
  EXPECT_FALSE(s->is_playing()) << "no auto_play";
  const Vector3 at = s->get_world_xform().translation();
  EXPECT_FLOAT_EQ(at.x, 10.0f);
  EXPECT_FLOAT_EQ(at.y, 0.0f);

  // It moves with the entity, and stays where it was once the entity goes.
  game::Entity::set_xform(last_entity, Matrix4::translation_matrix(Vector3(0, 3, 0)));
  EXPECT_FLOAT_EQ(s->get_world_xform().translation().y, 3.0f);
  ASSERT_TRUE(EP::Sound3D::play(p, 0.0f));
  game::Entity::destroy(last_entity);
  EXPECT_FALSE(s->is_playing());
  EXPECT_EQ(s->source(), nullptr) << "the source goes back";
  EXPECT_EQ(s->_parent, nullptr);
  EXPECT_FLOAT_EQ(s->get_world_xform().translation().y, 3.0f);

  // The invalid handle does nothing.
  EXPECT_FALSE(EP::Sound3D::play(InvalidHandle, 0.0f));
  EP::Sound3D::stop(InvalidHandle, 0.0f);
  EP::Sound3D::set_volume(InvalidHandle, 1.0f);
  EXPECT_EQ(EP::Sound3D::sound(InvalidHandle), nullptr);
}

TEST_F(SoundParts, PartsOfOneCookieShareTheirPicksAndOthersHaveTheirOwn)
{
  const Handle p1 = sound_part("audio_set = \"set-a\" ; audio_set_cookie = \"crowd\"");
  const Handle p2 = sound_part("audio_set = \"set-a\" ; audio_set_cookie = \"crowd\"");
  const Handle own = sound_part("audio_set = \"set-a\"");
  const Handle own_entity = last_entity;
  ASSERT_NE(EP::Sound3D::selection(p1), nullptr);
  EXPECT_EQ(EP::Sound3D::selection(p1), EP::Sound3D::selection(p2));
  EXPECT_NE(EP::Sound3D::selection(own), nullptr);
  EXPECT_NE(EP::Sound3D::selection(own), EP::Sound3D::selection(p1));
  EXPECT_EQ(buffer_of(p1), 0u) << "a set part has no buffer until select_sound";

  // The shared state starts from the fixed seed: the two parts in turn pick what one state picks alone.
  const AudioBufferSet* set = AudioBufferSet::from_handle(AudioBufferSet::find_set_handle("set-a"));
  ASSERT_NE(set, nullptr);
  AudioBufferSet::State* alone = AudioBufferSet::create_state(*set);
  set->reset_state(alone);
  const FixedName hit("hit");
  std::vector<uint32_t> picks;
  for (int i = 0; i < 20; ++i) {
    const Handle p = i % 2 ? p2 : p1;
    EP::Sound3D::select_sound(p, &hit);
    picks.push_back(buffer_of(p));
    EXPECT_EQ(picks.back(), buffer(set->pick(alone, hit.hash(), "hit"))) << i;
  }
  AudioBufferSet::destroy_state(alone);
  for (size_t i = 3; i < picks.size(); ++i)
    for (size_t k = 1; k <= 3; ++k) EXPECT_NE(picks[i], picks[i - k]) << "pick " << i << " repeats one of the last three";

  // The own state is freed with its part (the sanitizer build sees a leak or a double free).
  game::Entity::destroy(own_entity);
  game::Entity::update(0.0f);
}

TEST_F(SoundParts, AReusedEntryNeverKeepsAFreedSelection)
{
  const Handle owner = sound_part("audio_set = \"set-a\"");
  ASSERT_NE(EP::Sound3D::selection(owner), nullptr);
  game::Entity::destroy(last_entity);
  game::Entity::update(0.0f);
  const Handle next = sound_part("rc_name = \"a\"");
  ASSERT_EQ(game::handle_index(next), game::handle_index(owner)) << "the entry is reused";
  EXPECT_EQ(EP::Sound3D::selection(next), nullptr);
  support::AssertProbe probe;
  const FixedName hit("hit");
  EP::Sound3D::select_sound(next, &hit);
  EXPECT_TRUE(probe.reported("inst->_audio"));
  EXPECT_EQ(buffer_of(next), buffer("a")) << "nothing chosen";
}

TEST_F(SoundParts, SharedSelectionsAreReleasedOnlyOnceNoPartHoldsThem)
{
  const Handle p = sound_part("audio_set = \"set-a\" ; audio_set_cookie = \"crowd\"");
  AudioBufferSet::State* shared = EP::Sound3D::selection(p);
  ASSERT_NE(shared, nullptr);
  EP::Sound3D* c = EP::Sound3D::get_class();
  {
    support::CaptureLog log;
    c->release_shared();
    EXPECT_TRUE(log.contains(LogLevel::Warning, "game", "still use them"));
  }
  EXPECT_EQ(c->shared_count(), 1u);
  const FixedName hit("hit");
  EP::Sound3D::select_sound(p, &hit);
  EXPECT_NE(buffer_of(p), 0u) << "the state is still good";

  game::Entity::destroy(last_entity);
  game::Entity::update(0.0f);
  c->release_shared();
  EXPECT_EQ(c->shared_count(), 0u);
  // The cookie starts afresh.
  const Handle again = sound_part("audio_set = \"set-a\" ; audio_set_cookie = \"crowd\"");
  EXPECT_NE(EP::Sound3D::selection(again), nullptr);
  EXPECT_EQ(c->shared_count(), 1u);
}

TEST_F(SoundParts, ACookieOfAnotherSetGivesAnErrorAndAnOwnSelection)
{
  const Handle a = sound_part("audio_set = \"set-a\" ; audio_set_cookie = \"mixed\"");
  support::CaptureLog log;
  support::AssertProbe probe;
  const Handle b = sound_part("audio_set = \"set-b\" ; audio_set_cookie = \"mixed\"");
  EXPECT_TRUE(log.contains(LogLevel::Error, "game", "\"mixed\""));
  ASSERT_NE(EP::Sound3D::selection(b), nullptr);
  EXPECT_NE(EP::Sound3D::selection(b), EP::Sound3D::selection(a));
  const FixedName hit("hit");
  for (int i = 0; i < 4; ++i) {
    EP::Sound3D::select_sound(b, &hit);
    const uint32_t got = buffer_of(b);
    EXPECT_TRUE(got == buffer("b") || got == buffer("c")) << i;
  }
  EXPECT_EQ(probe.count(), 0u) << "no pick of a state that does not fit";

  // A semantic the set lacks leaves the sound without a buffer.
  const FixedName none("none");
  EP::Sound3D::select_sound(b, &none);
  EXPECT_EQ(buffer_of(b), 0u);
  EXPECT_TRUE(log.contains("unknown semantic \"none\""));
}

TEST_F(SoundParts, TheStopWatchStopsAFadedSoundAndStopDoesNothingToAStoppedOne)
{
  const Handle p = sound_part("rc_name = \"a\" ; is_looped = true ; auto_play = true");
  a_Sound3D* s = EP::Sound3D::sound(p);
  run_frames(0.1);
  ASSERT_EQ(s->state(), a_Sound3D::Playing);
  // Waits end on the sound's state, not the clock, and a late frame only makes the fade look longer.
  const double stopped = os::clock().seconds();
  EP::Sound3D::stop(p, 0.5f);
  run_frames(0.05);
  EXPECT_TRUE(s->is_playing()) << "still fading";
  ASSERT_TRUE(run_frames_until([&] { return !s->is_playing(); }));
  EXPECT_GE(os::clock().seconds() - stopped, 0.5) << "not before the fade ran out";
  EXPECT_EQ(s->source(), nullptr);

  // A stopped sound is left alone: no fade is pending, a later play is not stopped by the watch.
  EP::Sound3D::stop(p, 0.5f);
  ASSERT_TRUE(EP::Sound3D::play(p, 0.0f));
  run_frames(0.2);
  EXPECT_EQ(s->state(), a_Sound3D::Playing);
  EP::Sound3D::stop(p, 0.0f);
  EXPECT_FALSE(s->is_playing()) << "no fade stops at once";
}

// The mix from here on: what OpenAL really wrote.

TEST_F(SoundParts, AutoPlayWithANameSoundsFromCreationAndASetPartWaitsForItsSelection)
{
  sound_part("rc_name = \"a\" ; is_looped = true ; auto_play = true");
  const Handle set_part = sound_part("audio_set = \"set-b\" ; auto_play = true ; is_looped = true");
  EXPECT_FALSE(EP::Sound3D::sound(set_part)->is_playing());
  run_frames(0.5);
  const FixedName hit("hit");
  EP::Sound3D::select_sound(set_part, &hit);
  const uint32_t chosen = buffer_of(set_part);
  ASSERT_TRUE(chosen == buffer("b") || chosen == buffer("c"));
  ASSERT_TRUE(EP::Sound3D::play(set_part, 0.0f));
  run_frames(0.5);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  end_world();
  finish();

  const double hz = chosen == buffer("b") ? 800.0 : 1100.0;
  const uint64_t b1 = start_frame + 2205, e1 = start_frame + 17640;        // 0.05 s to 0.4 s
  const uint64_t b2 = start_frame + 26460, e2 = start_frame + 39690;       // 0.6 s to 0.9 s
  EXPECT_GT(share(wave, b1, e1, 500.0), 0.8) << "the named tone from the start, alone";
  EXPECT_LT(share(wave, b1, e1, hz), 0.01) << "the set part is silent before its selection";
  EXPECT_GT(share(wave, b2, e2, 500.0), 0.2);
  EXPECT_GT(share(wave, b2, e2, hz), 0.2) << "and sounds once selected and played";
}

// Turned back half-way, the stop's fade climbs again from where it stood: the mix falls to that factor,
// never below it, and comes back to full level; the watch no longer stops the sound. The waits count
// the samples OpenAL played and the dip is held to the factor the fade really stood at when turned, so
// a loaded machine that mixes or steps its frames late moves the dip without breaking it.
TEST_F(SoundParts, AStopFadeTurnedBackByEnsurePlayingDipsAndRecovers)
{
  const Handle p = sound_part("rc_name = \"a\" ; is_looped = true ; auto_play = true");
  a_Sound3D* s = EP::Sound3D::sound(p);
  auto* source = static_cast<AudioSourceAL*>(s->source());
  ASSERT_NE(source, nullptr);
  audio_test::PlayedSamples played(source, 44100);
  const auto until_played = [&](uint64_t samples) { return run_frames_until([&] { return played.poll() >= samples; }); };
  ASSERT_TRUE(until_played(17640));  // 0.4 s
  const double stop_time = os::clock().seconds();
  EP::Sound3D::stop(p, 1.0f);
  const uint64_t stopped_at = played.poll();
  ASSERT_TRUE(until_played(stopped_at + 22050));  // half the fade
  // Where the one-second ramp stands now, by the clock the fades run on.
  const double turned = 1.0 - (os::clock().seconds() - stop_time);
  EP::Sound3D::ensure_playing(p, 0.5f);
  const uint64_t turned_at = played.poll();
  ASSERT_GT(turned, 0.1) << "the machine held the test past the fade's end";
  EXPECT_NEAR(source->fade_factor(), turned, 0.02) << "the climb starts where the fade stood";
  ASSERT_TRUE(until_played(turned_at + 44100));
  EXPECT_TRUE(s->is_playing()) << "the watch no longer stops it";
  EP::Sound3D::ensure_playing(p, 0.0f);  // playing and not stopping: left alone
  ASSERT_TRUE(until_played(turned_at + 52920));
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  end_world();
  finish();

  const double full = level(4410, 15435);  // 0.1 s to 0.35 s
  ASSERT_GT(full, 0.1);
  // The lowest 10 ms window from the stop to well into the climb back.
  double low = full;
  for (uint64_t w = stopped_at; w + audio_test::Window < turned_at + 11025; w += audio_test::Window)
    low = std::min(low, level(w, w + audio_test::Window));
  EXPECT_GT(low / full, turned - 0.05) << "never below where it was turned back";
  EXPECT_LT(low / full, std::min(0.85, turned + 0.2)) << "but down to it";
  EXPECT_NEAR(level(turned_at + 28665, turned_at + 41895) / full, 1.0, 0.1) << "back at full level";
}

struct PlayRow {
  const char* name;
  float fade;
  bool full_at_once;
};

class SoundPlays : public SoundParts, public ::testing::WithParamInterface<PlayRow> {};

// The fade threshold is strict: a fade of 0.000001 s is no fade, 0.5 s is one.
TEST_P(SoundPlays, AtFullLevelFromTheStartUnlessFadingIn)
{
  const Handle p = sound_part("rc_name = \"a\" ; is_looped = true");
  ASSERT_TRUE(EP::Sound3D::play(p, GetParam().fade));
  run_frames(0.7);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  end_world();
  finish();
  const double first = level(0, 882), later = level(26460, 28665);  // 20 ms at once and at 0.6 s
  ASSERT_GT(later, 0.1);
  if (GetParam().full_at_once) EXPECT_GT(first / later, 0.9);
  else EXPECT_LT(first / later, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Fades, SoundPlays,
                         ::testing::Values(PlayRow{"None", 0.0f, true}, PlayRow{"AtTheThreshold", 0.000001f, true},
                                           PlayRow{"HalfASecond", 0.5f, false}),
                         [](const ::testing::TestParamInfo<PlayRow>& i) { return std::string(i.param.name); });

TEST_F(SoundParts, AnEntityOnTheRightSoundsOnTheRightWhateverThePartsOffset)
{
  sound_part("rc_name = \"a\" ; is_looped = true ; auto_play = true ; max_distance = 100 ; local_xform { offset { x = -20 } }",
             Matrix4::translation_matrix(Vector3(10, 0, 0)));
  run_frames(0.5);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  end_world();
  finish();
  const uint64_t b = start_frame + 4410, e = start_frame + 17640;
  const double left = wave.rms(0, b, e), right = wave.rms(1, b, e);
  EXPECT_GT(right, 2.0 * left);
  EXPECT_GT(right, 0.001);
}

} // namespace sound_part_test
