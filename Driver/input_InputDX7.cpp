#include "Driver/input_InputDX7.h"

#include "Core/dbg_Log.h"
#include "Platform/input/inp_PadSystem.h"

bool InputDX7::create()
{
  const char* reason = "";
  if (inp::start_pad_system(&reason)) return true;
  Log::error("InputDX7", "failed to create DirectInput:\n%s\n", reason);
  return false;
}

void InputDX7::destroy() { inp::stop_pad_system(); }
bool InputDX7::available() { return inp::pad_system_running(); }
void InputDX7::release_devices() {}
