#include "Platform/os/os_Event.h"

namespace os {

Event::~Event() { destroy(); }

bool Event::create(bool auto_reset)
{
  destroy();
  if (pthread_mutex_init(&_mutex, nullptr) != 0)
    return false;
  if (pthread_cond_init(&_cond, nullptr) != 0) {
    pthread_mutex_destroy(&_mutex);
    return false;
  }
  _auto_reset = auto_reset;
  _signalled = false;
  _created = true;
  return true;
}

void Event::destroy()
{
  if (!_created) return;
  pthread_cond_destroy(&_cond);
  pthread_mutex_destroy(&_mutex);
  _created = false;
}

bool Event::signal()
{
  if (!_created) return false;
  pthread_mutex_lock(&_mutex);
  _signalled = true;
  // An auto-reset event lets exactly one waiter through; a manual one releases them all.
  if (_auto_reset)
    pthread_cond_signal(&_cond);
  else
    pthread_cond_broadcast(&_cond);
  pthread_mutex_unlock(&_mutex);
  return true;
}

bool Event::reset()
{
  if (!_created) return false;
  pthread_mutex_lock(&_mutex);
  _signalled = false;
  pthread_mutex_unlock(&_mutex);
  return true;
}

bool Event::wait()
{
  if (!_created) return false;
  pthread_mutex_lock(&_mutex);
  while (!_signalled)
    pthread_cond_wait(&_cond, &_mutex);
  if (_auto_reset)
    _signalled = false;
  pthread_mutex_unlock(&_mutex);
  return true;
}

} // namespace os
