/*
 * Loads a whole wave file into memory and walks its chunks from byte 12, remembering the format
 * until the samples turn up, so the format chunk has to come first. Samples end up as interleaved
 * floats, which the level measurement then strides through one channel at a time. A failed read
 * can leave the channel count and rate already overwritten in the result.
 */
#include "tests/support/support_WaveFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace support {

namespace {

uint32_t wave_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t wave_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool wave_fail(std::string* error, const char* why)
{
  if (error) *error = why;
  return false;
}

} // namespace

double WaveData::rms(uint32_t channel, uint64_t begin, uint64_t end) const
{
  uint64_t n = frames();
  // Clamping first means a range wholly past the last frame fails the next test and gives 0, so
  // the division below never sees an empty range.
  if (end > n) end = n;
  if (begin >= end || channel >= channels) return 0.0;
  double sum = 0.0;
  for (uint64_t i = begin; i < end; ++i) {
    double v = samples[i * channels + channel];
    sum += v * v;
  }
  return std::sqrt(sum / double(end - begin));
}

bool read_wave(const std::string& path, WaveData* out, std::string* error)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return wave_fail(error, "cannot open");
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return wave_fail(error, "not RIFF/WAVE");
  uint16_t format = 0, bits = 0;
  bool have_fmt = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    uint32_t size = wave_le32(&b[at + 4]);
    const uint8_t* body = &b[at + 8];
    // A writer that was cut short leaves the data size unpatched: take what is there.
    size_t avail = b.size() - (at + 8);
    if (size > avail) size = uint32_t(avail);
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      format = wave_le16(body);
      out->channels = wave_le16(body + 2);
      out->sample_rate = wave_le32(body + 4);
      bits = wave_le16(body + 14);
      // The extensible form keeps the real format code further in, at byte 24 of the body, so a
      // 26-byte body is the least that holds it.
      if (format == 0xFFFE && size >= 26) format = wave_le16(body + 24);  // the sub-format GUID's first word
      have_fmt = true;
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (!have_fmt || out->channels == 0) return wave_fail(error, "data before fmt");
      out->samples.clear();
      if (format == 3 && bits == 32) {
        out->samples.resize(size / 4);
        std::memcpy(out->samples.data(), body, out->samples.size() * 4);
      } else if (format == 1 && bits == 16) {
        out->samples.resize(size / 2);
        // The cast to a signed type restores negative samples: bytes 00 80 become -32768 and so
        // -1.0, while 32767 lands just under 1.0.
        for (size_t i = 0; i < out->samples.size(); ++i)
          out->samples[i] = float(int16_t(wave_le16(body + 2 * i))) / 32768.0f;
      } else {
        return wave_fail(error, "unsupported sample format");
      }
      return true;
    }
    // Chunk bodies are padded to an even length that the size field leaves out: a 5-byte body
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return wave_fail(error, "no data chunk");
}

} // namespace support
