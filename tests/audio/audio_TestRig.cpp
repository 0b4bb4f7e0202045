#include "tests/audio/audio_TestRig.h"

#include "Core/da_DataParser.h"
#include "Core/io_MemStream.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_PackageWriter.h"

namespace audio_test {

const DataNode* module_node(DataTree& tree, const std::string& text)
{
  tree.clear();
  if (text.empty()) return nullptr;
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "audio"))
      << parser.last_error();
  return tree.get_node("/AudioSystem");
}

bool AudioSystemTest::start(const std::string& module_text)
{
  ResourceCache::instance().initialize();
  return AudioSystem::instance().initialize(module_node(tree, module_text));
}

void AudioSystemTest::stop()
{
  for (const std::string& p : packages) ResourceCache::instance().unload_package(p.c_str());
  packages.clear();
  AudioDevice* d = AudioSystem::instance().device();
  for (AudioSourceAL* s : sources)
    if (!d || !d->destroy_source(s)) delete s;  // a source the test released already
  sources.clear();
  AudioSourceManager::instance().release_all();
  if (AudioSystem::instance().initialized()) AudioSystem::instance().uninitialize();
}

void AudioSystemTest::TearDown()
{
  stop();
  // The volumes belong to the process and only a configuration sets the master one: a test that
  // changed them starts the system once more with the defaults, so the next test finds them.
  if (AudioSystem::get_master_volume() != 1.0f || AudioSystem::get_sfx_volume() != 1.0f ||
      AudioSystem::get_music_volume() != 1.0f) {
    DataTree defaults;
    if (AudioSystem::instance().initialize(
            module_node(defaults, "AudioSystem { master_volume = 1; sfx_volume = 1; music_volume = 1 }")))
      AudioSystem::instance().uninitialize();
  }
}

AudioDeviceAL* AudioSystemTest::device() const { return static_cast<AudioDeviceAL*>(AudioSystem::instance().device()); }

AudioSourceAL* AudioSystemTest::make_source()
{
  AudioDevice* d = AudioSystem::instance().device();
  AudioSourceAL* s = d ? static_cast<AudioSourceAL*>(d->create_source()) : nullptr;
  if (s) sources.push_back(s);
  return s;
}

bool AudioSystemTest::load_sounds(const char* package, const std::vector<std::pair<std::string, std::string>>& records,
                                  uint8_t version)
{
  pack::PackageWriter w;
  for (const auto& r : records) w.add("AudioBuffer", r.first, r.second, version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  packages.push_back(package);
  return ResourceCache::instance().load_package_stream(s, package);
}

} // namespace audio_test
