#pragma once
// One sound's PCM samples as a cached "AudioBuffer" resource. Each buffer holds a handle of the engine's
// handle table (type 1), so sounds and sources can keep a 32-bit name that goes stale safely.
#include <cstdint>

#include "resources/rc_Resource.h"

class AudioBuffer : public Resource {
public:
  static constexpr uint32_t HandleType = 1;

  explicit AudioBuffer(const char* name);
  ~AudioBuffer() override;

  uint32_t handle() const { return _handle; }

  virtual uint32_t channels() const = 0;
  virtual uint32_t bits_per_sample() const = 0;
  virtual uint32_t data_size() const = 0;
  virtual uint32_t sample_rate() const = 0;
  virtual bool fill(const void* pcm, uint32_t size) = 0;
  virtual bool set_format(uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t size) = 0;
  virtual bool is_valid() const = 0;
  virtual bool generate() = 0;

  // The buffer behind a handle, or null for 0 or a stale handle.
  static AudioBuffer* from_handle(uint32_t handle);

protected:
  uint32_t _handle = 0;
  uint32_t _reserved = 0;
};
