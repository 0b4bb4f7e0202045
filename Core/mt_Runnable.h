#pragma once
// Work a thread or a pool worker executes.
#include "Core/mt_Object.h"

namespace mt {

class Runnable : public Object {
public:
  virtual void run() = 0;
  // A job that runs until told otherwise ends its run soon after this; the pool calls it when it
  // closes, so a process that never stopped the job still exits. Any thread may call it.
  virtual void request_stop() {}
};

} // namespace mt
