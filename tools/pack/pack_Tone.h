#pragma once
// Generated test and placeholder sounds: sine tones as 16-bit PCM.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// A sine tone of `seconds` at `rate`, the same in every channel, as interleaved little-endian int16
// samples; amplitude is a fraction of full scale.
std::string sine_pcm16(double frequency, double seconds, uint32_t rate = 44100, uint16_t channels = 1,
                       double amplitude = 0.5);

} // namespace pack

namespace pack {

// A generated sound described in text, one "key value" per line ('#' starts a comment): "frequency"
// in Hz (repeatable: the tones sound together, each at the amplitude), "seconds", "rate", "channels"
// (1 or 2) and "amplitude" (0 to 1).
struct ToneDesc {
  std::vector<double> frequencies;
  double seconds = 1.0;
  uint32_t rate = 44100;
  uint16_t channels = 2;
  double amplitude = 0.3;
};

// False with "<line>: error: <what>" in *error for an unknown key, a bad value or no frequency.
bool parse_ToneDescription(const std::string& text, ToneDesc* out, std::string* error);
// The tones mixed as interleaved little-endian int16 samples.
std::string tone_pcm16(const ToneDesc& d);

} // namespace pack
