#include "Engine/Game/g_World.h"

#include "Engine/Game/g_Event.h"

namespace game {

World* World::instance()
{
  static World world;
  return &world;
}

void World::send_event(const Event& event)
{
  for (uint32_t i = 0; i < ListenerSlots; ++i)
    if (EventListener* l = _listeners[i]) l->on_event(event);
}

} // namespace game
