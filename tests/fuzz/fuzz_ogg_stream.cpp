// Music files are read through the engine's streams by vorbisfile: any bytes must be refused or decode
// in whole chunks, rewind and decode again, the callbacks never leaving the stream's bytes.
#include <cstdint>

#include "Core/io_MemStream.h"
#include "audio/audio_OggStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 18)) return 0;
  InMemStream s(data, uint32_t(size));
  OggStream ogg;
  if (ogg.open(&s, 4096)) {
    for (int i = 0; i < 16 && ogg.decode_chunk(); ++i) {
    }
    ogg.rewind();
    ogg.decode_chunk();
  }
  ogg.close();
  return 0;
}
