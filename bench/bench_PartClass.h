#pragma once
// A small real part class for the entity benchmarks: its own pool (of its own object type), owner
// pairs in the entity's table, and a per-frame touch of every live part.
#include <string>

#include "Core/core_FixedName.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"

namespace bench {

// One part node for a class's add_desc; the node lives until the second call after.
inline const DataNode* part_node(const char* text)
{
  static DataTree trees[2];
  static int used = 0;
  DataTree& tree = trees[used++ % 2];
  DataParser p;
  p.parse_memory(text, uint32_t(std::char_traits<char>::length(text)), tree, DataParser::FormatText, "bench");
  return tree.root_node()->child(0);
}

struct TouchedPart {
  game::Handle entity = game::InvalidHandle;
  float value = 0.0f;
};

template <uint32_t OT>
class TouchedPartClass : public game::PartClass {
public:
  TouchedPartClass(const char* name, uint32_t capacity) : _name(name), _pool(capacity) {}
  const FixedName* type_name() const override { return &_name; }
  void update(float seconds) override
  {
    _pool.for_each_live([&](game::Handle, TouchedPart* p) { p->value += seconds; });
  }
  void purge_zombies() override { _pool.purge(); }
  int32_t add_desc(const DataNode*) override { return 0; }
  void reload_desc(int32_t, const DataNode*) override {}
  void create(game::Handle* part, game::Handle entity, int32_t, Node3D*, viz3::Scene*) override
  {
    *part = _pool.alloc();
    if (*part == game::InvalidHandle) return;
    _pool.get(*part)->entity = entity;
    game::Entity::_part_owner.insert(*part, entity);
  }
  void destroy(game::Handle part, viz3::Scene*) override
  {
    game::Entity::_part_owner.remove(part);
    _pool.release(part);
  }

private:
  FixedName _name;
  game::ObjectPool<TouchedPart, OT> _pool;
};

} // namespace bench
