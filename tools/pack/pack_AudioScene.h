#pragma once
// The "AudioScene" record: named ambient sounds (36 bytes each) and music streams (52 bytes each); past
// the name index the records' bytes are kept as they are.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t AudioSceneVersion = 2;
constexpr uint32_t AudioSceneAmbientBytes = 32;
constexpr uint32_t AudioSceneMusicBytes = 48;

struct AudioSceneRecord {
  std::string name;
  std::string data;  // cut or zero-padded to the record's size
};

struct AudioSceneDesc {
  std::vector<AudioSceneRecord> ambient_sounds;
  std::vector<AudioSceneRecord> music_streams;
};

std::string write_AudioScene(const AudioSceneDesc& scene);

} // namespace pack
