/*
 * Drives the music player with configurations of Ogg tracks the tests synthesise themselves, and
 * checks which track plays and how loud. A configuration, built by add or loaded from text, goes
 * to set_config, which opens the files into a playlist; play then picks a track by its semantics.
 * Fades advance by the milliseconds handed to update, so they are checked exactly and without
 * waiting. Starting and stopping a stream goes on in the music worker while the test sleeps, so
 * those checks poll through wait_for or let the worker catch up with settle.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Core/da_DataParser.h"
#include "Platform/os/os_Time.h"
#include "audio/a_MusicPlayer.h"
#include "audio/audio_MusicStream.h"
#include "Core/io_FileSystem.h"
#include "audio/audio_MusicWorker.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_ArchiveWriter.h"
#include "tools/pack/pack_OggVorbis.h"
#include "tools/pack/pack_Tone.h"

namespace {

// The player over real music streams on the null driver, its tracks Ogg files in a folder of the test.
class MusicPlayerTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(start());
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/tarnis-music-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override
  {
    // The player goes first and the worker gets time to finish with its streams; only then may the
    // audio system shut down and the folder with the track files be deleted.
    player.reset();
    settle();
    AudioSystemTest::TearDown();
    // With an error code remove_all does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Writes a stereo 44.1 kHz sine as an Ogg file and returns its full path. The ofstream is a
  // temporary that closes at the end of its statement, so the file is complete on disk before a
  // configuration names it.
  std::string write_track(const std::string& name, double frequency, double seconds = 2.0)
  {
    std::string path = dir + "/" + name + ".ogg";
    std::string bytes = pack::write_ogg_vorbis(pack::sine_pcm16(frequency, seconds, 44100, 2, 0.4), 44100, 2);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  static void add(a_MusicPlayerConfig& c, const char* semantics, const std::string& file, float fadein = 0.0f)
  {
    track t;
    t.semantics.assign(semantics);
    t.file.assign(file.c_str());
    t.fadein_duration = fadein;
    c.tracks.push(t);
  }
  // Waits until the worker has made three more passes or reports itself quiet, and gives up after
  // two seconds. Running out of time is not reported, so a test that depends on the result must
  // still check it.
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
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // limit. It runs again on each round, which lets callers put player->update inside it and keep
    // the player moving while they wait.
    double until = os::clock().seconds() + seconds;
    while (!done()) {
      if (os::clock().seconds() > until) return false;
      os::sleep_ms(2);
    }
    return true;
  }
  // Without a current track the result is -1, which no expected volume equals, so a check fails
  // instead of following a null pointer.
  float current_volume() const { return player->current() ? player->current()->music->volume() : -1.0f; }

  std::string dir;
  // Held by pointer so that TearDown can destroy the player while the audio system is still up; a
  // plain member would outlive TearDown.
  std::unique_ptr<a_MusicPlayer> player = std::make_unique<a_MusicPlayer>();
};

TEST_F(MusicPlayerTest, TheFirstPlayIsUnfadedAndSwitchesFadeOverTheirTime)
{
  a_MusicPlayerConfig c;
  add(c, "menu", write_track("menu", 330.0));
  add(c, "main", write_track("main", 440.0), 0.0005f);  // below 0.001: the crossfade time
  add(c, "race", write_track("race", 550.0), 2.0f);
  player->set_config(c);
  ASSERT_EQ(player->playlist().count(), 3u);

  player->play(FixedName("menu"));
  ASSERT_NE(player->current(), nullptr);
  EXPECT_EQ(player->current()->semantics.hash(), FixedName("menu").hash());
  // Nothing played before, so there is nothing to fade from and the track starts at full volume.
  EXPECT_FALSE(player->fading());
  EXPECT_FLOAT_EQ(current_volume(), 1.0f);

  struct Switch {
    const char* semantics;
    // The expected times differ in origin: main asks for 0.0005 s and gets the default crossfade
    // of 0.8 s, while race gets the 2 s of its own track.
    float duration;
  } switches[] = {{"main", 0.8f}, {"race", 2.0f}};
  for (const Switch& sw : switches) {
    player->play(FixedName(sw.semantics));
    EXPECT_EQ(player->current()->semantics.hash(), FixedName(sw.semantics).hash());
    ASSERT_TRUE(player->fading()) << sw.semantics;
    EXPECT_FLOAT_EQ(player->fade_duration(), sw.duration);
    EXPECT_FLOAT_EQ(current_volume(), 0.0f);
    // update takes milliseconds and the durations are seconds. For main the steps are 200, 200 and
    // 400 ms of 800, giving volumes 0.25, 0.5 and 1.
    player->update(sw.duration * 1000.0f / 4.0f);
    EXPECT_NEAR(current_volume(), 0.25f, 1e-5f);
    player->update(sw.duration * 1000.0f / 4.0f);
    EXPECT_NEAR(current_volume(), 0.5f, 1e-5f);
    player->update(sw.duration * 1000.0f / 2.0f);
    EXPECT_FLOAT_EQ(current_volume(), 1.0f);
    EXPECT_FALSE(player->fading());
  }
}

TEST_F(MusicPlayerTest, PlayingTheSemanticsThatPlaysChangesNothing)
{
  a_MusicPlayerConfig c;
  add(c, "menu", write_track("menu", 330.0));
  // A second track under the same semantics makes the repeated plays below meaningful: if play
  // picked anew each time, evenly between two, twenty picks would stay on the first track about
  // once in a million runs.
  add(c, "menu", write_track("menu2", 350.0));
  player->set_config(c);
  player->play(FixedName("menu"));
  const a_MusicPlayer::Track* first = player->current();
  ASSERT_TRUE(wait_for([&] { return first->music->is_playing(); }, 2.0));
  for (int i = 0; i < 20; ++i) player->play(FixedName("menu"));
  EXPECT_EQ(player->current(), first);
  EXPECT_FALSE(player->fading());
  player->play(FixedName("unknown"));
  EXPECT_EQ(player->current(), first) << "a semantics without tracks changes nothing";
}

TEST_F(MusicPlayerTest, TracksOfASemanticsArePickedEvenly)
{
  a_MusicPlayerConfig c;
  add(c, "menu", write_track("menu", 330.0, 0.5));
  std::string mains[3] = {write_track("a", 400.0, 0.5), write_track("b", 450.0, 0.5), write_track("c", 500.0, 0.5)};
  for (const std::string& m : mains) add(c, "main", m);
  player->set_config(c);
  std::map<const a_MusicPlayer::Track*, int> picks;
  const int switches = 300;
  player->play(FixedName("menu"));
  // Going back to menu between picks is needed, because playing main while a main track is current
  // would keep that track and make no new pick.
  for (int i = 0; i < switches; ++i) {
    player->play(FixedName("main"));
    ++picks[player->current()];
    player->play(FixedName("menu"));
  }
  // A track that was never picked has no entry in the map, so the sum below would miss its share;
  // this check makes sure all three are counted.
  ASSERT_EQ(picks.size(), 3u);
  double expected = switches / 3.0, chi2 = 0.0;
  // Each track is expected 100 times in 300 picks. Counts of 110, 95 and 95 would give 1 + 0.25 +
  // 0.25 = 1.5, far below the limit.
  for (const auto& p : picks) chi2 += (p.second - expected) * (p.second - expected) / expected;
  EXPECT_LT(chi2, 13.8) << "chi-square with two degrees of freedom, p = 0.001";
}

TEST_F(MusicPlayerTest, ATrackThatStoppedStartsAgain)
{
  a_MusicPlayerConfig c;
  add(c, "menu", write_track("menu", 330.0));
  player->set_config(c);
  player->play(FixedName("menu"));
  MusicStream* m = player->current()->music;
  ASSERT_TRUE(wait_for([&] {
    player->update(16.0f);
    return m->is_playing();
  }, 2.0));
  // The stream is stopped behind the player's back, which leaves the track current; the next
  // updates have to notice the silence and start it again.
  m->stop();
  settle();
  ASSERT_FALSE(m->is_playing());
  player->update(16.0f);
  EXPECT_TRUE(wait_for([&] {
    player->update(16.0f);
    return m->is_playing();
  }, 2.0));
  // The restart is not a switch, so the volume is full at once and no fade runs.
  EXPECT_FLOAT_EQ(m->volume(), 1.0f);
}

TEST_F(MusicPlayerTest, ASecondConfigurationLeavesOnlyItsTracks)
{
  support::CaptureLog log;
  a_MusicPlayerConfig first;
  add(first, "menu", write_track("menu", 330.0));
  add(first, "main", write_track("main", 440.0));
  // Nothing writes this file, so of three configured tracks two reach the playlist.
  add(first, "main", dir + "/missing.ogg");
  player->set_config(first);
  EXPECT_EQ(player->playlist().count(), 2u) << "a file that does not open is left out";
  EXPECT_EQ(log.count("added "), 2u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "a.MusicPlayer", "added \"menu\" track \"" + dir + "/menu.ogg\"\n"));
  player->play(FixedName("menu"));

  a_MusicPlayerConfig second;
  second.crossfade_duration = 1.5f;
  add(second, "race", write_track("race", 550.0));
  player->set_config(second);
  ASSERT_EQ(player->playlist().count(), 1u);
  EXPECT_EQ(player->playlist()[0]->semantics.hash(), FixedName("race").hash());
  // The menu track was current when the new configuration came; dropping its playlist must also
  // clear the current track, or it would point at a track that is gone.
  EXPECT_EQ(player->current(), nullptr);
  player->play(FixedName("menu"));
  EXPECT_EQ(player->current(), nullptr) << "the earlier world's music is gone";
}

// A long path arrives whole and its track plays; a file that does not open is named in an error.
TEST_F(MusicPlayerTest, LongFileNamesAreKeptWholeAndMissingOnesNamed)
{
  // 90 letters and the 16 of the suffix make 106 characters before the folder and the extension
  // are added, so the path is sure to pass 100.
  std::string path = write_track(std::string(90, 'n') + "-long-track-name", 330.0, 0.5);
  ASSERT_GT(path.size(), 100u);
  std::string missing = dir + "/" + std::string(80, 'm') + ".ogg";
  std::string text = "music { track { semantics = \"menu\"; file = \"" + path + "\" }\n"
                     "track { semantics = \"main\"; file = \"" + missing + "\" } }";
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "music"))
      << parser.last_error();
  a_MusicPlayerConfig c;
  ASSERT_TRUE(a_MusicPlayerConfig::da_desc().load(tree.get_node("/music"), &c));
  // Both tracks reach the configuration, as loading it opens no files; the missing one is dropped
  // later by set_config.
  ASSERT_EQ(c.tracks.count(), 2u);
  EXPECT_EQ(std::string(c.tracks[0].file.c_str()), path);
  support::CaptureLog log(5);
  player->set_config(c);
  ASSERT_EQ(player->playlist().count(), 1u);
  EXPECT_TRUE(log.contains(LogLevel::Error, "a.MusicPlayer", missing));
  EXPECT_TRUE(log.contains(path));
}

// The built game keeps its music in the archive: a track found only there opens from it, plays, and its
// stream goes back to the archive when the track is dropped (the disk would not know it).
TEST_F(MusicPlayerTest, ATrackOnlyTheArchiveHoldsPlaysAndIsClosedThroughIt)
{
  pack::ArchiveWriter arc;
  arc.add("music/archived.ogg", pack::write_ogg_vorbis(pack::sine_pcm16(330.0, 1.0, 44100, 2, 0.4), 44100, 2));
  const std::string archive = dir + "/game.tarc";
  ASSERT_TRUE(arc.save(archive));
  io::ArchiveSettings settings;
  settings.archive_file = archive.c_str();
  io::init_file_systems_with(&settings);
  // Puts the default file systems back when the test body is left, also when a failed ASSERT
  // returns early, so later tests do not look into this archive.
  struct Restore {
    ~Restore() { io::init_file_systems_with(nullptr); }
  } restore;
  io::FileSystem* in_archive = io::get_file_system(io::FileSystem::kSlotArchive);
  // Shows that the disk cannot supply the track, so a successful open below must have come from
  // the archive.
  ASSERT_FALSE(io::get_file_system(io::FileSystem::kSlotDisk)->exists("music/archived.ogg"));

  support::CaptureLog log;
  a_MusicPlayerConfig c;
  add(c, "menu", "music/archived.ogg");
  player->set_config(c);
  ASSERT_EQ(player->playlist().count(), 1u);
  // Kept so that the same stream can be asked about after its track has left the playlist.
  const io::InStream* file = player->playlist()[0]->file;
  EXPECT_TRUE(in_archive->is_open(file));
  player->play(FixedName("menu"));
  ASSERT_TRUE(wait_for([&] { return player->current() && player->current()->music->is_playing(); }, 3.0));

  // An empty configuration drops the track while the archive is still mounted. The worker gets
  // time to let go of the stream before the archive is asked whether it is closed.
  a_MusicPlayerConfig none;
  player->set_config(none);
  settle();
  EXPECT_FALSE(in_archive->is_open(file));
  EXPECT_EQ(log.count("attempt to close not open file"), 0u);
  EXPECT_EQ(log.count(LogLevel::Error), 0u);
}

TEST_F(MusicPlayerTest, TheConfigurationLoadsFromAWorldDescription)
{
  a_MusicPlayerConfig c;
  // These are the values a configuration has before anything is loaded; the first test relies on
  // the same 0.8 s crossfade.
  EXPECT_FLOAT_EQ(c.crossfade_duration, 0.8f);
  EXPECT_EQ(c.tracks.count(), 0u);
  const da::TypeDesc& d = a_MusicPlayerConfig::da_desc();
  EXPECT_STREQ(d.class_name(), "a_MusicPlayerConfig");
  EXPECT_EQ(d.member_capacity("track"), 8u);

  std::string text = "music { crossfade_duration = 1.25; track { semantics = \"menu\"; file = \"m.ogg\" }\n"
                     "track { semantics = \"main\"; file = \"a.ogg\"; fadein_duration = 2 } }";
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "music"))
      << parser.last_error();
  ASSERT_TRUE(d.load(tree.get_node("/music"), &c));
  EXPECT_FLOAT_EQ(c.crossfade_duration, 1.25f);
  ASSERT_EQ(c.tracks.count(), 2u);
  EXPECT_STREQ(c.tracks[0].semantics.c_str(), "menu");
  EXPECT_STREQ(c.tracks[1].file.c_str(), "a.ogg");
  // The first track gives no fade-in time in the text and keeps 0, which shows that the 2 of its
  // neighbour does not spill over.
  EXPECT_FLOAT_EQ(c.tracks[0].fadein_duration, 0.0f);
  EXPECT_FLOAT_EQ(c.tracks[1].fadein_duration, 2.0f);
}

} // namespace
