/*
 * Creates the keyboard, mice, raw gamepads and touch panel, updates them each frame and takes them
 * down again. Device classes are registered under the hash of their name, and the create functions
 * look up a factory by that hash. on_initialize registers the classes, starts the pad system,
 * builds the devices and finally publishes the object through app_services; on_uninitialize
 * withdraws it first and then undoes the rest. Devices made here come from mem::tmp_mem() and go
 * back through destroy_device. Pads added from outside are updated and uninitialized, but not
 * deleted.
 */
#include "Driver/input_InputSystem.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Driver/input_GamepadButtonMap.h"
#include "Driver/input_GamepadDX7.h"
#include "Driver/input_GamepadRaw.h"
#include "Driver/input_SimpleGamepadDX7.h"
#include "Driver/input_InputDX7.h"
#include "Driver/input_KeyboardWin32.h"
#include "Driver/input_MotionSensor.h"
#include "Driver/input_MouseDX7.h"
#include "Driver/input_MouseRaw.h"
#include "Driver/input_MouseWin32.h"
#include "Driver/input_TouchPanel.h"
#include "Platform/input/inp_Cursor.h"
#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_Hid.h"
#include "Platform/input/inp_RawMice.h"

namespace {

constexpr const char* InputChannel = "InputSystem";

template <class F>
struct ClassEntry {
  uint32_t hash;
  F factory;
};

// Sorted by hash; looked up by bisection.
template <class F>
class ClassRegistry {
public:
  // Registering a name again replaces its factory instead of adding a second entry, so
  // register_classes can run more than once. Two names with the same hash would share one entry,
  // and the later would win.
  void add(const char* name, F f)
  {
    const uint32_t h = calc_hash(name);
    uint32_t at = lower_bound(h);
    if (at < _entries.count() && _entries[at].hash == h) {
      _entries[at].factory = f;
      return;
    }
    ClassEntry<F> e{h, f};
    _entries.insert(at, 1, &e, 8);
  }
  // Null when the hash is not registered; the create functions then return null as well.
  F find(uint32_t h) const
  {
    uint32_t at = lower_bound(h);
    return at < _entries.count() && _entries[at].hash == h ? _entries[at].factory : nullptr;
  }

private:
  // Gives the first index whose hash is not below h, or the count if there is none. With hashes
  // 10, 20, 30, a search for 20 gives 1, and 25 gives 2, the place where it would be inserted to
  // keep the order.
  uint32_t lower_bound(uint32_t h) const
  {
    uint32_t lo = 0, hi = _entries.count();
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (_entries[mid].hash < h) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  Array<ClassEntry<F>> _entries{&mem::tmp_mem()};
};

// Built on the first call rather than at program start, so the allocator is not asked for until a
// class is registered or looked up.
ClassRegistry<InputSystem::KeyboardFactory>& keyboard_classes()
{
  static ClassRegistry<InputSystem::KeyboardFactory> r;
  return r;
}

ClassRegistry<InputSystem::MouseFactory>& mouse_classes()
{
  static ClassRegistry<InputSystem::MouseFactory> r;
  return r;
}

ClassRegistry<InputSystem::GamepadFactory>& gamepad_classes()
{
  static ClassRegistry<InputSystem::GamepadFactory> r;
  return r;
}

ClassRegistry<InputSystem::SimpleGamepadFactory>& simple_gamepad_classes()
{
  static ClassRegistry<InputSystem::SimpleGamepadFactory> r;
  return r;
}

InputSystem* g_instance = nullptr;
bool g_cursor_shown = true;

// Takes the pointer by reference to null the caller's slot, so a deleted device cannot be reached
// through it. A null pointer is accepted.
template <class T>
void destroy_device(T*& p)
{
  if (p) mem::tmp_mem().destroy(p);
  p = nullptr;
}

} // namespace

// Makes the object on first use; a call after destroy_instance would build a fresh one.
InputSystem& InputSystem::instance()
{
  if (!g_instance) g_instance = mem::tmp_mem().make<InputSystem>();
  return *g_instance;
}

void InputSystem::destroy_instance()
{
  if (!g_instance) return;
  mem::tmp_mem().destroy(g_instance);
  g_instance = nullptr;
}

InputSystem::InputSystem() { set_update_when_frozen(true); }

InputSystem::~InputSystem()
{
  // The comparison keeps a service that someone else has installed since from being removed.
  if (_services_installed && app_services::input() == this) app_services::set_input(nullptr);
}

void InputSystem::register_keyboard_class(const char* name, KeyboardFactory f) { keyboard_classes().add(name, f); }
void InputSystem::register_mouse_class(const char* name, MouseFactory f) { mouse_classes().add(name, f); }

void InputSystem::register_gamepad_class(const char* name, GamepadFactory f) { gamepad_classes().add(name, f); }
void InputSystem::register_simple_gamepad_class(const char* name, SimpleGamepadFactory f)
{
  simple_gamepad_classes().add(name, f);
}

// Returns an uninitialized pad that is in no list yet; add_gamepad is a separate step. The hash is
// stored in the pad so that its class can be told later.
Gamepad* InputSystem::create_gamepad(const char* name)
{
  const uint32_t h = calc_hash(name);
  GamepadFactory f = gamepad_classes().find(h);
  Gamepad* g = f ? f() : nullptr;
  if (g) g->set_class_hash(h);
  return g;
}

SimpleGamepad* InputSystem::create_simple_gamepad(const char* name)
{
  const uint32_t h = calc_hash(name);
  SimpleGamepadFactory f = simple_gamepad_classes().find(h);
  SimpleGamepad* g = f ? f() : nullptr;
  if (g) g->set_class_hash(h);
  return g;
}

// Refuses when the list is full. The system updates and uninitializes the pad from then on but
// does not delete it, so its memory stays with the caller.
bool InputSystem::add_gamepad(Gamepad* pad)
{
  if (_gamepad_count >= MaxGamepads) return false;
  _gamepad[_gamepad_count++] = pad;
  return true;
}

bool InputSystem::add_simple_gamepad(SimpleGamepad* pad)
{
  if (_simple_gamepad_count >= MaxGamepads) return false;
  _simple_gamepad[_simple_gamepad_count++] = pad;
  return true;
}

Keyboard* InputSystem::create_keyboard(const char* name)
{
  const uint32_t h = calc_hash(name);
  KeyboardFactory f = keyboard_classes().find(h);
  Keyboard* k = f ? f() : nullptr;
  if (k) k->set_class_hash(h);
  return k;
}

Mouse* InputSystem::create_mouse(const char* name)
{
  const uint32_t h = calc_hash(name);
  MouseFactory f = mouse_classes().find(h);
  Mouse* m = f ? f() : nullptr;
  if (m) m->set_class_hash(h);
  return m;
}

// The factories allocate from mem::tmp_mem() because destroy_device gives the objects back there.
// GamepadRaw is not registered: on_initialize makes those pads directly.
void InputSystem::register_classes()
{
  register_keyboard_class(KeyboardWin32::ClassName, []() -> Keyboard* { return mem::tmp_mem().make<KeyboardWin32>(); });
  register_mouse_class(MouseDX7::ClassName, []() -> Mouse* { return mem::tmp_mem().make<MouseDX7>(); });
  register_mouse_class(MouseWin32::ClassName, []() -> Mouse* { return mem::tmp_mem().make<MouseWin32>(); });
  register_mouse_class(MouseRaw::ClassName, []() -> Mouse* { return mem::tmp_mem().make<MouseRaw>(); });
  register_gamepad_class(GamepadDX7::ClassName, []() -> Gamepad* { return mem::tmp_mem().make<GamepadDX7>(); });
  register_simple_gamepad_class(SimpleGamepadDX7::ClassName,
                                []() -> SimpleGamepad* { return mem::tmp_mem().make<SimpleGamepadDX7>(); });
}

// Fills _mouse from the front. i walks the reported mice and m the created ones, so a skipped
// mouse leaves no gap: with three mice and the second ignored, the third lands in _mouse[1].
void InputSystem::create_raw_mice()
{
  const uint32_t n = inp::raw_mouse_count();
  Log::note(InputChannel, "%u raw-input device found\n", n);
  uint32_t m = 0;
  for (uint32_t i = 0; i < n && m < MaxMice; ++i) {
    const char* name = inp::raw_mouse_name(i);
    if (std::strstr(name, "#RDP_MOU")) {
      Log::note(InputChannel, "ignoring RDP-mouse (\"%s\")\n", name);
      continue;
    }
    _mouse[m] = create_mouse(MouseRaw::ClassName);
    Log::note(InputChannel, "created raw-input mouse #%u  \"%s\"\n", m, name);
    ++m;
  }
  // Every mouse reports through SDL's queue already: there is nothing to register for.
  if (m) Log::note(InputChannel, "registered for mouse-messages from WM_INPUT\n");
}

// Builds all devices. The returned value depends on the keyboard alone: failing mice, pads or
// touch panel do not change it, and a failing keyboard does not stop the rest from being set up.
bool InputSystem::on_initialize(const DataNode* config)
{
  register_classes();
  const bool di = InputDX7::create();

  const char* mouse_class = nullptr;
  // Kept apart from the value, so that without the attribute each mouse keeps its own default
  // instead of being set to 1.
  bool has_sensitivity = false;
  float sensitivity = 1.0f;
  const DataNode* button_map = nullptr;
  if (config) {
    button_map = config->find_child("gamepad_button_map");
    if (da::Attribute* a = config->find_attribute("mouse_class")) mouse_class = a->get_string();
    if (da::Attribute* a = config->find_attribute("mouse_sensitivity")) {
      has_sensitivity = true;
      sensitivity = a->get_number();
    }
  }

  // Called without a configuration too, then with null.
  load_gamepad_button_map(button_map);

  bool result = true;
  _keyboard = create_keyboard(_keyboard_class);
  if (_keyboard) {
    Log::note(InputChannel, "created \"%s\" keyboard\n", _keyboard_class);
    result = _keyboard->initialize(0);
  }
  // Without the pad system there is just a MouseWin32: no raw gamepads and no touch panel.
  if (!di) {
    _mouse[0] = create_mouse(MouseWin32::ClassName);
  } else {
    // The raw class is special because it makes one object per physical mouse; any other name
    // makes a single one.
    if (mouse_class && std::strcmp(mouse_class, MouseRaw::ClassName) == 0) create_raw_mice();
    else if (mouse_class) _mouse[0] = create_mouse(mouse_class);
    // Catches a missing setting, an unregistered class name and the case where no raw mouse was
    // created.
    if (!_mouse[0]) _mouse[0] = create_mouse(_mouse_class);

    // SDL reports every controller through its queue: there is nothing to register for.
    Log::note(InputChannel, "registered for gamepad-messages from WM_INPUT\n");
    // Entering the handler before the pads exist does no harm, as it ignores reports while the
    // registry is empty.
    raw_gamepad_setup();
    TASSERT_MSG(_raw_gamepad_count == 0, "_raw_gamepad_count == 0");
    inp::HidDevice list[32];
    uint32_t count = 0;
    for (uint32_t i = 0, n = inp::hid_devices(list, 32); i < n; ++i)
      if (list[i].usage_page == 1 && (list[i].usage == 4 || list[i].usage == 5)) ++count;
    if (count > MaxGamepads) {
      Log::warning(InputChannel, "%u HID-devices detected, ignoring last %u", count, count - MaxGamepads);
      count = MaxGamepads;
    }
    Log::note(InputChannel, "%u gamepads detected\n", count);
    for (uint32_t i = 0; i < count; ++i) {
      GamepadRaw* pad = mem::tmp_mem().make<GamepadRaw>();
      pad->set_class_hash(calc_hash(GamepadRaw::ClassName));
      // Each call claims the next free controller, so the pads follow the order of the device
      // list.
      pad->initialize(i);
      _raw_gamepad[_raw_gamepad_count++] = pad;
    }

    TouchPanel* panel = mem::tmp_mem().make<TouchPanel>();
    if (panel->initialize()) {
      _touch_panel = panel;
      _touch_enabled = 1;
    } else {
      mem::tmp_mem().destroy(panel);
      _touch_panel = nullptr;
      _touch_enabled = 0;
    }
    _secondary_touch_panel = nullptr;
  }

  // Mice that fail to start are deleted at once and the rest close up, so update and shutdown walk
  // exactly the working ones.
  _mouse_count = 0;
  // The write position never passes i, and the slot is emptied after reading, so closing up
  // overwrites no mouse still to be visited. If mouse 0 fails and mouse 1 starts, the latter moves
  // to _mouse[0] but was initialized with number 1.
  for (uint32_t i = 0; i < MaxMice; ++i) {
    Mouse* m = _mouse[i];
    _mouse[i] = nullptr;
    if (!m) continue;
    if (has_sensitivity) m->set_sensitivity(sensitivity);
    if (m->initialize(i)) _mouse[_mouse_count++] = m;
    else destroy_device(m);
  }

  // Comes last, so whoever finds the service also finds its devices.
  app_services::set_input(this);
  _services_installed = true;
  return result;
}

bool InputSystem::on_uninitialize()
{
  if (_services_installed && app_services::input() == this) app_services::set_input(nullptr);
  _services_installed = false;
  // Report decoding stops before the pads that it feeds are deleted.
  raw_gamepad_shutdown();
  // The pads are deleted here too: nothing else would.
  for (uint32_t i = 0; i < _raw_gamepad_count; ++i) destroy_device(_raw_gamepad[i]);
  _raw_gamepad_count = 0;
  // Follows the deletion of the pads, which use the device handles for rumble.
  inp::hid_close_all();
  if (_touch_enabled && _touch_panel) {
    _touch_panel->unregister();
    destroy_device(_touch_panel);
  }
  _touch_enabled = 0;
  if (_keyboard) {
    _keyboard->uninitialize();
    destroy_device(_keyboard);
  }
  for (uint32_t m = 0; m < _mouse_count; ++m) {
    TASSERT_MSG(_mouse[m], "_mouse[m]");
    if (!_mouse[m]) continue;
    _mouse[m]->uninitialize();
    destroy_device(_mouse[m]);
  }
  _mouse_count = 0;
  for (uint32_t i = 0; i < _gamepad_count; ++i)
    if (_gamepad[i]) _gamepad[i]->uninitialize();
  for (uint32_t i = 0; i < _simple_gamepad_count; ++i)
    if (_simple_gamepad[i]) _simple_gamepad[i]->uninitialize();
  // The devices go before the pad system that opened them is stopped.
  InputDX7::release_devices();
  InputDX7::destroy();
  return true;
}

// Latches taps first, then updates the devices. Raw gamepads need no update call, because their
// state changes as reports arrive.
void InputSystem::on_update(float elapsed_ms)
{
  // What went down since the last update is seen as down through this one, however short the tap.
  if (_keyboard) _keyboard->latch_taps();
  for (uint32_t i = 0; i < _raw_gamepad_count; ++i)
    if (_raw_gamepad[i]) _raw_gamepad[i]->latch_taps();
  // A rumble that only input events renewed would stop after SDL's longest duration without them.
  inp::hid_keep_rumbling(inp::ticks_ms());
  for (uint32_t i = 0; i < _mouse_count; ++i)
    if (_mouse[i]) _mouse[i]->update();
  // Gamepads take seconds: 16 ms becomes 0.016.
  const float seconds = elapsed_ms * 0.001f;
  for (uint32_t i = 0; i < _gamepad_count; ++i)
    if (_gamepad[i]) _gamepad[i]->update(seconds);
  for (uint32_t i = 0; i < _simple_gamepad_count; ++i)
    if (_simple_gamepad[i]) _simple_gamepad[i]->update();
  if (_motion_sensor) _motion_sensor->update();
}

ListenerList<KeyboardListener>* InputSystem::keyboard_listeners() { return _keyboard ? &_keyboard->listeners() : nullptr; }
// Only the first mouse serves as pointer. Since working mice are closed up, that is the first one
// that started; null when there is none.
ListenerList<MouseListener>* InputSystem::pointer_listeners() { return _mouse[0] ? &_mouse[0]->listeners() : nullptr; }
RawGamepad* InputSystem::get_raw_gamepad(uint32_t index)
{
  return index < _raw_gamepad_count ? _raw_gamepad[index] : nullptr;
}

bool input_set_capture() { return inp::capture_mouse(true); }
void input_release_capture() { inp::capture_mouse(false); }

void input_show_cursor(bool show)
{
  // Passes only real changes on to the platform. The flag records what was last asked for here, so
  // a cursor switched elsewhere would not be noticed.
  if (show == g_cursor_shown) return;
  inp::show_cursor(show);
  g_cursor_shown = show;
}

bool input_cursor_shown() { return g_cursor_shown; }
