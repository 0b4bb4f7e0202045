/*
 * Keeps the addresses of registered type records in a fixed table, in order of registration, for
 * readers that walk it by index from 0 to type_info_count() - 1.
 */
#include "Core/core_ScriptableBase.h"

#include "Core/dbg_Log.h"

namespace {

// Constant-initialized, so records registered by static initializers in any order find it ready.
struct Registry {
  const ScriptableBase::TypeInfo* infos[ScriptableBase::MaxTypeInfos];
  uint32_t count;
};
constinit Registry g_registry = {};

} // namespace

void ScriptableBase::register_type_info(const TypeInfo* info)
{
  if (!info) return;
  if (g_registry.count >= MaxTypeInfos) {
    Log::error("ScriptableBase", "can't register more than %u type-infos, ignoring\n", g_registry.count);
    return;
  }
  // Duplicates are not looked for; ScriptThreadType::register_once, for one, guards against a
  // second registration itself.
  g_registry.infos[g_registry.count++] = info;
}

uint32_t ScriptableBase::type_info_count() { return g_registry.count; }

const ScriptableBase::TypeInfo* ScriptableBase::type_info(uint32_t i)
{
  return i < g_registry.count ? g_registry.infos[i] : nullptr;
}
