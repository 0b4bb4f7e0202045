#pragma once
// A compiled script as packages carry it: the resource class "LuaScript", record version 9, whose
// payload is a u32 chunk size and that many bytes of compiled script.
#include <cstdint>

#include "resources/rc_Resource.h"

class LuaScript final : public Resource {
public:
  static constexpr const char* ClassName = "LuaScript";
  static constexpr uint8_t Version = 9;

  explicit LuaScript(const char* name);
  ~LuaScript() override;

  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  const uint8_t* data() const { return _data; }
  uint32_t size() const { return _size; }
  uint32_t handle() const { return _handle; }

  // The class's pool, registered with the resource cache while the script environment runs.
  static void register_class();
  static void unregister_class();
  static ResourcePool<LuaScript>& pool();

private:
  uint8_t* _data = nullptr;
  uint32_t _size = 0;
  uint32_t _handle = 0;
};
