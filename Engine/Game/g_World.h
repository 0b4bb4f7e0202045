#pragma once
// The engine module "game": each frame it runs the entity update and then hands the queued world
// events to the 32 listener slots. At start-up it sets up the entity system and the world-segment class.
#include <cstdint>

#include "Core/core_DynArray.h"
#include "Core/core_Module.h"
#include "Engine/Game/g_Event.h"

class DataNode;

namespace game {

class World : public Module {
public:
  static constexpr uint32_t ListenerSlots = 32;
  // The package the program carries in its own data, loaded once at start-up.
  static constexpr const char* BuiltinPackage = "Game";

  static World* instance();

  const char* name() const override { return "game"; }
  // The "entity" child of the configuration sizes the part pools.
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  // The entity update, then the events queued before it, in posting order.
  void on_update(float elapsed_ms) override;

  // Queued for the next update; an id of 0 is misuse (queued all the same).
  void post_event(const Event& event);
  // At once, to every listener from slot 0 to 31; nothing is queued.
  void send_event(const Event& event);
  EventListener** listener_slots() { return _listeners; }
  uint32_t queued_count() const { return _queue.count(); }

private:
  World();
  ~World() override;

  EventListener* _listeners[ListenerSlots] = {};
  DynArray<Event> _queue;
};

} // namespace game
