#pragma once
// The game world's event delivery: 32 listener slots, each event handed to them in slot order.
#include <cstdint>

namespace game {

struct Event;
class EventListener;

class World {
public:
  static constexpr uint32_t ListenerSlots = 32;

  static World* instance();
  // At once, to every listener from slot 0 to 31; nothing is queued.
  void send_event(const Event& event);
  EventListener** listener_slots() { return _listeners; }

private:
  EventListener* _listeners[ListenerSlots] = {};
};

} // namespace game
