#pragma once
// The debug part: a part without behaviour of its own. An entity carries it in its part list (and its
// dump), but it reads no description member, has no per-frame work and answers no request.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"

namespace game {

// "game.EntityPart.Debug.Desc" ("part_Debug"): no members, not even the base ones, so a debug part node
// is read for nothing.
struct DebugPartDesc {
  DA_DESCRIBED(DebugPartDesc);
};

struct DebugPart {
  Array<uint32_t> items{&mem::tmp_mem()};
  uint32_t counter = 0;
  Array<uint32_t> spare{&mem::tmp_mem()};
};

namespace EntityPart {

class Debug final : public PartClassImpl<Debug, DebugPart, DebugPartDesc, otDebug> {
public:
  Debug() : PartClassImpl("Debug") {}
  static PartClass* get_class();

  void construct(DebugPart& p, const DebugPartDesc&, const PartContext&)
  {
    p.items.clear();
    p.counter = 0;
  }
  // Checks the handle and writes nothing.
  void dump(Handle part, uint32_t indent) override;
};

} // namespace EntityPart
} // namespace game
