#pragma once
// Lua class tables for the native classes in the type-info registry: wrappers forwarding to the
// "%s__%s" natives, constants, and the shadow tables that stand for native objects.
#include <string>

#include "Core/core_ScriptableBase.h"

namespace script_shadow {

// The Lua text that defines the class table of one type-info (registering nothing).
std::string class_text(const ScriptableBase::TypeInfo& info);
// Registers the type-info's natives and runs its class text on the environment's state; the wrappers the
// text defined then give way to C functions that call the same natives with the same arguments.
void create_shadow_of(const ScriptableBase::TypeInfo& info);
// Every registered type-info, in registration order.
void create_class_tables();
// Empties every registered class table; the natives stay until the state closes.
void reset_class_tables();

} // namespace script_shadow
