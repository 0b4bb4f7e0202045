#pragma once
// The pool of sources the sound effects borrow: filled once with as many sources as the device has
// mono voices; between uses a source is only marked free.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/mt_CriticalSection.h"

class AudioSource;

class AudioSourceManager {
public:
  static AudioSourceManager& instance();

  // A free source (its fade reset), or null when all are taken or there is no device.
  AudioSource* reserve();
  // False for a source the pool does not hold.
  bool release(AudioSource* source);
  // Destroys every pooled source; the next reserve fills the pool again.
  bool release_all();

  uint32_t pool_size() const { return _entries.count(); }

private:
  struct Entry {
    AudioSource* source;
    uint32_t is_allocated;
  };

  Array<Entry> _entries{&mem::tmp_mem()};
  CriticalSection _lock;
};
