#pragma once
// The Vorbis decoder of one music file, read through an engine stream in chunks of a fixed size.
#include <cstdint>

struct OggVorbis_File;

namespace io {
class InStream;
}

class OggStream {
public:
  OggStream() = default;
  ~OggStream() { close(); }
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Stereo files only; the stream stays the caller's.
  bool open(io::InStream* stream, uint32_t chunk_size);
  // Fills the chunk with decoded 16-bit samples, zeros after the last; false when the decoder ran dry
  // before the chunk was full (or nothing is open).
  bool decode_chunk();
  // Back to the first sample.
  bool rewind();
  void close();

  const uint8_t* data() const { return _chunk; }
  uint32_t chunk_size() const { return _chunk_size; }
  bool at_end() const { return _end != 0; }
  bool is_open() const { return _vf != nullptr; }
  // The file's rate, 0 while closed.
  uint32_t sample_rate() const { return _sample_rate; }

private:
  uint8_t* _chunk = nullptr;
  uint32_t _chunk_size = 0;
  int32_t _bitstream = 0;
  uint8_t _end = 1;
  OggVorbis_File* _vf = nullptr;
  uint32_t _sample_rate = 0;
};
