#pragma once
// A clock that moves only when the test says so; installed for the lifetime of the object. Other threads
// (pool workers) may read it while the test moves it.
#include "Platform/os/os_Time.h"

#include <atomic>

namespace support {

class FakeClock final : public os::Clock {
public:
  FakeClock() { _prev = os::set_clock(this); }
  ~FakeClock() override { os::set_clock(_prev == &os::system_clock() ? nullptr : _prev); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint64_t ticks() const override { return _ticks.load(std::memory_order_relaxed); }
  uint64_t frequency() const override { return 1000000; } // microsecond ticks
  int64_t wall_time_us() const override { return _wall_us.load(std::memory_order_relaxed) + int64_t(ticks()); }

  void advance_us(uint64_t us) { _ticks += us; }
  void advance_ms(double ms) { _ticks += uint64_t(ms * 1000.0 + 0.5); }
  void advance_s(double s) { _ticks += uint64_t(s * 1000000.0 + 0.5); }
  void set_wall_time_us(int64_t us) { _wall_us.store(us, std::memory_order_relaxed); }

private:
  std::atomic<uint64_t> _ticks{1000000};
  std::atomic<int64_t> _wall_us{1700000000ll * 1000000ll};
  os::Clock* _prev = nullptr;
};

} // namespace support
