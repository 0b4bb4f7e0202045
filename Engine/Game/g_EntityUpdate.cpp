/*
 * Runs one frame of the entity system. Entity::update steps the part classes in descending
 * priority, checks the prototype files, destroys entities whose lifetime has run out, and only
 * then purges, with the part classes first and the entity pool last. The sorted class list is kept
 * between frames and rebuilt from the registry when the registry asks for a sort.
 */
#include "Core/core_Array.h"
#include "Core/core_ProfilerEx.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

namespace game {

namespace {

// Priority and counter are copies, so a change in the registry takes effect only at the next
// rebuild.
struct UpdateEntry {
  PartClass* part_class;
  int32_t priority;
  uint32_t counter;
};

Array<UpdateEntry>& update_list()
{
  static Array<UpdateEntry> list(&mem::tmp_mem());
  return list;
}

// Descending priority; equal priorities keep the order of their registry slots.
void rebuild_update_list()
{
  Array<UpdateEntry>& list = update_list();
  list.clear();
  PartClassRegistry& reg = part_class_registry();
  for (uint32_t slot = 0; slot < PartClassRegistry::slot_count(); ++slot) {
    const auto& s = reg.slots()[slot];
    if (!s.key || !s.value.part_class) continue;
    UpdateEntry entry{s.value.part_class, s.value.priority, s.value.counter};
    uint32_t at = list.count();
    // The strict comparison puts an entry behind its equals: 5 going into 9, 5, 1 stops at the 1
    // and lands at index 2.
    for (uint32_t i = 0; i < list.count(); ++i) {
      if (list[i].priority < entry.priority) {
        at = i;
        break;
      }
    }
    list.insert(at, 1, &entry);
  }
}

} // namespace

void Entity::update(float seconds)
{
  ProfilerEx::Scope whole(EntityCounter);
  if (part_classes_need_sort()) {
    rebuild_update_list();
    clear_part_classes_need_sort();
  }

  PoolStats stats;
  for (const UpdateEntry& u : update_list()) {
    // Cleared for each class, so one that fills in nothing does not show the count of the class
    // before it.
    stats = PoolStats();
    ProfilerEx::begin(u.counter);
    u.part_class->update(seconds);
    u.part_class->get_stats(&stats);
    ProfilerEx::end(u.counter);
    ProfilerEx::set_count(u.counter, stats.used);
  }

  check_prototype_files(seconds);

  {
    ProfilerEx::Scope life(EntityLifeTimeCounter);
    // Collected first: destroying changes the list being walked.
    Array<Handle> expired(&mem::tmp_mem());
    count_down_lifetimes(seconds, expired);
    destroy_expired(expired);
  }

  PartClassRegistry& reg = part_class_registry();
  for (uint32_t slot = 0; slot < PartClassRegistry::slot_count(); ++slot) {
    const auto& s = reg.slots()[slot];
    if (s.key && s.value.part_class) s.value.part_class->purge_zombies();
  }

  pool().purge();
}

} // namespace game
