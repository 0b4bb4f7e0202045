// "AudioBufferSet" records come from packages: any bytes must be refused or give a set whose every
// semantic can be picked from without reading past its variants.
#include <cstdint>

#include "Core/io_MemStream.h"
#include "audio/audio_AudioBufferSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  AudioBufferSet set("fuzz");
  InMemStream s(data, uint32_t(size));
  if (set.load(s)) {
    AudioBufferSet::State* state = AudioBufferSet::create_state(set);
    for (uint32_t i = 0; i < set.entry_count() && i < 64; ++i)
      for (int k = 0; k < 4; ++k) set.pick(state, set.entry(i).key, set.entry(i).semantic);
    AudioBufferSet::destroy_state(state);
  }
  set.unload();
  return 0;
}
