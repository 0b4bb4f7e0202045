#pragma once
// Reads back what an audio back end wrote: RIFF/WAVE files with 32-bit float samples (plain or
// WAVE_FORMAT_EXTENSIBLE) or 16-bit PCM, as interleaved floats.
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct WaveData {
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  std::vector<float> samples;  // interleaved, full scale 1.0

  uint64_t frames() const { return channels ? samples.size() / channels : 0; }
  // RMS of one channel over frames [begin, end).
  double rms(uint32_t channel, uint64_t begin, uint64_t end) const;
};

// False, with the reason in *error, when the file is missing or not a form listed above.
bool read_wave(const std::string& path, WaveData* out, std::string* error = nullptr);

} // namespace support
