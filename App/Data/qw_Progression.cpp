/*
 * Changes and reads the progress held in the current character's profile, using the tuning
 * database for costs and limits and the catalogs for parts, variants and worlds. The operations
 * fetch the profile through cur_profile() at the time of the call, so they follow a change of
 * character by themselves. Abilities, parts and variants are matched by the hash of their names,
 * worlds by number. The random world pick is the exception in state: its history and generator
 * live in this file, outside the profile, and are not saved.
 */
#include "App/Data/qw_Progression.h"

#include <climits>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "Core/core_CArray.h"
#include "Core/core_DateTime.h"
#include "Core/core_Random.h"
#include "Core/dbg_Log.h"

namespace qw {

namespace {

const char* const ProgressChannel = "qw_Common";

CArray<int32_t, 3> g_world_history;
Random g_world_pick;
bool g_world_pick_used = false;

// Points into ParamDB, whose records a reload rewrites in place, so use the result at once and do
// not store it.
const param::PlayerAbility* db_ability(const FixedName& uid)
{
  for (const param::PlayerAbility& a : ParamDB.gameplay.player_ability)
    if (a.uid.hash() == uid.hash()) return &a;
  return nullptr;
}

save::Ability* own_ability(const FixedName& uid)
{
  for (save::Ability& a : cur_profile().ability)
    if (a.uid.hash() == uid.hash()) return &a;
  return nullptr;
}

const character::Part* catalog_part(const FixedName& part_uid)
{
  for (const character::Part& p : cur_char().visual_skin.part)
    if (p.uid.hash() == part_uid.hash()) return &p;
  return nullptr;
}

// Goes through skin_part, which may add an entry to the profile, so even asking for a display name
// can change the save data. Null when the stored variant is not in the character's catalog entry.
const character::Variant* selected_variant(const FixedName& part_uid)
{
  const character::Part* part = catalog_part(part_uid);
  save::SkinPart* skin = skin_part(part_uid);
  if (!part || !skin) return nullptr;
  for (const character::Variant& v : part->variant)
    if (v.uid.hash() == skin->variant_uid.hash()) return &v;
  return nullptr;
}

// Moves to the neighbouring variant and wraps at both ends. If the stored variant is not in the
// catalog, no position is found and the skin stays as it is.
void step_skin_variant(const FixedName& part_uid, int32_t step)
{
  const character::Part* part = catalog_part(part_uid);
  save::SkinPart* skin = skin_part(part_uid);
  if (!part || !skin || !part->variant.count()) return;
  int32_t n = int32_t(part->variant.count());
  for (int32_t k = 0; k < n; ++k) {
    if (part->variant[uint32_t(k)].uid.hash() != skin->variant_uid.hash()) continue;
    // Adding n keeps the left side of % from going negative. With n = 3, stepping back from 0
    // gives (0 - 1 + 3) % 3 = 2, and stepping on from 2 gives (2 + 1 + 3) % 3 = 0.
    int32_t next = (k + step + n) % n;
    skin->variant_uid = part->variant[uint32_t(next)].uid;
    return;
  }
}

bool in_history(int32_t i)
{
  for (int32_t h : g_world_history)
    if (h == i) return true;
  return false;
}

// With the cheat room on, the profile's unlocks are not consulted: its switch accepts all indices
// or none.
bool pick_acceptable(int32_t i)
{
  if (is_cheat_room_enabled()) return are_all_worlds_unlocked();
  return is_world_unlocked(world(uint32_t(i))->uid);
}

} // namespace

int32_t cur_char_level() { return cur_profile().cur_char_level; }
int32_t cur_experience() { return cur_profile().experience; }

// Relies on experience_tnl being above 0, which init_profile and clamp_loaded_values see to.
// Example: 30 points of 120 give 0.25.
float cur_level_progress()
{
  const save::Profile& p = cur_profile();
  return float(p.experience) / float(p.experience_tnl);
}

float experience_fraction(uint32_t amount) { return float(amount) / float(cur_profile().experience_tnl); }
int32_t cur_upgrade_points() { return cur_profile().upgrade_points; }

// Pays for levels out of the running total until the rest no longer covers the next one. Example
// with level costs 100, 150 and 225: a level 1 profile with 90 points that gains 250 has 340, pays
// 100 and 150, and ends at level 3 with 90 points, 2 upgrade points more and a return value of 2.
int32_t add_experience(int32_t gained)
{
  save::Profile& p = cur_profile();
  // 64 bits, because two large 32-bit values could overflow when added.
  int64_t total = int64_t(p.experience) + gained;
  int32_t levels = 0;
  // An unset cost of 0 would make the loop below hand out a level for nothing.
  if (p.experience_tnl < 1) p.experience_tnl = experience_to_next_level(p.cur_char_level);
  while (total >= p.experience_tnl) {
    total -= p.experience_tnl;
    ++levels;
    ++p.cur_char_level;
    p.experience_tnl = experience_to_next_level(p.cur_char_level);
  }
  p.upgrade_points += levels;
  // A negative gain can empty the current level but takes no level back. The cast fits, as the
  // total is now below the 32-bit cost.
  p.experience = int32_t(total < 0 ? 0 : total);
  int64_t all = int64_t(p.total_xp) + gained;
  p.total_xp = int32_t(all > INT_MAX ? INT_MAX : all < 0 ? 0 : all);
  return levels;
}

bool needs_tutorial() { return cur_profile().needs_tutorial != 0; }
void clear_needs_tutorial() { cur_profile().needs_tutorial = 0; }

int32_t cur_speed_class() { return cur_profile().cur_speedclass_i; }

// Stops at the last class instead of wrapping round; with no classes at all, last is -1 and
// nothing changes.
void next_speed_class()
{
  save::Profile& p = cur_profile();
  int32_t last = int32_t(ParamDB.gameplay.speed_class.count()) - 1;
  if (p.cur_speedclass_i < last) ++p.cur_speedclass_i;
}

void prev_speed_class()
{
  save::Profile& p = cur_profile();
  if (p.cur_speedclass_i > 0) --p.cur_speedclass_i;
}

int32_t ability_level(const FixedName& uid)
{
  const save::Ability* a = own_ability(uid);
  return a ? a->cur_level : 0;
}

int32_t ability_equipped_level(const FixedName& uid)
{
  const save::Ability* a = own_ability(uid);
  return a ? a->cur_eq_level : 0;
}

// Buys one level and equips it at once, whatever level was equipped before. All refusals come
// before the first write, so a failed purchase leaves levels and points untouched.
bool upgrade_ability(const FixedName& uid)
{
  const param::PlayerAbility* db = db_ability(uid);
  save::Ability* own = own_ability(uid);
  if (!db || !own) return false;
  int32_t l = own->cur_level;
  if (l < 0 || l >= int32_t(db->level.count())) return false;
  save::Profile& p = cur_profile();
  // Entry l holds the price of going from level l to l + 1: an ability at level 2 pays
  // level[2].cost for level 3.
  int32_t cost = db->level[uint32_t(l)].cost;
  if (cost > p.upgrade_points) return false;
  own->cur_level = l + 1;
  own->cur_eq_level = l + 1;
  p.upgrade_points -= cost;
  return true;
}

void equip_ability_level(const FixedName& uid, uint32_t level)
{
  const param::PlayerAbility* db = db_ability(uid);
  save::Ability* own = own_ability(uid);
  if (!db || !own || level > db->level.count()) return;
  own->cur_eq_level = int32_t(level);
}

// Level 1 reads entry 0, since equipped level 0 means nothing is equipped and yields 0. A reload
// that shortens the level list can leave the equipped level past its end, hence the range check.
float ability_param(const FixedName& uid)
{
  const param::PlayerAbility* db = db_ability(uid);
  const save::Ability* own = own_ability(uid);
  if (!db || !own || own->cur_eq_level <= 0) return 0.0f;
  uint32_t li = uint32_t(own->cur_eq_level - 1);
  if (li >= db->level.count()) {
    Log::error(ProgressChannel, "equipped level %i of \"%s\" is past its %u levels\n", own->cur_eq_level,
               db->uid.c_str(), db->level.count());
    return 0.0f;
  }
  return db->level[li].param;
}

// Works in two steps: first the skin set of the profile's character, then the part within it. The
// set is added before the part is looked up in the catalog, so a call that fails on an unknown
// part may still leave an empty set behind. Either push can fail when its array is full.
save::SkinPart* skin_part(const FixedName& part_uid)
{
  save::Profile& p = cur_profile();
  save::CharSkin* entry = nullptr;
  for (save::CharSkin& s : p.char_skin)
    if (s.char_uid == p.char_uid) entry = &s;
  if (!entry) {
    entry = p.char_skin.push();
    if (!entry) return nullptr;
    *entry = save::CharSkin();
    entry->char_uid = p.char_uid;
  }
  for (save::SkinPart& part : entry->part)
    if (part.uid.hash() == part_uid.hash()) return &part;
  const character::Part* cat = catalog_part(part_uid);
  if (!cat || !cat->variant.count()) {
    Log::error(ProgressChannel, "character %i has no skinnable part \"%s\" with a variant\n", cur_char().uid,
               part_uid.c_str());
    return nullptr;
  }
  save::SkinPart* part = entry->part.push();
  if (!part) return nullptr;
  part->uid = part_uid;
  part->variant_uid = cat->variant[0].uid;
  return part;
}

const char* skin_variant_display_name(const FixedName& part_uid)
{
  const character::Variant* v = selected_variant(part_uid);
  return v ? v->display_name.c_str() : "";
}

const char* skin_variant_mesh_skin(const FixedName& part_uid)
{
  const character::Variant* v = selected_variant(part_uid);
  return v ? v->mesh_skin_name.c_str() : "";
}

void next_skin_variant(const FixedName& part_uid) { step_skin_variant(part_uid, 1); }
void prev_skin_variant(const FixedName& part_uid) { step_skin_variant(part_uid, -1); }

bool is_world_unlocked(int32_t world_uid)
{
  for (const save::World& w : cur_profile().world)
    if (w.uid == world_uid && w.is_unlocked) return true;
  return false;
}

// Opens the first world after the current one that is not hidden, and stops there even if it was
// open already. Nothing happens after the last world or when the profile's world list is full.
void unlock_next_world()
{
  for (uint32_t i = uint32_t(cur_world_index() + 1); i < world_count(); ++i) {
    const qw_World* w = world(i);
    if (w->is_hidden) continue;
    save::Profile& p = cur_profile();
    for (save::World& own : p.world) {
      if (own.uid != w->uid) continue;
      own.is_unlocked = 1;
      return;
    }
    if (save::World* added = p.world.push()) {
      added->uid = w->uid;
      added->is_unlocked = 1;
    }
    return;
  }
}

void reset_world_pick_history() { g_world_history.clear(); }

// Draws random indices until one is acceptable and not in the history, then makes it the current
// world. A hidden world may be drawn and does become current, but the outer loop then picks again
// from there, at most n times in all.
void pick_random_world()
{
  if (!g_world_pick_used) {
    g_world_pick = Random();
    g_world_pick_used = true;
  }
  g_world_pick.seed(uint32_t(DateTime::now().value()));
  const int32_t n = int32_t(world_count());
  if (n < 2) return;
  // The history keeps the last three picks and is never emptied: once every world the pick may take
  // is in it, the world stays as it is.
  for (int32_t pass = 0; pass < n; ++pass) {
    // The limit of 100 draws ends the search when no world can be accepted; the current world is
    // then unchanged.
    for (int32_t draw = 0; draw < 100; ++draw) {
      const int32_t i = g_world_pick.rand(n);
      if (in_history(i) || !pick_acceptable(i)) continue;
      // The first pick fills all three slots, so later ones can drop the oldest and add one. Going
      // from world 2 to 5 stores 2, 2, 5; a pick of 1 after that stores 2, 5, 1.
      if (!g_world_history.count()) {
        g_world_history.push(cur_world_index());
        g_world_history.push(cur_world_index());
      } else {
        g_world_history.erase(0);
      }
      g_world_history.push(i);
      set_cur_world_index(i);
      break;
    }
    if (!world(uint32_t(cur_world_index()))->is_hidden) break;
  }
}

} // namespace qw
