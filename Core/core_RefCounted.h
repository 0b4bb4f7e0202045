#pragma once
// The base of objects with several owners: the count starts at 1 and the release that brings it to 0
// deletes the object. Counts may change on any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>

class RefCounted {
public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void add_ref() { _ref_count.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object when this was the last reference; the caller must not touch it afterwards.
  void release()
  {
    if (_ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t ref_count() const { return _ref_count.load(std::memory_order_relaxed); }

  // Shared objects live in the engine's memory; new gives null when it is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

protected:
  virtual ~RefCounted();

private:
  std::atomic<int32_t> _ref_count{1};
};
