/*
 * Packs a RawAudioBuffer field by field into record bytes, without checking declared_size against
 * the pcm that follows.
 */
#include "tests/support/support_AudioRecords.h"

#include "tools/pack/pack_Bytes.h"

namespace support {

std::string raw_audio_buffer(const RawAudioBuffer& r)
{
  pack::Bytes b;
  b.u32(r.type);
  b.u32(r.sample_rate);
  b.u32(0);
  b.u16(r.bits);
  b.u16(r.channels);
  b.u32(r.declared_size);
  for (int i = 0; i < 4; ++i) b.u32(0);
  b.raw(r.pcm);
  return b.take();
}

} // namespace support
