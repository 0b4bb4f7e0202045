#pragma once
// The audio device: the only way the audio system, the audio world, the music player, the source
// manager and the music worker reach the sound hardware, and the factory of buffers, sources and
// music streams.
#include <cstdint>

class AudioBuffer;
class AudioListener;
class AudioSource;
class DataNode;
class MusicStream;

namespace io {
class InStream;
}

class AudioDevice {
public:
  // Distance models as exchanged with the device.
  enum DistanceModel : int32_t {
    ModelNone = 0,
    ModelInverse = 1,
    ModelInverseClamped = 2,
    ModelLinear = 3,
    ModelLinearClamped = 4,
    ModelExponent = 5,
    ModelExponentClamped = 6,
  };

  virtual ~AudioDevice() = default;
  virtual bool initialize(const DataNode* config) = 0;
  virtual bool uninitialize() = 0;
  virtual void reserved() {}
  virtual AudioBuffer* create_buffer(const char* name) = 0;
  virtual AudioListener* listener() = 0;
  virtual AudioSource* create_source() = 0;
  virtual bool destroy_source(AudioSource* source) = 0;
  virtual MusicStream* create_music_stream() = 0;
  virtual bool destroy_music_stream(MusicStream* stream, io::InStream* file) = 0;
  virtual float doppler_factor() = 0;
  virtual bool set_doppler_factor(float f) = 0;
  virtual float doppler_velocity() = 0;
  virtual bool set_doppler_velocity(float v) = 0;
  virtual float speed_of_sound() = 0;
  virtual bool set_speed_of_sound(float s) = 0;
  virtual bool distance_model_disabled() = 0;
  virtual bool enable_distance_model(bool on) = 0;
  virtual int32_t distance_model() = 0;
  virtual bool set_distance_model(int32_t model) = 0;
  virtual bool process() = 0;
  virtual bool suspend() = 0;
  virtual bool hardware_mixing() const = 0;
  virtual uint32_t sample_rate() const = 0;
  virtual uint32_t bits_per_sample() const = 0;
  virtual uint32_t mono_voices() const = 0;
  virtual uint32_t stereo_voices() const = 0;
  virtual uint32_t max_buffers() const = 0;
  virtual uint32_t refresh_rate() const = 0;
  virtual uint32_t listener_count() const = 0;
  virtual float depth_figure() const = 0;
  virtual void dump_details() = 0;

  uint32_t class_id() const { return _class_id; }
  void set_class_id(uint32_t id) { _class_id = id; }

protected:
  uint32_t _class_id = 0;
};
