#include "tools/pack/pack_Tone.h"

#include <cmath>

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string sine_pcm16(double frequency, double seconds, uint32_t rate, uint16_t channels, double amplitude)
{
  Bytes b;
  uint64_t frames = uint64_t(seconds * rate + 0.5);
  const double step = 2.0 * 3.14159265358979323846 * frequency / rate;
  for (uint64_t i = 0; i < frames; ++i) {
    double v = amplitude * std::sin(step * double(i));
    int32_t s = int32_t(std::lround(v * 32767.0));
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    for (uint16_t c = 0; c < channels; ++c) b.u16(uint16_t(int16_t(s)));
  }
  return b.take();
}

} // namespace pack
