#include "audio/audio_ALLock.h"

namespace audio_al {

std::recursive_mutex& lock()
{
  // Never destroyed: sources and buffers may still be released while statics are torn down at exit.
  static auto* m = new std::recursive_mutex();
  return *m;
}

} // namespace audio_al
