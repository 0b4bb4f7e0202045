// "AudioBuffer" records come from packages: any bytes must be refused or land in an OpenAL buffer,
// never read past the record or allocate what the record does not hold.
#include <cstdint>
#include <cstdlib>

#include "Core/io_MemStream.h"
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_AudioDeviceAL.h"

namespace {

// OpenAL's null driver: a real mixer with no sound card, chosen before OpenAL reads its settings.
AudioDeviceAL* fuzz_audio_device()
{
  static AudioDeviceAL* device = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    auto* d = new AudioDeviceAL;
    if (!d->initialize(nullptr)) std::abort();
    return d;
  }();
  return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  AudioDeviceAL* d = fuzz_audio_device();
  AudioBuffer* b = d->create_buffer("fuzz");
  InMemStream s(data, uint32_t(size));
  b->load(s);
  b->unload();
  delete b;
  return 0;
}
