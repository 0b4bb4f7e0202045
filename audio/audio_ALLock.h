#pragma once
// OpenAL keeps one error state per context, read and cleared by alGetError: the music worker and the
// main thread both call OpenAL, so each call and the check of its error hold this one lock, or one
// thread's check would read (and clear) the other's error. Recursive: a locked call may use another.
#include <mutex>

namespace audio_al {
std::recursive_mutex& lock();
} // namespace audio_al

class ALLock {
public:
  ALLock() { audio_al::lock().lock(); }
  ~ALLock() { audio_al::lock().unlock(); }
  ALLock(const ALLock&) = delete;
  ALLock& operator=(const ALLock&) = delete;
};
