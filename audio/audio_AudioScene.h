#pragma once
// A packaged list of named ambient sounds and music streams ("AudioScene" resources). Past its name
// each record's bytes are kept as they are: nothing in the program reads them yet.
#include <cstdint>

#include "Core/core_NameTable.h"
#include "resources/rc_Resource.h"

class AudioScene : public Resource {
public:
  static constexpr uint8_t Version = 2;
  static constexpr uint32_t AmbientBytes = 32;
  static constexpr uint32_t MusicBytes = 48;

  struct AmbientSound {
    const char* name;
    uint8_t data[AmbientBytes];
  };
  struct MusicStreamRecord {
    const char* name;
    uint8_t data[MusicBytes];
  };

  explicit AudioScene(const char* name);
  ~AudioScene() override;

  void dump(int detail) override;
  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  uint32_t ambient_count() const { return _ambient_count; }
  uint32_t music_count() const { return _music_count; }
  const AmbientSound* ambient_sounds() const { return _ambient; }
  const MusicStreamRecord* music_streams() const { return _music; }

private:
  NameTable _names{&mem::str_mem()};
  AmbientSound* _ambient = nullptr;
  uint32_t _ambient_count = 0;
  MusicStreamRecord* _music = nullptr;
  uint32_t _music_count = 0;
};

// The "AudioScene" class pool.
class AudioScenePool final : public ResourcePool<AudioScene> {
public:
  AudioScenePool() : ResourcePool<AudioScene>("AudioScene", 64) {}
};
