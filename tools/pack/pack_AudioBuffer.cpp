/*
 * Writes a 36-byte header and then the samples, after bringing short sample data up to the
 * minimum.
 */
#include "tools/pack/pack_AudioBuffer.h"

#include "Core/dbg_Log.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_AudioBuffer(const AudioBufferData& data, bool* padded)
{
  std::string pcm = data.pcm;
  bool short_data = pcm.size() < AudioBufferMinData;
  if (short_data) {
    Log::warning("pack", "AudioBuffer: %u bytes of samples padded with silence to %u\n", unsigned(pcm.size()),
                 AudioBufferMinData);
    // Padding precedes the header, so the size field counts the silence: 10000 bytes of samples
    // are written with size 12288.
    pcm.resize(AudioBufferMinData, '\0');
  }
  if (padded) *padded = short_data;

  Bytes b;
  b.u32(1);  // PCM
  b.u32(data.sample_rate);
  b.u32(0);
  b.u16(data.bits);
  b.u16(data.channels);
  b.u32(uint32_t(pcm.size()));
  for (int i = 0; i < 4; ++i) b.u32(0);
  b.raw(pcm);
  return b.take();
}

} // namespace pack
