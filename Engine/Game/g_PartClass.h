#pragma once
// The interface of a part class: the singleton that owns the pool of one kind of entity part, keeps
// the part descriptions read from configuration and creates, updates, moves and destroys the parts.
// The entity system knows part classes only through these operations, in this order.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Engine/Game/g_Handle.h"
#include "Engine/Game/g_PropSet.h"

class DataNode;
class Node3D;
namespace viz3 {
class Scene;
}

namespace game {

struct PoolStats {
  uint32_t capacity = 0;
  uint32_t used = 0;
  uint32_t zombies = 0;
  uint32_t bytes_reserved = 0;
  uint32_t bytes_used = 0;
};

// A request to a part for one of its runtime objects ("GetSkeletalMesh", ...), answered by hash.
struct PartQuery {
  PropSet args;
  FixedName request;
};

class PartClass {
public:
  virtual ~PartClass() {}
  // The same record for the class's whole life.
  virtual const FixedName* type_name() const = 0;
  virtual void set_pool_size(uint32_t) {}
  // Drops what a class shares among all its parts; the entity system never calls it.
  virtual void release_shared() {}
  virtual void update(float) {}
  virtual void purge_zombies() {}
  // The UID of the new description.
  virtual int32_t add_desc(const DataNode* part_node) = 0;
  virtual void reload_desc(int32_t uid, const DataNode* part_node) = 0;
  // Writes InvalidHandle to *part on failure; otherwise the part's pair is in Entity::_part_owner.
  virtual void create(Handle* part, Handle entity, int32_t uid, Node3D* entity_node, viz3::Scene* scene) = 0;
  // The part becomes a zombie of the class's pool and leaves Entity::_part_owner.
  virtual void destroy(Handle part, viz3::Scene* scene) = 0;
  virtual void on_entity_xform(Handle, const Matrix4&) {}
  virtual void on_spawned(Handle, Handle) {}
  virtual void dump(Handle, uint32_t) {}
  virtual void* query(Handle, PartQuery*) { return nullptr; }
  // True while the part handle names a live part of this class; quiet for one that is gone. The
  // default asks the part-owner table.
  virtual bool holds_live(Handle part) const;
  virtual void get_stats(PoolStats*) {}
};

} // namespace game
