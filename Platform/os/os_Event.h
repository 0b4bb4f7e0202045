#pragma once
// A waitable event: manual reset (stays signalled until reset) or auto reset (releases one waiter).
// A futex word and a count of sleepers: signalling with nobody waiting, and waiting on a signalled
// event, make no system call.
#include <atomic>
#include <cstdint>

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
  bool try_pass();

  std::atomic<uint32_t> _signalled{0};
  std::atomic<uint32_t> _sleepers{0};
  bool _created = false;
  bool _auto_reset = false;
};

} // namespace os
