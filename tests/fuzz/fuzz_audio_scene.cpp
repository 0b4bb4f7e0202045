// "AudioScene" records come from packages: any bytes must be refused or held as records the scene's
// name table names, never read past the record or size storage by a count the record cannot hold.
#include <cstdint>

#include "Core/io_MemStream.h"
#include "audio/audio_AudioScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  AudioScene scene("fuzz");
  InMemStream s(data, uint32_t(size));
  if (scene.load(s)) {
    uint32_t named = 0;
    for (uint32_t i = 0; i < scene.ambient_count(); ++i) named += scene.ambient_sounds()[i].name != nullptr;
    for (uint32_t i = 0; i < scene.music_count(); ++i) named += scene.music_streams()[i].name != nullptr;
    (void)named;
  }
  scene.unload();
  return 0;
}
