#pragma once
// The engine module that owns the audio device: makes it by class name, hands it its "audio"
// configuration, registers the "AudioBuffer" resource class, and keeps the master, effects and music
// volumes the sources and music streams derive their gains from.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Module.h"

class AudioDevice;
class AudioBufferPool;

class AudioSystem : public Module {
public:
  using DeviceFactory = AudioDevice* (*)();

  // The one audio system, made on first use and kept for the whole process.
  static AudioSystem& instance();

  const char* name() const override { return "AudioSystem"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  // Per-frame audio work belongs to the audio world and the music player.
  void on_update(float) override {}

  // Null while there is no device; every user tests it.
  AudioDevice* device() const { return _device; }

  static float get_master_volume();
  static float get_sfx_volume();
  static float get_music_volume();
  static void set_sfx_volume(float v);
  static void set_music_volume(float v);

  // The handle of the named "AudioBuffer" resource; 0 when no loaded package holds it.
  static uint32_t find_buffer(const char* name);
  static uint32_t find_buffer_by_id(uint32_t name_hash);

  // Enters or replaces a device class in the registry (kept sorted by name hash).
  static void register_device_class(const char* class_name, DeviceFactory factory);

private:
  AudioSystem();
  ~AudioSystem() override;

  AudioDevice* _device = nullptr;
  const char* _device_class = "AudioDeviceAL";
  AudioBufferPool* _buffers = nullptr;
};
