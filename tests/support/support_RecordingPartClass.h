#pragma once
// A part class of any type name for tests of the entity system: a real pool of parts, each part's pair
// in game::Entity::_part_owner, every call recorded with its arguments, and a create that can be told
// to fail. Descriptions are kept as the text of their node's attributes ("name=value;...").
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/core_FixedName.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"

namespace support {

struct PartCall {
  std::string op; // the operation's name: "set_pool_size", "update", "create", ...
  game::Handle part = game::InvalidHandle;
  game::Handle entity = game::InvalidHandle;
  int32_t uid = -1;
  uint32_t value = 0; // pool size, indent, query hash
  float seconds = 0.0f;
  std::string desc; // the node's attributes for add_desc and reload_desc
  Node3D* node = nullptr;
  viz3::Scene* scene = nullptr;
  Matrix4 xform{};
};

struct RecordedPart {
  game::Handle entity = game::InvalidHandle;
  int32_t uid = -1;
};

// The attributes of a node as "name=value;" in order (numbers as %g, strings as they are).
std::string describe_node(const DataNode* node);

class RecordingPartClass : public game::PartClass {
public:
  static constexpr uint32_t ObjectType = 0xC9;
  using Pool = game::ObjectPool<RecordedPart, ObjectType>;

  explicit RecordingPartClass(const char* type_name, uint32_t pool_size = 64);
  ~RecordingPartClass() override;

  const FixedName* type_name() const override { return &_name; }
  void set_pool_size(uint32_t count) override;
  void update(float seconds) override;
  void purge_zombies() override;
  int32_t add_desc(const DataNode* node) override;
  void reload_desc(int32_t uid, const DataNode* node) override;
  void create(game::Handle* part, game::Handle entity, int32_t uid, Node3D* node, viz3::Scene* scene) override;
  void destroy(game::Handle part, viz3::Scene* scene) override;
  void on_entity_xform(game::Handle part, const Matrix4& local) override;
  void on_spawned(game::Handle entity, game::Handle part) override;
  void dump(game::Handle part, uint32_t indent) override;
  void* query(game::Handle part, game::PartQuery* q) override;
  void get_stats(game::PoolStats* out) override;

  // Calls of one operation, or all of them.
  std::vector<PartCall> calls(const std::string& op) const;
  const std::vector<PartCall>& calls() const { return _calls; }
  void clear_calls() { _calls.clear(); }

  const std::string& desc(int32_t uid) const;
  uint32_t desc_count() const { return uint32_t(_descs.size()); }
  // Every create fails (InvalidHandle) while set.
  bool fail_create = false;
  // What query() answers.
  void* query_answer = nullptr;

  Pool& pool() { return *_pool; }
  uint32_t pool_size() const { return _pool_size; }

private:
  FixedName _name;
  uint32_t _pool_size;
  Pool* _pool;
  std::vector<std::string> _descs;
  std::vector<PartCall> _calls;
};

} // namespace support
