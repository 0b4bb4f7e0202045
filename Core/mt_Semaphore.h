#pragma once
// A counting semaphore with a maximum. Failures are raised as SystemError and leave it invalid.
#include <cstdint>

#include "Core/mt_Object.h"
#include "Platform/os/os_Semaphore.h"

class Semaphore : public mt::Object {
public:
  // Count and maximum n.
  explicit Semaphore(int32_t n);
  Semaphore(int32_t n, int32_t max);
  ~Semaphore() override;

  // Adds count units; passing the maximum fails and changes nothing.
  void signal(int32_t count = 1);
  void wait();
  // Waits at most milliseconds + 1 ms; true when a unit was taken.
  bool try_wait(uint32_t milliseconds);

private:
  os::Semaphore _handle;
};
