#pragma once
// A waitable event. Failures are raised as SystemError and leave the event invalid.
#include "Core/mt_Object.h"
#include "Platform/os/os_Event.h"

class Event : public mt::Object {
public:
  // Not signalled at first; an auto-reset event releases one waiter per signal, a manual one all of them
  // until reset.
  explicit Event(bool auto_reset);
  ~Event() override;

  void signal();
  // Waits without time-out; does nothing when the event could not be created.
  void wait();
  void reset();

private:
  os::Event _handle;
};
