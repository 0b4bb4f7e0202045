#pragma once
// Listeners with priorities, highest first; equal priorities keep the order they came in. While the list
// is walked, additions wait in a pending list and removals only clear their entry, so a listener may
// come and go from inside a notification.
#include <cstdint>

#include "Core/core_Array.h"

template <class L>
class ListenerList {
public:
  struct Entry {
    L* listener;
    int32_t priority;
  };

  explicit ListenerList(mem::Allocator* alloc = &mem::tmp_mem()) : _entries(alloc), _pending(alloc) {}

  bool contains(const L* l) const
  {
    for (const Entry& e : _entries)
      if (e.listener == l) return true;
    for (const Entry& e : _pending)
      if (e.listener == l) return true;
    return false;
  }

  void add(L* l, int32_t priority)
  {
    Entry e{l, priority};
    if (_walking) {
      _pending.add(1, &e, 8);
      return;
    }
    insert(e);
  }

  void remove(const L* l)
  {
    for (uint32_t i = _entries.count(); i-- > 0;) {
      if (_entries[i].listener != l) continue;
      if (_walking) _entries[i].listener = nullptr;
      else _entries.remove(i);
    }
    for (Entry& e : _pending)
      if (e.listener == l) e.listener = nullptr;
  }

  // Calls f(listener) for each listener in order.
  template <class F>
  void for_each(F f)
  {
    bool outer = !_walking;
    _walking = true;
    for (uint32_t i = 0; i < _entries.count(); ++i)
      if (L* l = _entries[i].listener) f(l);
    if (!outer) return;
    _walking = false;
    for (uint32_t i = _entries.count(); i-- > 0;)
      if (!_entries[i].listener) _entries.remove(i);
    Array<Entry> later(_pending);
    _pending.clear();
    for (const Entry& e : later)
      if (e.listener) insert(e);
  }

  uint32_t count() const { return _entries.count(); }
  const Entry& at(uint32_t i) const { return _entries[i]; }

private:
  void insert(const Entry& e)
  {
    uint32_t at = 0;
    while (at < _entries.count() && _entries[at].priority >= e.priority) ++at;
    _entries.insert(at, 1, &e, 8);
  }

  Array<Entry> _entries;
  Array<Entry> _pending;
  bool _walking = false;
};
