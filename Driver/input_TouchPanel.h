#pragma once
// The touch panel: up to six touch points tracked from their down to their up, with positions as
// fractions of the client area, and touch-listener events. Points beyond six still go down and move
// (by nothing) but are not tracked.
#include <cstdint>

#include "Core/core_InputListeners.h"
#include "Core/core_ListenerList.h"
#include "Core/core_WndMsg.h"

class TouchPanel final : public WndMsgListener {
public:
  static constexpr uint32_t MaxPoints = 6;
  static constexpr uint32_t IdBase = 100000;  // point ids are the system's finger ids plus this
  static constexpr uint32_t MaxID = 100000;   // the system's finger ids stay below

  struct Point {
    int32_t id = -1;  // -1: slot free
    float x = 0, y = 0;
    uint32_t reserved = 0;
  };

  TouchPanel() = default;
  ~TouchPanel() override;

  // False, with a note, when the machine has no touch panel.
  bool initialize();
  // Leaves the window's messages.
  void unregister();

  uint32_t get_points(uint32_t max, Point* out) const;
  bool find_point(uint32_t id, Point* out) const;

  ListenerList<TouchListener>& listeners() { return _listeners; }
  int on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2) override;

private:
  ListenerList<TouchListener> _listeners;
  bool _registered = false;
  Point _points[MaxPoints];
};
