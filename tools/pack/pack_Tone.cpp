#include "tools/pack/pack_Tone.h"

#include <cmath>
#include <sstream>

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

namespace pack {

bool parse_ToneDescription(const std::string& text, ToneDesc* out, std::string* error)
{
  *out = ToneDesc();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto refuse = [&](const std::string& what) {
    *error = std::to_string(number) + ": error: " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    double v = 0.0;
    if (!(words >> v)) return refuse("\"" + key + "\" needs a number");
    std::string rest;
    if (words >> rest) return refuse("one value after \"" + key + "\"");
    if (key == "frequency") {
      if (!(v > 0.0 && v < 20000.0)) return refuse("frequency outside (0, 20000) Hz");
      out->frequencies.push_back(v);
    } else if (key == "seconds") {
      if (!(v > 0.0 && v <= 600.0)) return refuse("seconds outside (0, 600]");
      out->seconds = v;
    } else if (key == "rate") {
      if (!(v >= 8000.0 && v <= 192000.0)) return refuse("rate outside [8000, 192000]");
      out->rate = uint32_t(v);
    } else if (key == "channels") {
      if (v != 1.0 && v != 2.0) return refuse("channels must be 1 or 2");
      out->channels = uint16_t(v);
    } else if (key == "amplitude") {
      if (!(v > 0.0 && v <= 1.0)) return refuse("amplitude outside (0, 1]");
      out->amplitude = v;
    } else {
      return refuse("unknown key \"" + key + "\"");
    }
  }
  if (out->frequencies.empty()) {
    *error = std::to_string(number) + ": error: no frequency";
    return false;
  }
  return true;
}

std::string tone_pcm16(const ToneDesc& d)
{
  std::vector<std::string> parts;
  for (double f : d.frequencies) parts.push_back(sine_pcm16(f, d.seconds, d.rate, d.channels, d.amplitude));
  std::string mix = parts.empty() ? std::string() : parts[0];
  for (size_t i = 0; i + 1 < mix.size(); i += 2) {
    int sum = 0;
    for (const std::string& p : parts) sum += int16_t(uint16_t(uint8_t(p[i]) | uint8_t(p[i + 1]) << 8));
    if (sum > 32767) sum = 32767;
    if (sum < -32768) sum = -32768;
    mix[i] = char(uint16_t(sum) & 0xFF);
    mix[i + 1] = char(uint16_t(sum) >> 8);
  }
  return mix;
}

} // namespace pack
