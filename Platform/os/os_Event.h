#pragma once
// A waitable event: manual reset (stays signalled until reset) or auto reset (releases one waiter).
#include <pthread.h>

namespace os {

class Event {
public:
  Event() = default;
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Creates the event, not signalled; false when the system refused it.
  bool create(bool auto_reset);
  void destroy();
  bool is_created() const { return _created; }

  bool signal();
  bool reset();
  // Blocks until the event is signalled.
  bool wait();

private:
  pthread_mutex_t _mutex;
  pthread_cond_t _cond;
  bool _created = false;
  bool _auto_reset = false;
  bool _signalled = false;
};

} // namespace os
