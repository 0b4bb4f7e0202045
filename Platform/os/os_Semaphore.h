#pragma once
// A counting semaphore with a maximum count (signalling past it fails and changes nothing).
#include <cstdint>
#include <pthread.h>

namespace os {

class Semaphore {
public:
  enum class WaitResult { Taken, TimedOut, Failed };

  Semaphore() = default;
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // False when the counts are impossible (count < 0, max <= 0, count > max) or the system refused.
  bool create(int32_t count, int32_t max);
  void destroy();
  bool is_created() const { return _created; }

  // Adds n units; fails without change when the count would pass the maximum.
  bool signal(int32_t n);
  bool wait();
  WaitResult wait_for(uint32_t milliseconds);

  int32_t count() const;

private:
  mutable pthread_mutex_t _mutex;
  pthread_cond_t _cond;
  int32_t _count = 0;
  int32_t _max = 0;
  bool _created = false;
};

} // namespace os
