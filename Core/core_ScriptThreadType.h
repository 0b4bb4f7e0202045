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

struct Record {
  int32_t state;
  int32_t id;  // -1: none
  FixedString<59> name;
  uint8_t flags;
};

extern FixedArray<Record> slots;

// Prints the alive and active counts and every active thread by name.
void dump_stats();

} // namespace ScriptThread
