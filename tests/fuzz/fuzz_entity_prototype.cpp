// Entity prototypes from any bytes: the bytes are read as a configuration file and every root "entity"
// node is added and then reloaded. Whatever the nodes hold, the records must stay within their limits
// and every description handed to a class must come from a node it was given. The engine's debug and
// behaviour parts read their descriptions for real, and every prototype is spawned, updated and
// destroyed, so their constructions run on whatever the descriptions hold.
#include <cstdint>
#include <cstring>

#include "Core/core_FixedName.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_EntityPart_Debug.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

namespace {

class FuzzPartClass final : public game::PartClass {
public:
  explicit FuzzPartClass(const char* name) : _name(name) {}
  const FixedName* type_name() const override { return &_name; }
  int32_t add_desc(const DataNode* node) override
  {
    if (!node) __builtin_trap();
    return _descs++;
  }
  void reload_desc(int32_t uid, const DataNode* node) override
  {
    if (!node || uid < 0 || uid >= _descs) __builtin_trap();
  }
  void create(game::Handle* part, game::Handle, int32_t, Node3D*, viz3::Scene*) override { *part = game::InvalidHandle; }
  void destroy(game::Handle, viz3::Scene*) override {}

private:
  FixedName _name;
  int32_t _descs = 0;
};

FuzzPartClass g_mesh("Mesh");
FuzzPartClass g_gun("Gun");

// Ends its own entity on its second update.
class FuzzWalker final : public game::Behaviour {
public:
  const char* class_name() const override { return "fuzz.Walker"; }
  void spawn(game::Handle entity) override { _entity = entity; }
  void update(float) override
  {
    if (++_updates == 2) game::Entity::destroy(_entity);
  }

private:
  game::Handle _entity = game::InvalidHandle;
  int _updates = 0;
};
game::Behaviour* make_walker() { return new FuzzWalker(); }
void end_walker(game::Behaviour* b) { delete b; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool once = [] {
    Log::set_verbosity(0);
    game::Behaviour::register_class("fuzz.Walker", &make_walker, &end_walker);
    return true;
  }();
  (void)once;
  if (size > 65536) return 0;
  game::reset_part_classes();
  game::reset_prototypes();
  game::Entity::register_part_class(&g_mesh);
  game::Entity::register_part_class(&g_gun);
  game::Entity::register_part_class(game::EntityPart::Debug::get_class());
  game::Entity::register_part_class(game::EntityPart::Behaviour::get_class(), 900);

  DataParser parser;
  DataTree tree;
  if (!parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatDetect, "fuzz")) return 0;
  const DataNode* root = tree.root_node();
  if (!root) return 0;
  for (uint32_t i = 0; i < root->child_count(); ++i) {
    const DataNode* n = root->child(i);
    if (!n->name() || std::strcmp(n->name(), "entity") != 0) continue;
    game::Entity::add_prototype(n);
    game::Entity::reload_prototype(n);
  }
  const game::PrototypeTable& table = game::prototype_table();
  for (uint32_t i = 0; i < game::PrototypeTable::slot_count(); ++i) {
    const auto& e = table.slots()[i];
    if (!e.key) continue;
    if (e.value.part_count > game::EntityPrototype::MaxParts || e.value.vars.count() > game::PropSet::MaxProps)
      __builtin_trap();
    if (e.key != e.value.type.hash()) __builtin_trap();
    game::Handle h;
    game::Entity::spawn(&h, e.value.type, Matrix4());
  }
  game::Entity::update(0.1f);
  game::Entity::update(0.1f);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  game::PoolStats debug, behaviour;
  game::EntityPart::Debug::get_class()->get_stats(&debug);
  game::EntityPart::Behaviour::get_class()->get_stats(&behaviour);
  if (debug.used || behaviour.used || game::EntityPart::Behaviour::get_class()->pending_deletes()) __builtin_trap();
  return 0;
}
