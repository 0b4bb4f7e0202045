#pragma once
// Listeners with priorities, highest first; equal priorities keep the order they joined in. While a
// dispatch runs, additions wait in a pending list, removals only clear their entry and re-sorting waits,
// so a listener may come, go or change its priority from inside a notification without the running walk
// skipping or repeating anyone. Dispatches may nest (a handler that makes the device dispatch again):
// only the outermost one applies the changes.
#include <cstdint>

#include "Core/core_Array.h"

template <class L>
class ListenerList {
public:
  static constexpr int32_t DefaultPriority = 1000;

  struct Entry {
    L* listener;
    int32_t priority;
  };

  explicit ListenerList(mem::Allocator* alloc = &mem::tmp_mem()) : _listeners(alloc), _pending(alloc) {}
  virtual ~ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  void add_listener(L* l)
  {
    if (!l) return;
    if (dispatching()) {
      _pending.add(1, &l, 8);
      return;
    }
    if (find(l) == NotFound) {
      Entry e{l, DefaultPriority};
      _listeners.add(1, &e, 8);
    }
    sort();
  }

  void remove_listener(const L* l)
  {
    uint32_t i = find(l);
    if (i == NotFound) return;
    if (dispatching()) _listeners[i].listener = nullptr;
    else _listeners.remove(i);
    sort();
  }

  // A listener still pending is not found and joins with the default priority.
  void set_priority(const L* l, int32_t priority)
  {
    uint32_t i = find(l);
    if (i != NotFound) _listeners[i].priority = priority;
    sort();
  }

  // Joins (once) and takes the priority; from inside a dispatch it joins later with the default.
  void add(L* l, int32_t priority)
  {
    if (!l) return;
    if (dispatching()) {
      _pending.add(1, &l, 8);
      return;
    }
    uint32_t i = find(l);
    if (i == NotFound) {
      Entry e{l, priority};
      _listeners.add(1, &e, 8);
    } else {
      _listeners[i].priority = priority;
    }
    sort();
  }
  void remove(const L* l) { remove_listener(l); }

  // Keeps the running event from the listeners after the one that asks; nothing outside a dispatch.
  void stop_dispatch()
  {
    if (dispatching()) _stop = true;
  }

  // Calls f(listener) on each listener present when the dispatch began, highest priority first.
  template <class F>
  void for_each(F f)
  {
    ++_depth;
    const uint32_t n = _listeners.count();
    for (uint32_t i = 0; i < n && i < _listeners.count(); ++i) {
      L* l = _listeners[i].listener;
      if (!l) continue;
      f(l);
      if (_stop) {
        _stop = false;
        break;
      }
    }
    if (--_depth == 0) flush_changes();
  }

  // Calls one handler of the interface with the event's arguments.
  template <class... P, class... A>
  void dispatch(void (L::*handler)(P...), A... args)
  {
    for_each([&](L* l) { (l->*handler)(args...); });
  }

  void flush_changes()
  {
    if (dispatching()) return;
    for (uint32_t i = _listeners.count(); i-- > 0;)
      if (!_listeners[i].listener) _listeners.remove(i);
    for (L* l : _pending)
      if (find(l) == NotFound) {
        Entry e{l, DefaultPriority};
        _listeners.add(1, &e, 8);
      }
    _pending.clear();
    sort();
  }

  bool contains(const L* l) const
  {
    if (find(l) != NotFound) return true;
    for (const L* p : _pending)
      if (p == l) return true;
    return false;
  }
  bool dispatching() const { return _depth > 0; }
  uint32_t count() const { return _listeners.count(); }
  const Entry& at(uint32_t i) const { return _listeners[i]; }

private:
  static constexpr uint32_t NotFound = 0xFFFFFFFFu;

  uint32_t find(const L* l) const
  {
    if (!l) return NotFound;
    for (uint32_t i = 0; i < _listeners.count(); ++i)
      if (_listeners[i].listener == l) return i;
    return NotFound;
  }

  // Stable, by exchanging neighbours: the list is short. Re-ordering under a running walk would make it
  // skip or repeat listeners, so it waits for the flush.
  void sort()
  {
    if (dispatching()) return;
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (uint32_t i = 1; i < _listeners.count(); ++i)
        if (_listeners[i].priority > _listeners[i - 1].priority) {
          Entry t = _listeners[i];
          _listeners[i] = _listeners[i - 1];
          _listeners[i - 1] = t;
          swapped = true;
        }
    }
  }

  Array<Entry> _listeners;
  Array<L*> _pending;
  uint32_t _depth = 0;  // nested dispatches running
  bool _stop = false;
};
