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

// A generated sound described in text, one "key value..." per line ('#' starts a comment).
//
// Plain tones: "frequency" in Hz (repeatable: the tones sound together, each at the amplitude),
// "seconds", "rate", "channels" (1 or 2) and "amplitude" (0 to 1).
//
// The synth: "voice <wave> <start s> <length s> <frequency Hz> [<end frequency Hz>]" adds a voice
// (wave "sine", "square", "saw", "triangle" or "noise"; the pitch glides to the end frequency), and the
// lines after it shape that voice: "envelope <attack> <decay> <sustain level> <release>" (seconds; the
// release ends the voice's length), "lowpass <Hz>", "highpass <Hz>" (one-pole filters), "gain <g>",
// "pan <-1..1>", "vibrato <Hz> <depth in semitones>", "fm <ratio> <index>" (a sine modulator),
// "tremolo <Hz> <depth 0..1>". A small score: "notes <wave> <step s> <start s> <note>..." adds one voice a
// note (C4, Fs3 for F sharp, Bb2 sound for a step, "-" holds the note before for another step, "." rests); the
// shaping lines after it apply to all of its notes. "seed <n>" seeds the noise. "loop 1" makes the sound a loop: its end runs
// into its start without a step. With voices, the mix is scaled so that its peak is the amplitude.
struct ToneVoice {
  enum Wave : uint8_t { Sine, Square, Saw, Triangle, Noise } wave = Sine;
  double start = 0, length = 0, frequency = 440, end_frequency = 0; // end 0: no glide
  double attack = 0.005, decay = 0, sustain = 1, release = 0.01;
  double lowpass = 0, highpass = 0; // 0: off
  double gain = 1, pan = 0;
  double vibrato_rate = 0, vibrato_depth = 0;
  double fm_ratio = 0, fm_index = 0;
  double tremolo_rate = 0, tremolo_depth = 0;
};

struct ToneDesc {
  std::vector<double> frequencies;
  std::vector<ToneVoice> voices;
  double seconds = 1.0;
  uint32_t rate = 44100;
  uint16_t channels = 2;
  double amplitude = 0.3;
  uint32_t seed = 1;
  bool loop = false;
};

// False with "<line>: error: <what>" in *error for an unknown key, a bad value, or neither a frequency
// nor a voice.
bool parse_ToneDescription(const std::string& text, ToneDesc* out, std::string* error);
// The tones mixed as interleaved little-endian int16 samples.
std::string tone_pcm16(const ToneDesc& d);
// The same before quantisation: interleaved floats in -1..1.
std::vector<float> tone_samples(const ToneDesc& d);

} // namespace pack
