#pragma once
// Generated test and placeholder sounds: sine tones as 16-bit PCM.
#include <cstdint>
#include <string>

namespace pack {

// A sine tone of `seconds` at `rate`, the same in every channel, as interleaved little-endian int16
// samples; amplitude is a fraction of full scale.
std::string sine_pcm16(double frequency, double seconds, uint32_t rate = 44100, uint16_t channels = 1,
                       double amplitude = 0.5);

} // namespace pack
