/*
 * Stands in for a real part class and appends a PartCall with the arguments to one list for each
 * operation, so a test can check both what the entity system asked for and in what order. Parts
 * live in a real pool: create allocates one and enters its owner in the entity system's table,
 * destroy undoes both, and purge_zombies passes the purge on to the pool. Descriptions are
 * flattened to text by describe_node and kept by index, and that index is the uid that create
 * later receives.
 */
#include "tests/support/support_RecordingPartClass.h"

#include <cstdio>

#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"

namespace support {

std::string describe_node(const DataNode* node)
{
  std::string out;
  // A null node gives the same empty text as a node without attributes.
  if (!node) return out;
  for (uint32_t i = 0; i < node->attribute_count(); ++i) {
    const da::Attribute* a = node->attribute(i);
    out += a->name();
    out += '=';
    if (a->type() == da::typeString) {
      out += a->get_string();
    } else if (a->type() == da::typeNumber || a->type() == da::typeBinaryFloat) {
      char buf[32];
      // Six significant digits survive: 2.5 is written as 2.5, but 1234567 becomes 1.23457e+06, so
      // expected texts must be written in that form.
      std::snprintf(buf, sizeof buf, "%g", double(a->get_number()));
      out += buf;
    } else {
      out += '?';
    }
    out += ';';
  }
  return out;
}

RecordingPartClass::RecordingPartClass(const char* type_name, uint32_t pool_size)
    : _name(type_name), _pool_size(pool_size), _pool(new Pool(pool_size))
{
}

RecordingPartClass::~RecordingPartClass()
{
  // Pairs of parts still alive leave the owner table with their class.
  _pool->for_each_live([](game::Handle h, RecordedPart*) { game::Entity::_part_owner.remove(h); });
  delete _pool;
}

void RecordingPartClass::set_pool_size(uint32_t count)
{
  PartCall c;
  c.op = "set_pool_size";
  c.value = count;
  _calls.push_back(c);
  // The pool is sized before its first part; a later size is only recorded.
  if (_pool->constructed() == 0) {
    delete _pool;
    _pool = new Pool(count);
    _pool_size = count;
  }
}

void RecordingPartClass::update(float seconds)
{
  PartCall c;
  c.op = "update";
  c.seconds = seconds;
  _calls.push_back(c);
}

void RecordingPartClass::purge_zombies()
{
  PartCall c;
  c.op = "purge_zombies";
  _calls.push_back(c);
  _pool->purge();
}

int32_t RecordingPartClass::add_desc(const DataNode* node)
{
  PartCall c;
  c.op = "add_desc";
  c.desc = describe_node(node);
  // The uid is the index the text is about to take: the first description gets 0, the next 1.
  // Equal descriptions are not merged.
  c.uid = int32_t(_descs.size());
  _descs.push_back(c.desc);
  _calls.push_back(c);
  return c.uid;
}

void RecordingPartClass::reload_desc(int32_t uid, const DataNode* node)
{
  PartCall c;
  c.op = "reload_desc";
  c.uid = uid;
  c.desc = describe_node(node);
  // An unknown uid changes no stored text, yet the call is still recorded below.
  if (uid >= 0 && size_t(uid) < _descs.size()) _descs[size_t(uid)] = c.desc;
  _calls.push_back(c);
}

void RecordingPartClass::create(game::Handle* part, game::Handle entity, int32_t uid, Node3D* node, viz3::Scene* scene)
{
  // With fail_create set the pool is not touched, so its counts stay as they were.
  game::Handle h = fail_create ? game::InvalidHandle : _pool->alloc();
  if (h != game::InvalidHandle) {
    RecordedPart* p = _pool->get(h);
    p->entity = entity;
    p->uid = uid;
    game::Entity::_part_owner.insert(h, entity);
  }
  // The handle is written on failure too, so the caller gets InvalidHandle instead of whatever the
  // variable held before.
  if (part) *part = h;
  PartCall c;
  c.op = "create";
  c.part = h;
  c.entity = entity;
  c.uid = uid;
  c.node = node;
  c.scene = scene;
  _calls.push_back(c);
}

void RecordingPartClass::destroy(game::Handle part, viz3::Scene* scene)
{
  PartCall c;
  c.op = "destroy";
  c.part = part;
  c.scene = scene;
  _calls.push_back(c);
  // Recording comes first, so a destroy with an invalid or stale handle still shows up in calls()
  // although it changes nothing.
  if (part == game::InvalidHandle || !_pool->is_valid(part)) return;
  game::Entity::_part_owner.remove(part);
  _pool->release(part);
}

void RecordingPartClass::on_entity_xform(game::Handle part, const Matrix4& local)
{
  PartCall c;
  c.op = "on_entity_xform";
  c.part = part;
  c.xform = local;
  _calls.push_back(c);
}

void RecordingPartClass::on_spawned(game::Handle entity, game::Handle part)
{
  PartCall c;
  c.op = "on_spawned";
  c.entity = entity;
  c.part = part;
  _calls.push_back(c);
}

void RecordingPartClass::dump(game::Handle part, uint32_t indent)
{
  PartCall c;
  c.op = "dump";
  c.part = part;
  c.value = indent;
  _calls.push_back(c);
}

void* RecordingPartClass::query(game::Handle part, game::PartQuery* q)
{
  PartCall c;
  c.op = "query";
  c.part = part;
  // A null query is recorded with the value 0.
  c.value = q ? q->request.hash() : 0;
  _calls.push_back(c);
  return query_answer;
}

void RecordingPartClass::get_stats(game::PoolStats* out)
{
  PartCall c;
  c.op = "get_stats";
  _calls.push_back(c);
  if (!out) return;
  out->capacity = _pool->capacity();
  out->used = _pool->used();
  out->zombies = _pool->zombie_count();
  out->bytes_reserved = uint32_t(_pool->capacity() * Pool::entry_size());
  out->bytes_used = uint32_t(_pool->used() * Pool::entry_size());
}

std::vector<PartCall> RecordingPartClass::calls(const std::string& op) const
{
  std::vector<PartCall> out;
  for (const PartCall& c : _calls)
    if (c.op == op) out.push_back(c);
  return out;
}

const std::string& RecordingPartClass::desc(int32_t uid) const
{
  // Static, because the function returns a reference that must outlive the call. A reference to a
  // stored text holds only until add_desc makes the vector grow.
  static const std::string none;
  return uid >= 0 && size_t(uid) < _descs.size() ? _descs[size_t(uid)] : none;
}

} // namespace support
