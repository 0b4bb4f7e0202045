/*
 * Copies strings into a region allocator and gives them back only together, so a returned pointer
 * is good until the pool is released, rewound or destroyed.
 */
#include "Core/core_StringPool.h"

#include <cstring>

#include "Core/dbg_Log.h"
#include "Core/mem_RegionAlloc.h"

namespace {
const char* const StringPoolChannel = "StringPool";
}

StringPool::~StringPool() { delete _region; }

const char* StringPool::add(const char* text)
{
  // A null text is stored as "", so a null result can only mean a failed allocation.
  if (!text) text = "";
  size_t len = std::strlen(text);
  if (!_region) {
    _region = mem::create_region_alloc(_block_size, _block_size);
    if (!_region) {
      Log::error(StringPoolChannel, "failed to alloc mem for string pool\n");
      return nullptr;
    }
  }
  char* copy = static_cast<char*>(_region->alloc(len + 1));
  if (!copy) {
    Log::error(StringPoolChannel, "not enough mem for string \"%s\"\n", text);
    return nullptr;
  }
  std::memcpy(copy, text, len + 1);
  return copy;
}

void StringPool::release()
{
  if (_region) _region->reset();
}

void StringPool::rewind()
{
  if (_region) _region->rewind();
}
