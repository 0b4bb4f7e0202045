#pragma once
// Holds any of the engine's locks for the life of a scope.

template <class Lock>
class ScopedLock {
public:
  explicit ScopedLock(Lock& lock) : _lock(lock) { _lock.lock(); }
  ~ScopedLock() { _lock.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

private:
  Lock& _lock;
};
