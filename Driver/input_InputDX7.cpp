/*
 * Starts and stops the pad system, keeps two lists of opened devices and turns result codes into
 * texts. Both lists share the same helpers: adding opens a joystick by instance id and appends it,
 * releasing lets the devices go but leaves the slots, and clearing also resets the lengths.
 * Whether the system runs is asked of the platform each time, not remembered here. Devices are
 * released before the system is stopped; destroy does not do that itself.
 */
#include "Driver/input_InputDX7.h"

#include <cstdio>

#include "Core/dbg_Log.h"
#include "Platform/input/inp_DiDevice.h"
#include "Platform/input/inp_PadSystem.h"

namespace {

constexpr const char* InputDX7Channel = "Input-DX7";

struct ResultText {
  uint32_t code;
  const char* text;
};

// Searched from the top by error_text. The texts are constants, so a pointer to one stays valid,
// unlike the text for an unknown code.
constexpr ResultText ResultTexts[] = {
    {0x00000000, "The operation completed successfully."},
    {0x00000001, "The device buffer overflowed and some input was lost."},
    {0x00000002, "The device is polled: call Poll to get its data."},
    {0x00000003, "The parameters were changed but the effect was not downloaded."},
    {0x00000004, "The effect was stopped and restarted with the new parameters."},
    {0x00000008, "The parameters were beyond the device's range and were truncated."},
    {0x0000000C, "The parameters were truncated and the effect was restarted."},
    {0x8000000A, "Data is not yet available."},
    {0x80004001, "The function called is not supported at this time."},
    {0x80004002, "The object does not support the requested interface."},
    {0x80004005, "An undetermined error occurred inside the input subsystem."},
    {0x80040110, "This object does not support aggregation."},
    {0x80040154, "The device or the device instance is not registered."},
    {0x80040201, "The device is full."},
    {0x80040202, "Not all the requested information fitted into the buffer."},
    {0x80040203, "The effect is not downloaded."},
    {0x80040204, "The device cannot be reinitialized because effects are attached to it."},
    {0x80040205, "The operation cannot be performed unless the device is acquired exclusively."},
    {0x80040206, "The effect could not be downloaded because essential information is missing."},
    {0x80040207, "The device is not buffered: set the buffer size first."},
    {0x80040208, "The parameters were updated in memory but not downloaded because the effect is playing."},
    {0x80040209, "The operation could not be completed because the device is not plugged in."},
    {0x8004020A, "More information was requested than the device can send."},
    {0x80070002, "The requested object does not exist."},
    {0x80070005, "The device already has an event notification handle."},
    {0x80070006, "The handle is not valid."},
    {0x8007000C, "The operation cannot be performed unless the device is acquired."},
    {0x8007000E, "There is not enough memory to complete the operation."},
    {0x80070015, "This object has not been initialized."},
    {0x8007001E, "Access to the device has been lost: it must be acquired again."},
    {0x80070057, "An invalid parameter was passed or the object was not in a state that admitted it."},
    {0x80070077, "The object could not be created because of an incompatible driver version."},
    {0x800700AA, "The operation cannot be performed while the device is acquired."},
    {0x8007047E, "The application requires a newer version of the input subsystem."},
    {0x80070481, "The application was written for an unsupported prerelease version."},
    {0x800704DF, "This object is already initialized."},
};
// Pins the number of rows, so a lost one stops the build.
static_assert(sizeof(ResultTexts) / sizeof(ResultTexts[0]) == 36);

// Holds one text at a time: two unknown codes looked up for the same log line would both show the
// one formatted last.
char g_unknown_text[256];
// True from a start made by create until the next destroy. If the system was already running when
// create was called, it stays false and destroy stops the system without a log line.
bool g_announced = false;

constexpr uint32_t MaxListedDevices = 16;
// Slots below count have been used; after a release they hold null but still count.
struct DiDeviceList {
  inp::DiDevice* entries[MaxListedDevices] = {};
  uint32_t count = 0;
};
DiDeviceList g_gamepad_devices, g_simple_gamepad_devices;

// Opens the joystick and appends it. The room is checked before opening, so no device is opened
// that the list could not hold; a full list returns false without a log entry.
bool dx7_list_device(DiDeviceList& list, int32_t joystick_instance)
{
  if (list.count >= MaxListedDevices) return false;
  inp::DiDevice* d = inp::DiDevice::open(joystick_instance);
  if (!d) {
    Log::error(InputDX7Channel, "FAILED to create device:\n%s\n", inp::DiDevice::last_reason());
    return false;
  }
  list.entries[list.count++] = d;
  return true;
}

// Nulls each entry after letting go of it, so a second call releases nothing twice. The count
// stays, so a later add goes behind the empty slots, and 16 used slots keep the list full until
// clear_device_lists.
void dx7_release_list(DiDeviceList& list)
{
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i]) list.entries[i]->release();
    list.entries[i] = nullptr;
  }
}

} // namespace

bool InputDX7::create()
{
  if (inp::pad_system_running()) return true;
  const char* reason = "";
  if (!inp::start_pad_system(&reason)) {
    Log::error(InputDX7Channel, "FAILED to create direct input object:\n%s\n", reason);
    return false;
  }
  Log::note(InputDX7Channel, "DInput7 created, using version %i.%i\n", 7, 0);
  g_announced = true;
  return true;
}

// Can be called at any time and returns true even when nothing was running.
bool InputDX7::destroy()
{
  if (inp::pad_system_running()) {
    inp::stop_pad_system();
    if (g_announced) Log::note(InputDX7Channel, "DInput destroyed\n");
    g_announced = false;
  }
  return true;
}

bool InputDX7::available() { return inp::pad_system_running(); }

// A linear search over the table, with the shared buffer as fallback; the result is never null.
const char* InputDX7::error_text(uint32_t result)
{
  for (const ResultText& r : ResultTexts)
    if (r.code == result) return r.text;
  // The code appears as eight hex digits, so 0x80041234 ends the text with [80041234].
  std::snprintf(g_unknown_text, sizeof g_unknown_text, "Unrecongnized DInput error [%08X]", result);
  return g_unknown_text;
}

// Includes slots whose device was released, so the count alone does not promise a usable device.
uint32_t InputDX7::gamepad_count() { return g_gamepad_devices.count; }
uint32_t InputDX7::simple_gamepad_count() { return g_simple_gamepad_devices.count; }
// Null both for an index past the end and for a slot that was released; callers have to test the
// result.
inp::DiDevice* InputDX7::gamepad_device(uint32_t index)
{
  return index < g_gamepad_devices.count ? g_gamepad_devices.entries[index] : nullptr;
}
inp::DiDevice* InputDX7::simple_gamepad_device(uint32_t index)
{
  return index < g_simple_gamepad_devices.count ? g_simple_gamepad_devices.entries[index] : nullptr;
}
bool InputDX7::add_gamepad_device(int32_t joystick_instance) { return dx7_list_device(g_gamepad_devices, joystick_instance); }
bool InputDX7::add_simple_gamepad_device(int32_t joystick_instance)
{
  return dx7_list_device(g_simple_gamepad_devices, joystick_instance);
}
void InputDX7::release_devices()
{
  dx7_release_list(g_gamepad_devices);
  dx7_release_list(g_simple_gamepad_devices);
}
void InputDX7::clear_device_lists()
{
  // Must come before the counts are reset: afterwards the loops would find no entries and the open
  // devices would never be released.
  release_devices();
  g_gamepad_devices.count = 0;
  g_simple_gamepad_devices.count = 0;
}
