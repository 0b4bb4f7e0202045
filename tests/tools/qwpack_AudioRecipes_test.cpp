/*
 * Builds a small content folder with audio sources and checks two outcomes: good sources become an
 * archive and a package that the engine's audio classes can read back, and a bad one fails the
 * build with a message naming its file and line. Both tests start from the same fixture, and the
 * second overwrites one of its files per case. The loading half works on process-wide singletons,
 * so classes are registered before the package is loaded, and resources are unloaded before their
 * classes go.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/core_HString.h"
#include "Core/io_ArchiveFS.h"
#include "Core/io_MemStream.h"
#include "audio/audio_AudioBufferSet.h"
#include "audio/audio_AudioScene.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_OggStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_TempDir.h"
#include "tools/qwpack/qwpack_ContentBuild.h"

namespace {

// Runs during static initialization, before main, so OpenAL Soft finds the variable when it first
// picks a backend. The null backend needs no sound hardware.
[[maybe_unused]] const int audio_recipes_null_driver = setenv("ALSOFT_DRIVERS", "null", 1);

bool build_audio_content(const support::TempDir& t, qwpack::BuildReport* r)
{
  qwpack::BuildOptions o;
  o.content_dir = t / "src";
  o.out_dir = t / "out";
  return qwpack::build_content(o, r);
}

void write_audio_fixture(const support::TempDir& t)
{
  t.write("src/Quillwind-app.tc", "config { file_system { archive { archive_file = \"Quillwind.tarc\" } } }\n");
  t.write("src/data/music/theme.tone", "frequency 220\nfrequency 330\nseconds 1.5\n");
  t.write("src/packages/Au.tc",
          "rc_Resource { class_id = \"AudioBuffer\"; name = \"blip\"; src_file = \"Au/blip.tone\" }\n"
          "rc_Resource { class_id = \"AudioBufferSet\"; name = \"ui\"; src_file = \"Au/ui.bufferset\" }\n"
          "rc_Resource { class_id = \"AudioScene\"; name = \"menu\"; src_file = \"Au/menu.audioscene\" }\n");
  t.write("src/packages/Au/blip.tone", "# a blip\nfrequency 1000\nseconds 0.25\nchannels 1\n");
  t.write("src/packages/Au/ui.bufferset", "select blip\nback blip blip\n");
  t.write("src/packages/Au/menu.audioscene", "ambient wind\nmusic theme\n");
}

TEST(AudioRecipes, MusicSoundsSetsAndScenesAreMadeFromTheirSources)
{
  support::TempDir t;
  write_audio_fixture(t);
  qwpack::BuildReport r;
  ASSERT_TRUE(build_audio_content(t, &r)) << (r.errors.empty() ? "" : r.errors[0]);

  // The music is an Ogg Vorbis file in the archive that the music stream's decoder takes.
  ArchiveFS archive;
  archive.bind((t / "out/Quillwind.tarc").c_str(), nullptr, 65536);
  io::InStream* music = archive.open_read("music/theme.ogg");
  ASSERT_NE(music, nullptr);
  OggStream ogg;
  ASSERT_TRUE(ogg.open(music, 65536));
  EXPECT_EQ(ogg.sample_rate(), 44100u);
  int chunks = 0;
  while (ogg.decode_chunk()) ++chunks;
  // 1.5 s at 44100 Hz is 66150 frames; at 4 bytes a frame that is 264600 bytes, or 4.04 chunks of
  // 65536. The cast drops the fraction, so 4 is expected and the last 2456 bytes don't count as a
  // chunk.
  EXPECT_EQ(chunks, int(1.5 * 44100 * 4 / 65536));
  // The decoder reads from the archive's stream, so it is closed before the stream goes back to
  // the archive.
  ogg.close();
  archive.close(music);
  EXPECT_EQ(archive.open_read("music/theme.tone"), nullptr);

  ResourceCache& cache = ResourceCache::instance();
  cache.initialize();
  ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
  AudioBufferSet::register_class();
  AudioScenePool scenes;
  cache.register_class(&scenes);
  cache.add_search_dir((t / "out").c_str());
  ASSERT_TRUE(cache.load_package("Au"));
  EXPECT_NE(AudioSystem::find_buffer("blip"), 0u);
  auto* set = AudioBufferSet::from_handle(AudioBufferSet::find_set_handle("ui"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->entry_count(), 2u);
  EXPECT_STREQ(set->entry(1).semantic, "back");
  // The source line lists blip twice, and the repeat counts as a second variant.
  EXPECT_EQ(set->entry(1).variant_count, 2u);
  auto* menu = static_cast<AudioScene*>(scenes.get(HString("menu")));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->music_count(), 1u);
  EXPECT_STREQ(menu->music_streams()[0].name, "theme");
  cache.unload_all();
  // The pool is a local, while the cache is a singleton that outlives it, so it must be
  // unregistered before this scope ends.
  cache.unregister_class(&scenes);
  AudioBufferSet::unregister_class();
  AudioSystem::instance().uninitialize();
  cache.uninitialize();
}

TEST(AudioRecipes, ABadSourceNamesItsFileAndLine)
{
  struct Case {
    const char* file;
    const char* text;
    const char* where;
  } cases[] = {
      {"data/music/theme.tone", "frequency 220\nseconds forever\n", "data/music/theme.tone:2: error:"},
      {"packages/Au/blip.tone", "seconds 1\n", "packages/Au/blip.tone:1: error: no frequency"},
      {"packages/Au/ui.bufferset", "select blip\n\nback\n", "packages/Au/ui.bufferset:3: error:"},
      {"packages/Au/menu.audioscene", "ambient wind\nsong theme\n", "packages/Au/menu.audioscene:2: error:"},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps one broken source in each build, which is why exactly one
    // error is expected.
    support::TempDir t;
    write_audio_fixture(t);
    t.write(std::string("src/") + c.file, c.text);
    qwpack::BuildReport r;
    EXPECT_FALSE(build_audio_content(t, &r)) << c.file;
    ASSERT_EQ(r.errors.size(), 1u) << c.file;
    EXPECT_NE(r.errors[0].find(c.where), std::string::npos) << r.errors[0];
  }
}

} // namespace
