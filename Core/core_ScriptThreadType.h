#pragma once
// The start-up half of the script-thread interface: the constant record of the script-side table
// "ScriptThread" and its one registration with the type-info registry, done by static initialization.
// The eight operations belong to the script environment, which installs them when its script-thread
// module starts; until then a call leaves no result.
#include <cstdint>

#include "Core/core_FixedArray.h"
#include "Core/core_FixedString.h"
#include "Core/core_ScriptableBase.h"

namespace ScriptThreadType {

extern const ScriptableBase::TypeInfo type_info;
// True once the record was handed to the registry (whatever the registry answered).
extern bool type_registered;

// Offers the record to the registry unless that was done already (the script-thread objects call it
// when they are made).
void register_once();

struct Operations {
  ScriptableBase::CFunction create, destroy, suspend, resume, wait, wait_for, freeze, unfreeze;
};
void set_operations(const Operations& ops);

} // namespace ScriptThreadType

// The script-thread table as the statistics read it. The script environment fills it when its
// script-thread module starts; until then it is empty.
namespace ScriptThread {

enum State : int32_t { Free = 0, Waiting = 1, Running = 2, Finished = 3, DestroyRequested = 4 };

enum ArgKind : uint32_t { ArgNumber = 0, ArgBool = 1, ArgString = 2 };
enum : uint8_t { FlagHeld = 1u << 0, FlagFrozen = 1u << 1 };
constexpr uint32_t MaxArgs = 4;
constexpr float Suspended = 1e20f;

struct Arg {
  FixedString<27> name;
  uint32_t kind;
  union {
    float number;
    uint8_t boolean;
    char text[32];
  } value;
};

struct Record {
  int32_t state;
  int32_t id;       // -1: none
  int32_t function; // the registered script function, -1: none
  lua_State* coroutine;
  FixedString<59> name;
  uint32_t arg_count;
  Arg args[MaxArgs];
  float wait; // seconds until the next resume; Suspended while suspended
  uint8_t flags;
};

extern FixedArray<Record> slots;

// Prints the alive and active counts and every active thread by name.
void dump_stats();

} // namespace ScriptThread
