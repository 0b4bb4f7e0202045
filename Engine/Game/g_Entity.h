#pragma once
// The entity system's class-wide state and operations: the part owners, the part-class set-up and the
// prototypes.
#include <cstdint>

#include "Core/core_HashTab.h"
#include "Engine/Game/g_Handle.h"

class DataNode;

namespace game {

class PartClass;
class PositionTree;
struct EntityPrototype;

class Entity {
public:
  static constexpr int32_t DefaultUpdatePriority = 1000;

  // Part handle -> handle of the entity that owns the part; part classes enter and remove the pairs.
  static HashTab<Handle> _part_owner;
  // The tree of entity positions for radius searches; made by initialize().
  static PositionTree* _position_tree;

  static void register_part_class(PartClass* part_class, int32_t priority = DefaultUpdatePriority);
  // Once, with the "entity" node of the game module's configuration (or null).
  static void initialize(const DataNode* config);

  static void load_prototypes(const char* pattern);
  static bool add_prototype(const DataNode* entity_node);
  static bool has_prototype(const char* type_name);
  static int32_t load_part_prototype(const char* file_name);
  static void check_prototype_files(float seconds);
  static void reload_prototype(const DataNode* entity_node);
  static void read_prototype_vars(const DataNode* vars_node, EntityPrototype* prototype);
};

} // namespace game
