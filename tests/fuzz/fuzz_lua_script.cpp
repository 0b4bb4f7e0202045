// "LuaScript" records come from packages: any bytes must be refused or held whole, never read past
// the record or allocate what the record does not hold.
#include <cstdint>

#include "Core/io_MemStream.h"
#include "scripting/script_LuaScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  LuaScript s("fuzz");
  InMemStream in(data, uint32_t(size));
  if (s.load(in) && s.size() > size) __builtin_trap();
  s.unload();
  return 0;
}
