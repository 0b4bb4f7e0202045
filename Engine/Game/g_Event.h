#pragma once
// World events (a name, its hash as the id, parameters) and the interface of their receivers.
#include <cstdint>

#include "Engine/Game/g_PropSet.h"

namespace game {

struct Event {
  explicit Event(const char* name = nullptr);

  PropSet params;
  uint32_t id = 0;
  char name[28];
};

class EventListener {
public:
  virtual ~EventListener() {}
  virtual void on_event(const Event& event) = 0;
  // Enters the listener in the lowest free slot of the world (once), or takes it out.
  void set_listening(bool do_reg);
};

} // namespace game
