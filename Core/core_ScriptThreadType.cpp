#include "Core/core_ScriptThreadType.h"

namespace ScriptThreadType {

namespace {

constinit Operations g_ops = {};

// The record's functions forward to the installed operations.
template <ScriptableBase::CFunction Operations::*Op>
int forward(lua_State* L)
{
  ScriptableBase::CFunction f = g_ops.*Op;
  return f ? f(L) : 0;
}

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
