/*
 * Wraps a system event and raises a SystemError when an operation is refused.
 */
#include "Core/mt_Event.h"

Event::Event(bool auto_reset)
{
  if (!_handle.create(auto_reset))
    raise_error(mt::SystemError, "cannot create event");
}

Event::~Event() { _handle.destroy(); }

void Event::signal()
{
  if (!_handle.signal())
    raise_error(mt::SystemError, "cannot signal event");
}

void Event::wait()
{
  // The constructor has already reported the failed creation, so no second error is raised.
  if (!_handle.is_created()) return;
  if (!_handle.wait())
    raise_error(mt::SystemError, "wait for event failed");
}

void Event::reset()
{
  if (!_handle.reset())
    raise_error(mt::SystemError, "cannot reset event");
}
