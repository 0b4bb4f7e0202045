#pragma once
// "AudioBuffer" record payloads exactly as given, for the malformed cases the content writer never
// makes: odd sizes, other depths or channel counts, other sample types, sizes past the record's end.
#include <cstdint>
#include <string>

namespace support {

struct RawAudioBuffer {
  uint32_t type = 1;
  uint32_t sample_rate = 44100;
  uint16_t bits = 16;
  uint16_t channels = 1;
  uint32_t declared_size = 0;  // the size field; the pcm bytes follow as they are
  std::string pcm;
};

std::string raw_audio_buffer(const RawAudioBuffer& r);

// A record whose size field matches `bytes` bytes of silence.
inline RawAudioBuffer silent_audio_buffer(uint32_t bytes, uint16_t channels = 1, uint16_t bits = 16)
{
  RawAudioBuffer r;
  r.bits = bits;
  r.channels = channels;
  r.declared_size = bytes;
  r.pcm.assign(bytes, '\0');
  return r;
}

} // namespace support
