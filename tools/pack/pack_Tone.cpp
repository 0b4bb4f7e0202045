/*
 * Turns a line-based sound description into samples. Parsing fills a ToneDesc, which then takes
 * one of two routes: without voices its frequencies are summed as steady sines, and with voices
 * each one is synthesised into a mono buffer, panned, mixed and scaled to the wanted peak. The
 * 16-bit output uses the float mix only on the voice route. Once a description has a voice, its
 * plain frequencies are not heard.
 */
#include "tools/pack/pack_Tone.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string sine_pcm16(double frequency, double seconds, uint32_t rate, uint16_t channels, double amplitude)
{
  Bytes b;
  // Adding 0.5 rounds to the nearest frame instead of dropping a fraction.
  uint64_t frames = uint64_t(seconds * rate + 0.5);
  const double step = 2.0 * 3.14159265358979323846 * frequency / rate;
  for (uint64_t i = 0; i < frames; ++i) {
    // The phase comes from the frame number, not a running sum, so rounding errors do not build up
    // over a long tone.
    double v = amplitude * std::sin(step * double(i));
    int32_t s = int32_t(std::lround(v * 32767.0));
    // An amplitude up to 1 stays within 32767; the limits matter for larger ones, which would
    // otherwise wrap round in 16 bits.
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    for (uint16_t c = 0; c < channels; ++c) b.u16(uint16_t(int16_t(s)));
  }
  return b.take();
}

} // namespace pack

namespace pack {

// Reads one line at a time and stops at the first bad one. On failure *out keeps whatever was read
// before that line, so it should be used only after a true result. Settings such as "rate" may
// stand anywhere, since nothing is rendered here.
bool parse_ToneDescription(const std::string& text, ToneDesc* out, std::string* error)
{
  *out = ToneDesc();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  size_t group = 0; // the first voice the shaping lines apply to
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
    std::string wave;
    // Only these two keys read a wave. For the others it stays empty, which skips both the search
    // and the unknown-wave test below.
    if ((key == "voice" || key == "notes") && !(words >> wave)) return refuse("\"" + key + "\" needs a wave");
    // The order must match ToneVoice::Wave, because the index found here is cast to that enum.
    const char* waves[] = {"sine", "square", "saw", "triangle", "noise"};
    size_t wave_index = 0;
    while (!wave.empty() && wave_index < 5 && wave != waves[wave_index]) ++wave_index;
    if (!wave.empty() && wave_index == 5) return refuse("unknown wave \"" + wave + "\"");
    if (key == "notes") {
      // "notes <wave> <step s> <start s> <note>...": a note name (C4, Fs3 for F sharp, Bb2) sounds for one step, "-"
      // holds the note before for another, "." rests.
      double step = 0, at = 0;
      if (!(words >> step >> at) || !(step > 0) || at < 0) return refuse("\"notes <wave> <step s> <start s> <note>...\"");
      group = out->voices.size();
      // The step is added in the loop header, so rests and holds, which leave by continue, move
      // the time on as well.
      for (std::string n; words >> n; at += step) {
        if (n == ".") continue;
        if (n == "-") {
          // Comparing with group keeps a leading "-" from lengthening a voice of an earlier line.
          if (out->voices.size() == group) return refuse("\"-\" holds no note");
          out->voices.back().length += step;
          continue;
        }
        // Semitones above C, since an octave number changes at C and not at A.
        static const int names[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        const char letter = char(std::toupper(uint8_t(n[0])));
        if (letter < 'A' || letter > 'G') return refuse("\"" + n + "\" is not a note");
        size_t k = 1;
        int semis = names[letter - 'A'];
        if (k < n.size() && n[k] == 's') semis++, k++; // '#' starts a comment: sharps are written "s"
        else if (k < n.size() && n[k] == 'b') semis--, k++;
        char* end = nullptr;
        const long octave = std::strtol(n.c_str() + k, &end, 10);
        // The octave must be present and run to the end of the word, so "C" and "C4x" are both
        // refused.
        if (k >= n.size() || *end || octave < 0 || octave > 8) return refuse("\"" + n + "\" is not a note");
        ToneVoice t;
        t.wave = ToneVoice::Wave(wave_index);
        t.start = at;
        t.length = step;
        // Notes are numbered so that A4 is (4 + 1) * 12 + 9 = 69, which gives 440 Hz. C4 is 60,
        // nine semitones lower, about 261.6 Hz.
        t.frequency = 440.0 * std::pow(2.0, double((octave + 1) * 12 + semis - 69) / 12.0);
        out->voices.push_back(t);
      }
      if (out->voices.size() == group) return refuse("\"notes\" without a note");
      continue;
    }
    std::vector<double> v;
    for (std::string w; words >> w;) {
      char* end = nullptr;
      const double x = std::strtod(w.c_str(), &end);
      // Text left after the number, as in "5x", refuses the whole word.
      if (*end || w.empty()) return refuse("\"" + key + "\" needs numbers, not \"" + w + "\"");
      v.push_back(x);
    }
    auto count = [&](size_t least, size_t most) {
      return v.size() >= least && v.size() <= most;
    };
    // Shaping lines apply to the last voice, or to every voice of the last "notes" line.
    const bool any = group < out->voices.size();
    // Has to run before a shaping key touches v, as it proves that the values exist. It has
    // already set the error when it returns false.
    auto shaping = [&](size_t n) -> bool {
      if (!any) return refuse("\"" + key + "\" before any voice");
      if (!count(n, n)) return refuse("\"" + key + "\" takes " + std::to_string(n) + " number" + (n > 1 ? "s" : ""));
      return true;
    };
    if (key == "voice") {
      ToneVoice t;
      t.wave = ToneVoice::Wave(wave_index);
      if (!count(3, 4)) return refuse("\"voice <wave> <start> <length> <frequency> [<end frequency>]\"");
      t.start = v[0];
      t.length = v[1];
      t.frequency = v[2];
      t.end_frequency = v.size() > 3 ? v[3] : 0;
      if (t.start < 0 || !(t.length > 0)) return refuse("a voice starts at 0 or later and lasts");
      if (!(t.frequency > 0 && t.frequency < 20000) || t.end_frequency < 0 || t.end_frequency >= 20000)
        return refuse("frequency outside (0, 20000) Hz");
      // From here the shaping lines reach this voice alone; earlier voices keep what they were
      // given.
      group = out->voices.size();
      out->voices.push_back(t);
      continue;
    }
    auto each = [&](auto set) {
      for (size_t i = group; i < out->voices.size(); ++i) set(out->voices[i]);
    };
    if (key == "envelope") {
      if (!shaping(4)) return false;
      if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[2] > 1 || v[3] < 0) return refuse("envelope values out of range");
      each([&](ToneVoice& t) { t.attack = v[0], t.decay = v[1], t.sustain = v[2], t.release = v[3]; });
      continue;
    }
    if (key == "lowpass" || key == "highpass") {
      if (!shaping(1)) return false;
      // Negating the wanted range also refuses a NaN, which strtod accepts and which fails every
      // comparison.
      if (!(v[0] > 0 && v[0] < 20000)) return refuse("cut-off outside (0, 20000) Hz");
      each([&](ToneVoice& t) { (key == "lowpass" ? t.lowpass : t.highpass) = v[0]; });
      continue;
    }
    if (key == "gain" || key == "pan") {
      if (!shaping(1)) return false;
      if (key == "gain" && !(v[0] >= 0 && v[0] <= 4)) return refuse("gain outside [0, 4]");
      if (key == "pan" && !(v[0] >= -1 && v[0] <= 1)) return refuse("pan outside [-1, 1]");
      each([&](ToneVoice& t) { (key == "gain" ? t.gain : t.pan) = v[0]; });
      continue;
    }
    if (key == "vibrato" || key == "fm" || key == "tremolo") {
      if (!shaping(2)) return false;
      if (v[0] < 0 || v[1] < 0) return refuse("\"" + key + "\" values are not negative");
      if (key == "tremolo" && v[1] > 1) return refuse("tremolo depth outside [0, 1]");
      each([&](ToneVoice& t) {
        if (key == "vibrato") t.vibrato_rate = v[0], t.vibrato_depth = v[1];
        else if (key == "fm") t.fm_ratio = v[0], t.fm_index = v[1];
        else t.tremolo_rate = v[0], t.tremolo_depth = v[1];
      });
      continue;
    }
    // The keys left are sound-wide settings of exactly one number, so v[0] exists below.
    if (v.size() != 1) return v.empty() ? refuse("\"" + key + "\" needs a number") : refuse("one value after \"" + key + "\"");
    const double x = v[0];
    if (key == "frequency") {
      if (!(x > 0.0 && x < 20000.0)) return refuse("frequency outside (0, 20000) Hz");
      out->frequencies.push_back(x);
    } else if (key == "seconds") {
      if (!(x > 0.0 && x <= 600.0)) return refuse("seconds outside (0, 600]");
      out->seconds = x;
    } else if (key == "rate") {
      if (!(x >= 8000.0 && x <= 192000.0)) return refuse("rate outside [8000, 192000]");
      // A fraction is cut off: 22050.9 becomes 22050.
      out->rate = uint32_t(x);
    } else if (key == "channels") {
      if (x != 1.0 && x != 2.0) return refuse("channels must be 1 or 2");
      out->channels = uint16_t(x);
    } else if (key == "amplitude") {
      if (!(x > 0.0 && x <= 1.0)) return refuse("amplitude outside (0, 1]");
      out->amplitude = x;
    } else if (key == "seed") {
      out->seed = uint32_t(x);
    } else if (key == "loop") {
      out->loop = x != 0;
    } else {
      return refuse("unknown key \"" + key + "\"");
    }
  }
  if (out->frequencies.empty() && out->voices.empty()) {
    *error = std::to_string(number) + ": error: no frequency";
    return false;
  }
  return true;
}

namespace {

// One voice rendered into a mono buffer of n frames (its start and length in the sound's time).
void render_tone_voice(const ToneVoice& v, uint32_t rate, uint32_t seed, std::vector<float>* out)
{
  constexpr double two_pi = 2.0 * 3.14159265358979323846;
  const size_t n = out->size();
  // Times are cut to whole frames: a start of 0.5 s at 44100 Hz is frame 22050. A voice running
  // past the buffer is cut short by the loop's second test.
  const size_t first = size_t(v.start * rate), frames = size_t(v.length * rate);
  double phase = 0, mod_phase = 0, low = 0, high_low = 0;
  uint32_t noise = seed * 0x9E3779B9u + 0x7F4A7C15u;
  // The xorshift generator below would stay at zero for good if it started there.
  if (!noise) noise = 1;
  // One-pole coefficients: 1000 Hz at a rate of 44100 gives about 0.133. When a filter is off, 1
  // lets the low-pass follow its input exactly and 0 skips the high-pass.
  const double a_low = v.lowpass > 0 ? 1.0 - std::exp(-two_pi * v.lowpass / rate) : 1.0;
  const double a_high = v.highpass > 0 ? 1.0 - std::exp(-two_pi * v.highpass / rate) : 0.0;
  for (size_t i = 0; i < frames && first + i < n; ++i) {
    const double t = double(i) / rate;
    const double along = frames > 1 ? double(i) / double(frames - 1) : 0.0;
    // The glide is geometric, so equal times cover equal musical intervals: from 200 to 800 Hz the
    // midpoint is 400, not 500.
    double f = v.end_frequency > 0 ? v.frequency * std::pow(v.end_frequency / v.frequency, along) : v.frequency;
    // The depth is in semitones either way; 12 would swing between half and twice the frequency.
    if (v.vibrato_depth > 0) f *= std::pow(2.0, v.vibrato_depth / 12.0 * std::sin(two_pi * v.vibrato_rate * t));
    double x = 0;
    switch (v.wave) {
    case ToneVoice::Sine: {
      const double mod = v.fm_index > 0 ? v.fm_index * std::sin(mod_phase) : 0.0;
      x = std::sin(phase + mod);
      break;
    }
    case ToneVoice::Square: x = std::fmod(phase, two_pi) < two_pi / 2 ? 1.0 : -1.0; break;
    case ToneVoice::Saw: x = std::fmod(phase, two_pi) / (two_pi / 2) - 1.0; break;
    case ToneVoice::Triangle: {
      // u is the position in the cycle: 0 gives -1, 0.5 gives 1, and it falls back to -1 at the
      // end.
      const double u = std::fmod(phase, two_pi) / two_pi;
      x = u < 0.5 ? 4 * u - 1 : 3 - 4 * u;
      break;
    }
    case ToneVoice::Noise:
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      // Maps the 32-bit state onto the range -1 to 1.
      x = double(noise) / 2147483648.0 - 1.0;
      break;
    }
    // The phase is accumulated because f may change on each frame; multiplying the current f by
    // the time would make the wave jump during a glide.
    phase += two_pi * f / rate;
    mod_phase += two_pi * f * v.fm_ratio / rate;
    // Dropping whole turns keeps precision in long voices and leaves the waveforms unchanged.
    if (phase > 1e6) phase = std::fmod(phase, two_pi), mod_phase = std::fmod(mod_phase, two_pi);
    low += a_low * (x - low);
    x = low;
    if (a_high > 0) {
      // The high-pass is the signal minus its own low-passed copy.
      high_low += a_high * (x - high_low);
      x -= high_low;
    }
    // Attack, decay to the sustain level, and the release at the end of the voice's length.
    double env = v.sustain;
    // With a zero attack or decay its test cannot hold, so neither division is by zero.
    if (t < v.attack) env = t / v.attack;
    else if (t < v.attack + v.decay) env = 1.0 - (1.0 - v.sustain) * (t - v.attack) / v.decay;
    const double left = v.length - t;
    // The release multiplies the envelope, so it also works when it overlaps the attack or decay.
    // With 0.2 s of release and 0.1 s left, the level is halved.
    if (left < v.release) env *= std::max(0.0, left / v.release);
    // The factor moves between 1 and 1 - depth, so tremolo only lowers the level.
    if (v.tremolo_depth > 0) env *= 1.0 - v.tremolo_depth * 0.5 * (1.0 - std::cos(two_pi * v.tremolo_rate * t));
    (*out)[first + i] += float(x * env * v.gain);
  }
}

} // namespace

std::vector<float> tone_samples(const ToneDesc& d)
{
  const uint16_t ch = d.channels;
  const size_t frames = size_t(d.seconds * d.rate + 0.5);
  if (d.voices.empty()) {
    std::vector<float> out(frames * ch);
    const double two_pi = 2.0 * 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
      double x = 0;
      for (double f : d.frequencies) x += d.amplitude * std::sin(two_pi * f / d.rate * double(i));
      // Plain tones are limited rather than scaled: four at 0.3 can reach 1.2 and are cut at 1.
      for (uint16_t c = 0; c < ch; ++c) out[i * ch + c] = float(std::clamp(x, -1.0, 1.0));
    }
    return out;
  }
  // A loop is rendered longer by a crossfade's length; that tail is then faded into the head, so the
  // sample after the last one (the first, on the next turn) follows without a step.
  const size_t fade = d.loop ? std::min(frames / 4, size_t(0.05 * d.rate)) : 0;
  // In mono the right buffer stays empty, and the later passes over it do nothing.
  std::vector<float> left(frames + fade, 0.0f), right(ch == 2 ? frames + fade : 0, 0.0f);
  std::vector<float> voice(frames + fade);
  uint32_t k = 0;
  for (const ToneVoice& v : d.voices) {
    std::fill(voice.begin(), voice.end(), 0.0f);
    // Each voice gets its own seed, so two noise voices do not produce the same samples.
    render_tone_voice(v, d.rate, d.seed + 7919u * k++, &voice);
    // Equal-power panning.
    const double angle = (v.pan + 1) * 0.25 * 3.14159265358979323846;
    // In stereo the centre gives both sides a gain of 1, and hard left gives about 1.414 and 0.
    // Mono ignores the pan.
    const float gl = ch == 2 ? float(std::cos(angle) * std::sqrt(2.0)) : 1.0f, gr = float(std::sin(angle) * std::sqrt(2.0));
    for (size_t i = 0; i < voice.size(); ++i) {
      left[i] += voice[i] * gl;
      if (ch == 2) right[i] += voice[i] * gr;
    }
  }
  for (std::vector<float>* c : {&left, &right}) {
    if (c->empty()) continue;
    for (size_t i = 0; i < fade; ++i) {
      // At i = 0 the weight is 0, so the first sample is wholly the tail's first, the one that
      // naturally follows the last frame kept.
      const float w = float(i) / float(fade);
      (*c)[i] = (*c)[i] * w + (*c)[frames + i] * (1 - w);
    }
    c->resize(frames);
  }
  // One peak over both channels gives one scale, which preserves the stereo balance.
  float peak = 0;
  for (float x : left) peak = std::max(peak, std::fabs(x));
  for (float x : right) peak = std::max(peak, std::fabs(x));
  // Silence has no peak to scale by, so it stays zero instead of dividing by zero.
  const float scale = peak > 0 ? float(d.amplitude) / peak : 0.0f;
  std::vector<float> out(frames * ch);
  for (size_t i = 0; i < frames; ++i) {
    out[i * ch] = left[i] * scale;
    if (ch == 2) out[i * ch + 1] = right[i] * scale;
  }
  return out;
}

std::string tone_pcm16(const ToneDesc& d)
{
  if (d.voices.empty()) {
    // Plain tones keep their sum of separately rounded sines.
    std::vector<std::string> parts;
    for (double f : d.frequencies) parts.push_back(sine_pcm16(f, d.seconds, d.rate, d.channels, d.amplitude));
    std::string mix = parts.empty() ? std::string() : parts[0];
    // All parts share length, rate and channels, so one byte offset finds the same sample in each.
    // The low byte comes first, and the sum is limited only once complete.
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
  Bytes b;
  for (float x : tone_samples(d)) {
    const int32_t s = std::clamp(int32_t(std::lround(double(x) * 32767.0)), -32768, 32767);
    b.u16(uint16_t(int16_t(s)));
  }
  return b.take();
}

} // namespace pack
