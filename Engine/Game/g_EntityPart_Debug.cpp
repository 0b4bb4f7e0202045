/*
 * Registers the memberless description type, hands out the single part class, and resolves a
 * dumped handle without printing anything.
 */
#include "Engine/Game/g_EntityPart_Debug.h"

namespace game {

DA_DESCRIBE_TYPE(DebugPartDesc, "part_Debug", "game.EntityPart.Debug.Desc")
void DebugPartDesc::da_describe(da::TypeDesc&) {}

namespace EntityPart {

PartClass* Debug::get_class()
{
  static Debug the_class;
  return &the_class;
}

void Debug::dump(Handle part, uint32_t) { (void)get(part); }

} // namespace EntityPart
} // namespace game
