// Input scripts are files a run is handed: whatever the bytes, parsing must accept or refuse without
// reading outside them, refuse with no actions left, and accept only what it can carry out.
#include <cstdint>
#include <cstring>

#include "App/qw_InputScript.h"
#include "Core/dbg_Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536) return 0;
  Log::set_verbosity(0);
  qw::InputScript s;
  if (!qw::parse_input_script(reinterpret_cast<const char*>(data), size, "fuzz", s)) {
    if (s.actions.count() != 0) __builtin_trap();
    return 0;
  }
  uint32_t last = 0;
  for (const qw::ScriptAction& a : s.actions) {
    if (a.time_ms < last || a.line == 0) __builtin_trap();
    last = a.time_ms;
    if (a.op == qw::ScriptOp::Axis && !(a.value >= -1.0f && a.value <= 1.0f)) __builtin_trap();
    if ((a.op == qw::ScriptOp::Shot || a.op == qw::ScriptOp::Probe) &&
        (!a.text[0] || std::strchr(a.text, '/') || std::strchr(a.text, '.')))
      __builtin_trap();
  }
  return 0;
}
