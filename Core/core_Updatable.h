#pragma once
// Base of every object the engine updates once per frame, in priority order (higher first). Objects
// enter the update list when they are made and leave it when they die, also in the middle of a pass.
#include <cstdint>

class Updatable {
public:
  Updatable();
  virtual ~Updatable();
  Updatable(const Updatable&) = delete;
  Updatable& operator=(const Updatable&) = delete;

  // elapsed: milliseconds, already scaled by the time line.
  virtual void update(float elapsed_ms) = 0;

  // One pass over every enabled updatable (only those that run while frozen when the time line is
  // frozen); then newcomers join the list, dead entries go, and the list is sorted when asked to.
  static void update_all(float elapsed_ms);
  // The list is sorted again by priority at the end of the next pass.
  static void request_sort();

  int32_t priority() const { return _priority; }
  void set_priority(int32_t p)
  {
    _priority = p;
    request_sort();
  }
  bool enabled() const { return _enabled; }
  void set_enabled(bool on) { _enabled = on; }
  bool update_when_frozen() const { return _update_when_frozen; }
  void set_update_when_frozen(bool on) { _update_when_frozen = on; }

  // Inspection of the list (tests, dumps): entries in update order, null for dead ones.
  static uint32_t list_count();
  static Updatable* list_entry(uint32_t i);

protected:
  int32_t _priority = 0;
  bool _enabled = false;
  bool _update_when_frozen = false;
  bool _unscaled = false; // every updatable gets the same time; kept for the callers that ask
};
