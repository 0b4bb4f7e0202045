#pragma once
// What the application base needs from subsystems built above the core: the input system's listener
// lists and gamepads, debug drawing in screen pixels, the statistics counters, the profiler report and
// the visual system's enums. Each owner installs its part when it starts; without it the application
// runs and draws nothing of that part.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_InputListeners.h"
#include "Core/core_ListenerList.h"

// The gamepad the application reads for stick navigation.
class RawGamepad {
public:
  virtual ~RawGamepad() = default;
  virtual ListenerList<GamepadListener>& listeners() = 0;
  // Axes 0-3 in -1..1: the two sticks' x and y.
  virtual float axis(uint32_t i) const = 0;
  // The code this gamepad reports for a logical button number.
  virtual uint32_t button_code(uint32_t logical) const = 0;
};

class InputServices {
public:
  virtual ~InputServices() = default;
  virtual ListenerList<KeyboardListener>* keyboard_listeners() = 0;
  // The first mouse's listeners; null when there is no pointer device.
  virtual ListenerList<MouseListener>* pointer_listeners() = 0;
  // Null when there are fewer gamepads.
  virtual RawGamepad* get_raw_gamepad(uint32_t index) = 0;
};

// Debug drawing: colours are 0xAABBGGRR.
class DbgDrawSink {
public:
  virtual ~DbgDrawSink() = default;
  virtual void text(int x, int y, uint32_t colour, const char* text) = 0;
  virtual void use_small_font() = 0;
  virtual void rect(int left, int top, int right, int bottom, uint32_t colour) = 0;
};

// The statistics counters as the overlays read them.
class CounterSource {
public:
  virtual ~CounterSource() = default;
  // The index of the counter with that id, or -1.
  virtual int find(const char* id) const = 0;
  // Every counter index, in the counters' order.
  virtual void all(Array<uint32_t>* indices) const = 0;
  virtual const char* id_text(uint32_t index) const = 0;
  virtual int64_t count(uint32_t index) const = 0;
  // Resets the per-frame counters of a group (-1: of every group); the core calls it as a frame begins.
  virtual void reset(int group) = 0;
};

struct ProfilerRow {
  const char* name;
  float avg_time_us;
  float avg_count;
  int32_t parent;
  int32_t depth;
};

// The profiler's averaged report; renewed by the profiler once every full ring of frames.
class ProfilerSource {
public:
  virtual ~ProfilerSource() = default;
  virtual void report(Array<ProfilerRow>* rows) = 0;
};

namespace app_services {

InputServices* set_input(InputServices* s);
InputServices* input();
DbgDrawSink* set_dbg_draw(DbgDrawSink* s);
DbgDrawSink* dbg_draw();
CounterSource* set_counters(CounterSource* s);
CounterSource* counters();
ProfilerSource* set_profiler(ProfilerSource* s);
ProfilerSource* profiler();

// The visual system's enum registration, run once by the application's pre-initialization.
using RegisterEnums = void (*)();
void set_visual_enums(RegisterEnums fn);
void register_visual_enums();

} // namespace app_services
