/*
 * Builds events and keeps listeners in the world's slot array. An event's id hashes the whole text
 * though its name is cut to 27 characters; null text gives id 0.
 */
#include "Engine/Game/g_Event.h"

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Engine/Game/g_World.h"

namespace game {

Event::Event(const char* text)
{
  params.clear();
  uint32_t n = 0;
  if (text) {
    while (n < 27 && text[n]) {
      name[n] = text[n];
      ++n;
    }
    id = calc_hash(text);
  }
  name[n] = 0;
}

void EventListener::set_listening(bool do_reg)
{
  EventListener** slots = World::instance()->listener_slots();
  int32_t found = -1, free_slot = -1;
  // Scans past a free slot, since the listener may already sit in a later one.
  for (int32_t i = 0; i < int32_t(World::ListenerSlots); ++i) {
    if (slots[i] == this) found = i;
    else if (!slots[i] && free_slot < 0) free_slot = i;
  }
  if (!do_reg) {
    if (found >= 0) slots[found] = nullptr;
    return;
  }
  if (found >= 0) return;
  if (free_slot < 0) {
    TASSERT(!do_reg);
    return;
  }
  slots[free_slot] = this;
}

} // namespace game
