/*
 * Describes the script-side table "ScriptThread" to the type-info registry and logs statistics
 * about script threads. The constant record binds its function names to small forwarders that look
 * up the installed operation when called, so the record can be registered before any operation
 * exists. Registration runs during static initialization behind a flag, while dump_stats only
 * reads the slot table.
 */
#include "Core/core_ScriptThreadType.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/core_Format.h"

#include "Core/dbg_Log.h"

namespace ScriptThreadType {

namespace {

constinit Operations g_ops = {};

// The record's functions forward to the installed operations.
template <ScriptableBase::CFunction Operations::*Op>
int forward(lua_State* L)
{
  // Read at call time, so operations installed after registration take effect without touching the
  // record; a null one returns 0, meaning no results were left for the script.
  ScriptableBase::CFunction f = g_ops.*Op;
  return f ? f(L) : 0;
}

// The third value is the argument count. The closing MemberEnd entry is needed because TypeInfo
// carries no length.
constexpr ScriptableBase::Member Members[] = {
    {ScriptableBase::MemberFunction, "Create", 1, &forward<&Operations::create>},
    {ScriptableBase::MemberFunction, "Destroy", 1, &forward<&Operations::destroy>},
    {ScriptableBase::MemberFunction, "Suspend", 1, &forward<&Operations::suspend>},
    {ScriptableBase::MemberFunction, "Resume", 1, &forward<&Operations::resume>},
    {ScriptableBase::MemberFunction, "Wait", 1, &forward<&Operations::wait>},
    {ScriptableBase::MemberFunction, "WaitFor", 2, &forward<&Operations::wait_for>},
    {ScriptableBase::MemberFunction, "Freeze", 1, &forward<&Operations::freeze>},
    {ScriptableBase::MemberFunction, "UnFreeze", 1, &forward<&Operations::unfreeze>},
    {ScriptableBase::MemberEnd, nullptr, 0, nullptr},
};

} // namespace

constinit const ScriptableBase::TypeInfo type_info = {"ScriptThread", Members};
// Constant-initialized, so a static initializer elsewhere may call register_once first, and the
// start-up call below then does nothing.
bool type_registered = false;

void register_once()
{
  if (type_registered) return;
  ScriptableBase::register_type_info(&type_info);
  type_registered = true;
}

void set_operations(const Operations& ops) { g_ops = ops; }

namespace {
// Registered before the program's entry point runs.
const bool g_registered_at_start = (register_once(), true);
} // namespace

} // namespace ScriptThreadType

namespace ScriptThread {

constinit FixedArray<Record> slots;

void dump_stats()
{
  uint32_t alive = 0, active = 0;
  // The listing is cut to what one log line holds.
  char list[508] = {};
  size_t used = 0;
  for (const Record& r : slots) {
    // Finished threads keep their id and still count as alive.
    if (r.state != Free && r.state != DestroyRequested && r.id != -1) ++alive;
    if (r.state != Waiting && r.state != Running) continue;
    ++active;
    auto put = [&](const char* fmt, const char* a, const char* b) {
      if (used + 1 >= sizeof list) return;
      int n = std::snprintf(list + used, sizeof list - used, fmt, a, b);
      // snprintf returns the length it wanted, so the sum is clamped: with 500 used and 20 wanted,
      // used becomes 507 and later calls return at once.
      used = n < 0 ? used : std::min(sizeof list - 1, used + size_t(n));
    };
    put("%s(%s", r.name.c_str(), "");
    for (uint32_t i = 0; i < r.arg_count && i < MaxArgs; ++i) {
      const Arg& a = r.args[i];
      if (i) put("%s%s", ",", "");
      char number[64];
      char text[33];
      switch (a.kind) {
      case ArgNumber: put("%s=%s", a.name.c_str(), StringUtil::format_float(number, a.value.number)); break;
      case ArgBool: put("%s=%s", a.name.c_str(), a.value.boolean ? "true" : "false"); break;
      default:
        // The 32 bytes may be full without a terminator, so one is added in a copy.
        std::memcpy(text, a.value.text, 32);
        text[32] = 0;
        put("%s=\"%s\"", a.name.c_str(), text);
        break;
      }
    }
    put("%s%s", ") ", "");
  }
  Log::printf("===================\n");
  Log::printf("Script-Thread stats\n");
  Log::printf("-------------------\n");
  Log::printf("  alive  : %u\n", alive);
  Log::printf("  active : %u\n", active);
  Log::printf("-------------------\n");
  Log::printf("  active threads : %s\n", list);
  Log::printf("===================\n");
}

} // namespace ScriptThread
