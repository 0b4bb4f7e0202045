/*
 * Writes the chunk behind its byte count; an empty chunk leaves only the count.
 */
#include "tools/pack/pack_LuaScript.h"

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_LuaScript(const std::string& chunk)
{
  Bytes b;
  b.u32(uint32_t(chunk.size()));
  b.raw(chunk);
  return b.take();
}

} // namespace pack
