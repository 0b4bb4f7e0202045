#pragma once
// The "AudioBuffer" record: 16-bit PCM, mono or stereo.
#include <cstdint>
#include <string>

namespace pack {

constexpr uint8_t AudioBufferVersion = 2;
// The engine refuses shorter sample data; the writer pads with silence up to it.
constexpr uint32_t AudioBufferMinData = 12288;

struct AudioBufferData {
  uint32_t sample_rate = 44100;
  uint16_t bits = 16;
  uint16_t channels = 1;
  std::string pcm;  // interleaved little-endian samples
};

// The record payload. Sample data shorter than the engine's minimum is padded with silence, with a
// warning on the channel "pack" and *padded set.
std::string write_AudioBuffer(const AudioBufferData& data, bool* padded = nullptr);

} // namespace pack
