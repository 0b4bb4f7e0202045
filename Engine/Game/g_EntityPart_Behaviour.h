#pragma once
// The behaviour part: one object of a behaviour class, chosen by name in the part's description, which
// the part creates, introduces to its entity, updates every frame, forwards actions to and ends. The
// game registers its classes by name (game::Behaviour::register_class) before any entity is spawned.
#include <cstdint>

#include "Core/core_DynArray.h"
#include "Core/core_FixedName.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

namespace game {

// The base of behaviour objects. An object exists from its part's create to its part's destroy; `part`
// is set just before `spawn`. An object may destroy its own entity from `update` or `on_action`: it then
// gets `despawn` at once, but is deleted only at the class's next purge, never while it runs.
class Behaviour {
public:
  using CreateFn = Behaviour* (*)();
  using DestroyFn = void (*)(Behaviour*);

  struct ClassEntry {
    uint32_t key = 0; // 0: free
    uint32_t hash = 0;
    char name[FixedName::Capacity + 1] = {};
    CreateFn create = nullptr;
    DestroyFn destroy = nullptr;
  };
  static constexpr uint32_t MaxClasses = 128;

  Handle part = InvalidHandle;

  virtual ~Behaviour() {}
  virtual const char* class_name() const { return ""; }
  virtual void spawn(Handle /*entity*/) {}
  virtual void despawn() {}
  virtual void update(float /*dt*/) {}
  virtual uint32_t on_action(const FixedName* /*action*/) { return 0; }
  virtual Handle get_target() const { return InvalidHandle; }

  // Registering a name again replaces its functions; with all entries taken by other names nothing is
  // stored and an error is logged.
  static void register_class(const char* name, CreateFn create, DestroyFn destroy);
  // The entry of a class-name hash, or null.
  static const ClassEntry* find_class(uint32_t key);
  // The shared stand-in of unknown classes ("{Dummy}"); no part owns it.
  static Behaviour* dummy();
  // Empties the registry, as at start-up; for tools and tests.
  static void reset_classes();
};

// "game.EntityPart.Behaviour.Desc" ("part_Behaviour"): the base members (not applied) and the class.
struct BehaviourPartDesc : PartBaseDesc {
  FixedName class_id;
  DA_DESCRIBED(BehaviourPartDesc);
};

struct BehaviourPart {
  game::Behaviour* object = nullptr;
};

namespace EntityPart {

class Behaviour final : public PartClassImpl<Behaviour, BehaviourPart, BehaviourPartDesc, otBehaviour> {
public:
  Behaviour() : PartClassImpl("Behaviour") {}
  ~Behaviour() override;
  static Behaviour* get_class();
  // What the part's object answers to the action; 0 for an invalid or stale handle.
  static uint32_t send_action(Handle part, const FixedName* action);

  void construct(BehaviourPart& p, const BehaviourPartDesc& d, const PartContext& ctx);
  void teardown(BehaviourPart& p, Handle part, viz3::Scene* scene);

  void update(float dt) override;
  void on_spawned(Handle entity, Handle part) override;
  void dump(Handle part, uint32_t indent) override;
  // Deletes the objects of the parts destroyed since the last purge, then frees their entries.
  void purge_zombies() override;

  // Objects of destroyed parts waiting for the purge.
  uint32_t pending_deletes() const { return _ended.count(); }

private:
  DynArray<game::Behaviour*> _ended{&mem::tmp_mem()};
};

} // namespace EntityPart
} // namespace game
