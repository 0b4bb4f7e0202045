#include "Engine/Game/g_Entity.h"

namespace game {

HashTab<Handle> Entity::_part_owner;

} // namespace game
