#pragma once
// The engine's one audio device over OpenAL: opens a device and context, measures the voices and
// buffers the device really offers, owns the listener, and makes the buffers and sources.
#include <atomic>
#include <cstdint>

#include "audio/audio_AudioDevice.h"

struct ALCdevice_struct;
struct ALCcontext_struct;
class AudioListenerAL;

class AudioDeviceAL final : public AudioDevice {
public:
  AudioDeviceAL() = default;
  ~AudioDeviceAL() override;

  bool initialize(const DataNode* config) override;
  bool uninitialize() override;
  AudioBuffer* create_buffer(const char* name) override;
  AudioListener* listener() override;
  AudioSource* create_source() override;
  bool destroy_source(AudioSource* source) override;
  MusicStream* create_music_stream() override;
  bool destroy_music_stream(MusicStream* stream, io::InStream* file) override;
  float doppler_factor() override;
  bool set_doppler_factor(float f) override;
  float doppler_velocity() override;
  bool set_doppler_velocity(float v) override;
  float speed_of_sound() override;
  bool set_speed_of_sound(float s) override;
  bool distance_model_disabled() override;
  bool enable_distance_model(bool on) override;
  int32_t distance_model() override;
  bool set_distance_model(int32_t model) override;
  bool process() override;
  bool suspend() override;
  bool hardware_mixing() const override { return _hardware != 0; }
  uint32_t sample_rate() const override { return uint32_t(_sample_rate); }
  uint32_t bits_per_sample() const override { return uint32_t(_bits_per_sample); }
  // A device that is not open has no voices to make sources on (the source pool then stays empty).
  uint32_t mono_voices() const override { return is_usable() ? uint32_t(_mono_voices) : 0; }
  uint32_t stereo_voices() const override { return uint32_t(_stereo_voices); }
  uint32_t max_buffers() const override { return uint32_t(_max_buffers); }
  uint32_t refresh_rate() const override { return uint32_t(_refresh); }
  uint32_t listener_count() const override { return 1; }
  float depth_figure() const override { return _depth_figure; }
  void dump_details() override;

  ALCdevice_struct* al_device() const { return _al_device; }
  uint32_t buffer_counter() const { return _buffer_counter; }
  uint32_t source_counter() const { return _source_counter.load(std::memory_order_relaxed); }
  bool valid() const { return _valid != 0; }

private:
  bool is_usable() const { return _al_device && _al_context; }
  // Opens the device chain; false when no device opens.
  bool open_device();
  bool probe_voices();
  uint32_t probe_buffers();

  AudioListenerAL* _listener = nullptr;
  ALCdevice_struct* _al_device = nullptr;
  ALCcontext_struct* _al_context = nullptr;
  uint32_t _buffer_counter = 0;
  // Sources are made on the main thread and by the music worker.
  std::atomic<uint32_t> _source_counter{0};
  int32_t _sample_rate = 44100;
  int32_t _bits_per_sample = 16;
  int32_t _refresh = 60;
  int32_t _mono_voices = 64;
  int32_t _stereo_voices = 8;
  int32_t _max_buffers = 4096;
  uint8_t _valid = 0;
  uint8_t _hardware = 1;
  float _depth_figure = 44.0f;
  // The model a re-enable puts back: OpenAL has no switch for the distance model, only AL_NONE.
  int32_t _enabled_model = ModelInverseClamped;
};
