#pragma once
// An "AudioBuffer" resource in an OpenAL buffer: 16-bit PCM, mono or stereo, streamed in from its
// record (version 2) and uploaded; the samples are not kept after the upload.
#include <cstdint>

#include "audio/audio_AudioBuffer.h"

class AudioBufferAL final : public AudioBuffer {
public:
  static constexpr uint8_t Version = 2;
  static constexpr uint32_t TypePCM = 1;
  static constexpr uint32_t MinDataSize = 12288;
  static constexpr uint32_t MaxDataSize = 4194304;  // exclusive

  explicit AudioBufferAL(const char* name) : AudioBuffer(name) {}
  ~AudioBufferAL() override;

  bool load(io::InStream& s) override;
  // Deletes the OpenAL buffer; false, with the buffer still owned, when OpenAL refuses.
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  uint32_t channels() const override { return _channels; }
  uint32_t bits_per_sample() const override { return _bits_per_sample; }
  uint32_t data_size() const override { return _data_size; }
  uint32_t sample_rate() const override { return _sample_rate; }
  bool fill(const void* pcm, uint32_t size) override;
  bool set_format(uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t size) override;
  bool is_valid() const override;
  bool generate() override;

  uint32_t al_buffer() const { return _al_buffer; }
  bool generated() const { return _generated != 0; }

private:
  uint32_t _al_buffer = 0;
  uint32_t _sample_rate = 0;
  uint32_t _bits_per_sample = 0;
  uint32_t _channels = 0;
  uint32_t _data_size = 0;
  uint8_t _generated = 0;
};
