#pragma once
// The audio system started on a real OpenAL device for a test, and packages of sounds loaded into the
// resource cache.
#include <gtest/gtest.h>

#include <string>

#include "Core/da_DataTree.h"
#include "audio/audio_AudioDeviceAL.h"

class AudioSourceAL;

namespace audio_test {

// The "AudioSystem" node of a module configuration text such as "AudioSystem { sfx_volume = 0.5 }";
// null for an empty text. The tree keeps the node.
const DataNode* module_node(DataTree& tree, const std::string& text);

class AudioSystemTest : public ::testing::Test {
protected:
  // Stops, and gives the process-wide volumes back their defaults for the next test.
  void TearDown() override;

  // Starts the audio system with that module configuration text ("" for none).
  bool start(const std::string& module_text = "");
  void stop();
  AudioDeviceAL* device() const;
  // A source made by the device; the test destroys it (or stop does).
  AudioSourceAL* make_source();
  // Loads a package of "AudioBuffer" records named after their resources.
  bool load_sounds(const char* package, const std::vector<std::pair<std::string, std::string>>& records,
                   uint8_t version = 2);

  DataTree tree;
  std::vector<AudioSourceAL*> sources;
  std::vector<std::string> packages;
};

} // namespace audio_test
