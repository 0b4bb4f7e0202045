#include "Engine/Game/g_Entity.h"

#include "Core/mem_Allocator.h"
#include "Engine/Game/g_PositionTree.h"

namespace game {

HashTab<Handle> Entity::_part_owner;
PositionTree* Entity::_position_tree = nullptr;

namespace {
// Lives for the whole run once made; freed with the other static state at exit.
struct PositionTreeOwner {
  // The allocator is made first, so it outlives the tree at exit.
  PositionTreeOwner() { mem::tmp_mem(); }
  ~PositionTreeOwner()
  {
    if (Entity::_position_tree) mem::tmp_mem().destroy(Entity::_position_tree);
  }
} g_position_tree_owner;
} // namespace

} // namespace game
