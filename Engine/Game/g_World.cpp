#include "Engine/Game/g_World.h"

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_WorldSegment.h"
#include "resources/rc_ResourceCache.h"

// The package "Game", built from content/embedded/Game.tc.
extern const uint8_t game_builtin_package[];
extern const uint32_t game_builtin_package_size;

namespace game {

World* World::instance()
{
  static World* world = new World();
  return world;
}

World::World() : _queue(&mem::tmp_mem()) {}

World::~World() {}

bool World::on_initialize(const DataNode* config)
{
  const DataNode* entity = config ? config->find_child("entity") : nullptr;
  WorldSegment::register_class();
  // Its shader set needs the class "ShaderSet", which the render module registers before this one.
  InMemStream package(game_builtin_package, game_builtin_package_size);
  ResourceCache::instance().load_package_once(package, BuiltinPackage);
  Entity::initialize(entity);
  return true;
}

bool World::on_uninitialize()
{
  WorldSegment::unregister_class();
  return true;
}

void World::on_update(float elapsed_ms)
{
  Entity::update(elapsed_ms * 0.001f);
  // Only what was queued before the pass: what listeners post meanwhile waits for the next update.
  // Each event goes out from a copy, since a post may move the queue's storage.
  const uint32_t n = _queue.count();
  for (uint32_t i = 0; i < n; ++i) {
    const Event event = _queue[i];
    send_event(event);
  }
  if (n) _queue.remove(0, n);
}

void World::post_event(const Event& event)
{
  if (event.id == InvalidHash && assert_failed("event.id != InvalidHash", "", __FILE__, __LINE__, false))
    TARNIS_BREAK();
  _queue.add(1, &event);
}

void World::send_event(const Event& event)
{
  for (uint32_t i = 0; i < ListenerSlots; ++i)
    if (EventListener* l = _listeners[i]) l->on_event(event);
}

} // namespace game
