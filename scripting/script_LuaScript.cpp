#include "scripting/script_LuaScript.h"

#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "resources/rc_ResourceCache.h"

namespace {
// Handle-table type of resources.
constexpr uint32_t LuaScriptHandleType = 1;
} // namespace

LuaScript::LuaScript(const char* name) : Resource(name)
{
  _handle = HandleTable::global().add(this, LuaScriptHandleType);
}

LuaScript::~LuaScript()
{
  unload();
  if (_handle) HandleTable::global().remove(_handle);
}

bool LuaScript::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, ClassName, Version, &h)) return false;
  unload();
  uint32_t size = 0;
  if (h.unpacked_size < 4 || s.read(4, &size) != 4) return false;
  // The chunk must lie inside the record; a size from a damaged file must not drive the allocation.
  if (size > h.unpacked_size - 4) {
    Log::error(ClassName, "chunk of \"%s\" claims %u bytes, the record holds %u\n", _name.c_str(), size,
               h.unpacked_size - 4);
    return false;
  }
  if (size) {
    _data = static_cast<uint8_t*>(mem::std_mem().alloc(size));
    if (!_data) return false;
    if (s.read(size, _data) != size) {
      unload();
      return false;
    }
  }
  _size = size;
  _mem_primary = size;
  return true;
}

bool LuaScript::unload()
{
  if (_data) mem::std_mem().free(_data);
  _data = nullptr;
  _size = 0;
  _mem_primary = 0;
  return true;
}

ResourcePool<LuaScript>& LuaScript::pool()
{
  static ResourcePool<LuaScript> p(ClassName, 64);
  return p;
}

// The cache forgets its classes when it is uninitialized, so it is asked rather than a flag kept here.
void LuaScript::register_class()
{
  ResourceCache& rc = ResourceCache::instance();
  if (rc.class_pool(pool().class_info().hash()) != &pool()) rc.register_class(&pool());
}

void LuaScript::unregister_class()
{
  ResourceCache& rc = ResourceCache::instance();
  if (rc.class_pool(pool().class_info().hash()) == &pool()) rc.unregister_class(&pool());
}
