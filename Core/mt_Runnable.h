#pragma once
// Work a thread or a pool worker executes.
#include "Core/mt_Object.h"

namespace mt {

class Runnable : public Object {
public:
  virtual void run() = 0;
};

} // namespace mt
