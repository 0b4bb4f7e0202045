/*
 * Turns the window's touch messages into listener events and a table of current touches that can
 * be queried. initialize() joins the message listeners once a touch digitizer is found;
 * on_wnd_msg() then matches each input to a slot, updates its position and dispatches the event.
 */
#include "Driver/input_TouchPanel.h"

#include "Core/core_Core.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Platform/input/inp_Touch.h"
#include "Platform/window/win_Window.h"

namespace {
constexpr const char* TouchChannel = "TouchPanel";
}

TouchPanel::~TouchPanel() { unregister(); }

bool TouchPanel::initialize()
{
  const uint32_t flags = inp::digitizer_flags();
  Log::trace(TouchChannel, "digitizer flags= %08X\n", flags);
  if (flags == 0) {
    Log::note(TouchChannel, "system doesn't have touch-panel\n");
    return false;
  }
  if (!(flags & (inp::DigitizerIntegratedTouch | inp::DigitizerExternalTouch))) {
    Log::note(TouchChannel, "no touch detected (probably a tablet/pen)\n");
    return false;
  }
  if (flags & inp::DigitizerReady) Log::note(TouchChannel, "digitizer ready for input\n");
  // SDL delivers touches to every window and shows no touch feedback of its own: nothing to register
  // or switch off.
  if (!_registered) _registered = add_wnd_msg_listener(this);
  // Drops touches left from an earlier run, so a repeated call starts with free slots.
  for (Point& p : _points) p = Point{};
  return true;
}

void TouchPanel::unregister()
{
  // Lets the destructor run after an explicit unregister() without removing the listener twice.
  if (!_registered) return;
  remove_wnd_msg_listener(this);
  _registered = false;
}

// Copies at most max points in slot order, which need not be the order of touching because freed
// slots are reused.
uint32_t TouchPanel::get_points(uint32_t max, Point* out) const
{
  uint32_t n = 0;
  for (const Point& p : _points)
    if (p.id != -1 && n < max) out[n++] = p;
  return n;
}

// Expects the id with IdBase already added, as listeners receive it, and leaves out untouched when
// it returns false.
bool TouchPanel::find_point(uint32_t id, Point* out) const
{
  for (const Point& p : _points)
    if (p.id != -1 && uint32_t(p.id) == id) {
      *out = p;
      return true;
    }
  return false;
}

int TouchPanel::on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t)
{
  if (win::MsgType(message) != win::MsgType::Touch) return 1;
  const win::Msg& m = *reinterpret_cast<const win::Msg*>(param1);
  if (!m.touch) return 1;
  // A batch is at most sixteen inputs; a longer count is cut, never read past the batch.
  const uint32_t count = m.touch->count < inp::MaxTouchInputs ? m.touch->count : inp::MaxTouchInputs;
  int w = 0, h = 0;
  CoreWindow* cw = Core::instance().window(0);
  // Without a client area there is nothing to measure positions against.
  if (!cw || !cw->client_size(&w, &h) || w <= 0 || h <= 0) return 1;

  for (uint32_t i = 0; i < count; ++i) {
    const inp::TouchInput& in = m.touch->inputs[i];
    TASSERT_MSG(in.id < MaxID, "pt_id < MaxID");
    // Finger 3 becomes 100003. Ids below MaxID give keys up to 199999, which fit the signed
    // Point::id and never equal the free mark -1.
    const uint32_t key = in.id + IdBase;
    const bool down = (in.flags & inp::TouchDown) != 0, up = (in.flags & inp::TouchUp) != 0;
    Point* slot = nullptr;
    for (Point& p : _points)
      if (p.id != -1 && uint32_t(p.id) == key) slot = &p;
    if (!slot && down)
      for (Point& p : _points)
        if (p.id == -1) {
          slot = &p;
          break;
        }
    if (!slot) {
      if (up) continue;
      if (down) _listeners.dispatch(&TouchListener::on_touch_down, key);
      else _listeners.dispatch(&TouchListener::on_touch_move, key, 0.0f, 0.0f);
      continue;
    }
    const float x = float(in.x) / float(w), y = float(in.y) / float(h);
    // Useful for moves only: a newly taken slot still holds zeros or the position of an earlier
    // touch. In a client area 800 wide, going from x 200 to 240 gives dx 0.05.
    const float dx = x - slot->x, dy = y - slot->y;
    *slot = Point{int32_t(key), x, y, 0};
    if (up) {
      _listeners.dispatch(&TouchListener::on_touch_up, key);
      // Freed after the dispatch, so find_point() still returns the last position while listeners
      // handle the up event.
      slot->id = -1;
    } else if (down) {
      _listeners.dispatch(&TouchListener::on_touch_down, key);
    } else {
      _listeners.dispatch(&TouchListener::on_touch_move, key, dx, dy);
    }
  }
  return 1;
}
