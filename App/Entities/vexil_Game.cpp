// The course builder's object, its level start, the preparation of the sections and the lifecycle.
#include "App/Entities/vexil_Game.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_Curve.h"
#include "Core/core_HString.h"
#include "Core/core_Math.h"
#include "Core/core_ScriptableBase.h"
#include "Core/core_StringUtil.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_PropSet.h"
#include "Engine/Logic3D/l3d_Marker.h"
#include "Engine/Logic3D/l3d_MarkerSet.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_StaticScene.h"

namespace vexil {

namespace {

// The table holds nothing but its end mark: the script type "vexil" is registered without members.
const ScriptableBase::Member kGameScriptMembers[] = {{ScriptableBase::MemberEnd, nullptr, 0.0, nullptr}};
const ScriptableBase::TypeInfo kGameScriptType = {"vexil", kGameScriptMembers};

// The builder's own records come from this allocator and have to go back to it through destroy or
// free.
mem::Allocator* game_mem() { return &mem::std_mem(); }

// Splits at "," and ";" into at most `maximum` tokens; buf holds them.
uint32_t split_game_names(const char* text, char* buf, size_t size, uint32_t maximum, char** tokens)
{
  uint32_t n = 0;
  StringUtil::tokenize(text ? text : "", ",;", buf, size, maximum, tokens, &n);
  return n;
}

// Names match without regard to case and the first match wins. The found flag tells a missing
// variable from one that is there but is not a string, as both return an empty text.
const char* marker_var_string(const l3d::Marker& m, const char* name, bool* found)
{
  for (uint32_t i = 0; i < m.var_count(); ++i)
    if (StringUtil::equal_nocase(m.var_name(i), name)) {
      *found = true;
      return m.var_type(i) == l3d::VarString ? m.var_string(i) : "";
    }
  *found = false;
  return "";
}

// Numbers count as true when they are not zero. A missing variable is false, and so is a string,
// even one that reads "true".
bool marker_var_bool(const l3d::Marker& m, const char* name)
{
  for (uint32_t i = 0; i < m.var_count(); ++i)
    if (StringUtil::equal_nocase(m.var_name(i), name)) {
      switch (m.var_type(i)) {
      case l3d::VarBool: return m.var_bool(i);
      case l3d::VarInt: return m.var_int(i) != 0;
      case l3d::VarFloat: return m.var_float(i) != 0.0f;
      default: return false;
      }
    }
  return false;
}

} // namespace

// The volume is an upright cylinder around its centre, and its surface counts as outside. With
// radius_sq 4 and half_height 1, a point 1 off in x and z and 0.5 up is inside (2 < 4), while one
// 2 off in x is outside (4 < 4 fails).
bool Game::NoSpawnVolume::contains(const Vector3& p) const
{
  const float dx = p.x - x, dz = p.z - z, dy = p.y - y;
  return dx * dx + dz * dz < radius_sq && Mathf::abs(dy) < half_height;
}

Game::EnvElem::EnvElem()
    : ends(game_mem()), starts(game_mem()), spots(game_mem()), spot_types(game_mem()), always_spots(game_mem()),
      always_types(game_mem()), nospawn(game_mem())
{
}

Game::Section::Section() : env_elem(game_mem()), weights(game_mem()), spawners(game_mem()) {}

// A section owns its elements, so destroying the section is enough to free them.
Game::Section::~Section()
{
  for (EnvElem* e : env_elem) game_mem()->destroy(e);
}

Game::EntityTypeMacro::EntityTypeMacro() : types(game_mem()) {}

Game::Tile::Tile() : ends(game_mem()) {}

Game::PlacedTile::PlacedTile() : loc_end(game_mem()), spot_used(game_mem()), added_nospawn(game_mem()) {}

Game& Game::instance()
{
  static Game g;
  return g;
}

Game::Game()
    : _sections(game_mem()), _active(game_mem()), _tiles(game_mem()), _placed(game_mem()), _placed_free(game_mem()),
      _geometry(game_mem()), _macros(game_mem()), _candidates(game_mem()), _candidate_xforms(game_mem())
{
  // Keeps the script type from being registered again should a second object be constructed.
  static bool registered = false;
  if (!registered) {
    registered = true;
    ScriptableBase::register_type_info(&kGameScriptType);
  }
}

Game::~Game()
{
  // At exit the visual and physics worlds are gone: only the builder's own records are freed here.
  clear_active_spawners();
  for (Section* s : _sections) game_mem()->destroy(s);
  _sections.clear();
  for (EntityTypeMacro* m : _macros) game_mem()->destroy(m);
  for (PlacedTile* p : _placed) game_mem()->destroy(p);
  for (PlacedTile* p : _placed_free) game_mem()->destroy(p);
  if (_props) game_mem()->free(_props);
  if (_props_used) game_mem()->free(_props_used);
  if (_cfg) game_mem()->destroy(_cfg);
}

// Copies the level into the builder's own configuration, then prepares everything through seed.
// The copy goes field by field, so a field added to Level must be added here too or it stays at
// its default.
bool Game::start(const Level& level, uint32_t seed_value)
{
  if (!_cfg) _cfg = game_mem()->make<Level>();
  // The reset comes first so that nothing of the previous level remains in a field that is not
  // copied.
  Level::da_desc().reset(_cfg);
  _cfg->start_pos = level.start_pos;
  _cfg->entity_placing = level.entity_placing;
  _cfg->world_limit = level.world_limit;
  _cfg->path = level.path;
  _cfg->env_prefab.resize(level.env_prefab.count());
  for (uint32_t i = 0; i < level.env_prefab.count(); ++i) _cfg->env_prefab[i] = level.env_prefab[i];
  _cfg->entity_type_macro.resize(level.entity_type_macro.count());
  for (uint32_t i = 0; i < level.entity_type_macro.count(); ++i)
    _cfg->entity_type_macro[i] = level.entity_type_macro[i];
  _cfg->section.resize(level.section.count());
  for (uint32_t i = 0; i < level.section.count(); ++i) _cfg->section[i] = level.section[i];
  return seed(seed_value);
}

// Rebuilds the macros and sections from the stored configuration and puts the course at its start.
// It can be called again without start to lay the same level from another seed. On false no
// section is left and the course is stopped.
bool Game::seed(uint32_t s)
{
  if (!_cfg) _cfg = game_mem()->make<Level>();
  _seed = s;
  // One seed feeds three generators with different starting values, so their sequences differ yet
  // repeat for the same seed. Seed 0 gives 0, 0x11111111 and 0x22222222.
  _rand[0].seed(s);
  _rand[1].seed(s ^ 0x11111111u);
  _rand[2].seed(s ^ 0x22222222u);
  TASSERT_MSG(_cfg->section.count(), "_cfg.section.count()");

  // Placed tiles refer to elements that the sections own, so they go back before any section is
  // destroyed.
  free_placed_tiles();
  return_used_tiles();
  clear_active_spawners();
  const uint32_t n = _cfg->section.count();
  while (_sections.count() > n) {
    game_mem()->destroy(*_sections.last());
    _sections.remove(_sections.count() - 1);
  }
  while (_sections.count() < n) {
    Section* fresh = game_mem()->make<Section>();
    _sections.add(1, &fresh);
  }
  for (uint32_t i = 0; i < n; ++i) {
    // A section prepared again starts from nothing, as a new one would.
    game_mem()->destroy(_sections[i]);
    _sections[i] = game_mem()->make<Section>();
  }

  // The macros must be in place before the sections are prepared, because reading a marker set
  // resolves its entity types against them.
  for (EntityTypeMacro* m : _macros) game_mem()->destroy(m);
  _macros.clear();
  Log::trace(Channel, "cleared entity-type macros\n");
  for (const level::EntityTypeMacro& m : _cfg->entity_type_macro) add_entity_type_macro(m.name.c_str(), m.value.c_str());

  bool ok = n > 0;
  // The call stands left of the && so that every section is prepared and reports its errors, even
  // after an earlier one has failed.
  for (uint32_t i = 0; i < n; ++i) ok = prepare_section(_cfg->section[i], *_sections[i], i) && ok;
  if (!ok) {
    // A section with nothing to lay would stall the course: nothing is laid at all.
    for (Section* sec : _sections) game_mem()->destroy(sec);
    _sections.clear();
    _current = -1;
    _stop = true;
    return false;
  }
  _stop = false;
  reset_course();
  return true;
}

// The first definition of a name wins. The value is split into at most MaxTypes type names, which
// are not checked here but when a spot uses the macro.
void Game::add_entity_type_macro(const char* name, const char* value)
{
  FixedName key(name);
  if (find_macro(key.hash())) {
    Log::warning(Channel, "entity-type macro \"%s\" duplicate detected, ignoring second definition\n", key.c_str());
    return;
  }
  EntityTypeMacro* m = game_mem()->make<EntityTypeMacro>();
  m->name = key;
  char buf[512];
  char* tokens[MaxTypes];
  uint32_t n = split_game_names(value, buf, sizeof buf, MaxTypes, tokens);
  for (uint32_t i = 0; i < n; ++i) {
    FixedName t(tokens[i]);
    m->types.add(1, &t);
  }
  _macros.add(1, &m, 8);
  Log::trace(Channel, "added entity-type macro \"%s\" = \"%s\"\n", key.c_str(), value ? value : "");
}

// Compares hashes only. The result belongs to the builder and is gone after the next seed.
const Game::EntityTypeMacro* Game::find_macro(uint32_t hash) const
{
  for (const EntityTypeMacro* m : _macros)
    if (m->name.hash() == hash) return m;
  return nullptr;
}

// Adds the token's accepted hashes (and, for an always-spawn spot, names); false for a type no
// prototype has, which is reported and kept.
bool Game::resolve_type(const char* token, SpotTypes& accepted, AlwaysTypes* names)
{
  auto check = [](const char* type) {
    if (game::Entity::has_prototype(type)) return true;
    Log::error(Channel, "invalid entity-type \"%s\" in spawner-spot\n", type);
    TASSERT_MSG(false, "invalid entity-type");
    return false;
  };
  FixedName t(token);
  bool ok = true;
  // A token is tried as a macro first and taken as a plain type only when no macro has that name.
  // Members of a macro are not looked up as macros themselves, so macros do not nest.
  if (const EntityTypeMacro* m = find_macro(t.hash())) {
    // The caller has already entered the token itself as a name. A macro's name is no type, so its
    // members take that place: with "props" defined as "crate,barrel", the list ends as crate and
    // barrel.
    if (names) names->count = 0;
    for (const FixedName& member : m->types) {
      // check runs before ok is looked at, so each unknown member is reported and not just the
      // first.
      ok = check(member.c_str()) && ok;
      if (accepted.count < MaxTypes) accepted.hash[accepted.count++] = member.hash();
      if (names && names->count < MaxTypes) names->name[names->count++] = member;
    }
  } else {
    ok = check(t.c_str());
    if (accepted.count < MaxTypes) accepted.hash[accepted.count++] = t.hash();
  }
  return ok;
}

// Sorts one marker set into the element: entity spots, no-spawn volumes and the begin, end and
// start locators. If the set cannot be found, the element stays as it was.
void Game::read_marker_set(const char* set_name, EnvElem& e)
{
  Resource* r = ResourceCache::instance().get(l3d::MarkerSet::class_name(), HString(set_name));
  TASSERT_MSG(r, "marker_set");
  if (!r) return;
  const l3d::MarkerSet& set = *static_cast<l3d::MarkerSet*>(r);
  Array<l3d::Marker*> found(&mem::tmp_mem());

  e.spots.clear();
  e.spot_types.clear();
  e.always_spots.clear();
  e.always_types.clear();
  set.find("Entity", &found);
  for (const l3d::Marker* m : found) {
    bool dup = false;
    // A marker within 0.0001 of an entry in spots on all three axes is a duplicate, and the
    // earlier one stays. An x of 1.00005 against 1.0 matches if y and z do too.
    for (uint32_t k = 0; k < e.spots.count() && !dup; ++k) {
      const Vector3 t = e.spots[k].translation();
      if (Mathf::abs(t.x - m->pos.x) < 0.0001f && Mathf::abs(t.y - m->pos.y) < 0.0001f &&
          Mathf::abs(t.z - m->pos.z) < 0.0001f) {
        Log::warning(Channel, "duplicate Entity-spot detected in \"%s\", ignoring dup (%u == %u)\n",
                     e.visual[0].c_str(), k, m->uid);
        dup = true;
      }
    }
    if (dup) continue;
    SpotTypes accepted;
    AlwaysTypes names;
    bool has_type = false;
    const char* type_text = marker_var_string(*m, "type", &has_type);
    if (has_type) {
      char buf[256];
      char* tokens[4];
      uint32_t n = split_game_names(type_text, buf, sizeof buf, 4, tokens);
      TASSERT_MSG(n, "t.count()");
      if (n) {
        // The list starts with the first token as a plain type; resolve_type replaces it if the
        // token turns out to be a macro.
        names.name[0] = FixedName(tokens[0]);
        names.count = 1;
      }
      for (uint32_t k = 0; k < n; ++k) resolve_type(tokens[k], accepted, &names);
    }
    const bool keep_scale = marker_var_bool(*m, "keep_scale");
    const bool always = marker_var_bool(*m, "always_spawn");
    Matrix4 xf;
    if (keep_scale) m->get_xform(&xf);
    else m->get_xform_unscaled(&xf);
    if (always) {
      if (!names.count) {
        // Nothing to choose from: the spot would index an empty list every time a tile is laid.
        Log::warning(Channel, "always-spawn Entity-spot %u in \"%s\" has no entity-type, dropping it\n", m->uid,
                     e.visual[0].c_str());
        continue;
      }
      // Transforms and types are parallel arrays: entry i of one belongs to entry i of the other,
      // so both must grow together. The same holds for spots and spot_types below.
      e.always_spots.add(1, &xf);
      e.always_types.add(1, &names);
    } else {
      e.spots.add(1, &xf);
      e.spot_types.add(1, &accepted);
    }
  }

  found.clear();
  e.nospawn.clear();
  set.find("nospawn", &found);
  for (const l3d::Marker* m : found) {
    NoSpawnVolume v;
    v.x = m->pos.x;
    v.y = m->pos.y;
    v.z = m->pos.z;
    // The longer horizontal extent becomes the radius: an extent of (2, 1, 3) gives radius 3,
    // stored as 9 so that contains needs no square root, and half_height 1.
    const float r = m->extent.x > m->extent.z ? m->extent.x : m->extent.z;
    v.radius_sq = r * r;
    v.half_height = m->extent.y;
    e.nospawn.add(1, &v);
  }

  Array<l3d::Marker*> begins(&mem::tmp_mem()), ends(&mem::tmp_mem()), starts(&mem::tmp_mem());
  set.find("locator_begin", &begins);
  set.find("locator_end*", &ends);
  set.find("locator_start", &starts);
  // Only the first begin locator is used, while all the ends are kept.
  if (begins.count()) {
    begins[0]->get_xform(&e.begin);
    e.has_begin = true;
  }
  for (const l3d::Marker* m : ends) {
    Matrix4 xf;
    m->get_xform(&xf);
    e.ends.add(1, &xf);
  }
  for (const l3d::Marker* m : starts) e.starts.add(1, &m->pos);
  // This check only reports markup errors; measure_element is what rejects the prefab. A begin at
  // z 10 and an end at z 10.0005 are 0.0005 apart and get reported.
  if (e.has_begin) {
    const float bz = e.begin.translation().z;
    for (const l3d::Marker* m : ends) {
      const float dz = m->pos.z - bz;
      if (dz < 0.001f) {
        Log::error(Channel,
                   "begin-end locators too close (marker-set \"%s\") :\n  begin = \"%s\"\n  end   = \"%s\"\n  dz    = %.3f\n",
                   set_name, begins[0]->name ? begins[0]->name : "", m->name ? m->name : "", double(dz));
        TASSERT_MSG(false, "invalid tile markup");
      }
    }
  }
}

// The tile's begin and ends as laying will take them; false when no end lies ahead of the begin, for
// such a prefab would never carry the course forward.
bool Game::measure_element(EnvElem& e)
{
  float begin_z = 0, end_z[64];
  uint32_t end_n = 0;
  // The scene is loaded just for its bounds, and only when a begin or an end marker is missing.
  // The box then stands in: its lowest z for the begin, its highest z for the end.
  const bool need_box = !e.has_begin || !e.ends.count();
  AABB box;
  if (need_box) {
    viz3::StaticScene probe;
    if (!probe.load(e.visual[0].c_str())) {
      Log::error(Channel, "env.prefab \"%s\": no static scene \"%s\", dropping it\n", e.prefab.c_str(),
                 e.visual[0].c_str());
      return false;
    }
    box = probe.bounds();
  }
  begin_z = e.has_begin ? e.begin.translation().z : box.min_pt.z;
  if (e.ends.count())
    for (uint32_t i = 0; i < e.ends.count() && end_n < 64; ++i) end_z[end_n++] = e.ends[i].translation().z;
  else
    end_z[end_n++] = box.max_pt.z;
  // One bad end rejects the whole prefab: with the begin at z 0 and ends at 20 and -5, the second
  // fails. The negated comparison also rejects a z that is not a number.
  for (uint32_t i = 0; i < end_n; ++i)
    if (!(end_z[i] - begin_z >= 0.001f)) {
      Log::error(Channel, "env.prefab \"%s\": end %u at z %.3f does not pass its begin at z %.3f, dropping it\n",
                 e.prefab.c_str(), i, double(end_z[i]), double(begin_z));
      return false;
    }
  return true;
}

// Fills the element from the prefab's description. On false the element may be half filled, and
// the caller has to destroy it.
bool Game::prepare_element(const level::EnvPrefab& prefab, EnvElem& e, const char* prefab_name)
{
  char buf[256];
  char* tokens[4];
  uint32_t n = split_game_names(prefab.visual.c_str(), buf, sizeof buf, 2, tokens);
  TASSERT_MSG(n, "vis.count()");
  if (!n) return false;
  e.visual_count = n;
  for (uint32_t k = 0; k < n; ++k) e.visual[k] = FixedName(tokens[k]);
  e.prefab = FixedName(prefab_name);
  e.collision_world = prefab.collision_world;
  e.collision_ground = prefab.collision_ground;
  e.path = prefab.path;
  e.trigger_set = prefab.trigger_set;
  e.spawner_set = prefab.spawner_set;
  // read_marker_set appends to these two lists, once for each of up to four sets, so they are
  // emptied here before the first.
  e.ends.clear();
  e.starts.clear();

  char set_buf[256];
  char* sets[4];
  uint32_t set_n = split_game_names(prefab.marker_set.c_str(), set_buf, sizeof set_buf, 4, sets);
  for (uint32_t k = 0; k < set_n; ++k) read_marker_set(sets[k], e);
  // Measuring comes last, as it needs the markers of all the sets and the name of the first
  // visual.
  return measure_element(e);
}

// Turns one section of the level into its run-time form. Unusable prefabs and spawners are dropped
// one by one; the result is false only when no prefab is left to lay.
bool Game::prepare_section(const level::Section& s, Section& section, uint32_t index)
{
  section.length = s.length;
  section.flags = s.is_last ? Section::IsLast : 0;
  section.last_fixed_type = -1;
  for (EnvElem* e : section.env_elem) game_mem()->destroy(e);
  section.env_elem.clear();
  section.weights.clear();
  TASSERT_MSG(s.environment.count(), "section->env_elem.count()");

  for (const level::Environment& env : s.environment) {
    const level::EnvPrefab* prefab = nullptr;
    for (const level::EnvPrefab& p : _cfg->env_prefab)
      if (p.uid.hash() == env.prefab.hash()) {
        prefab = &p;
        break;
      }
    if (!prefab) {
      // The entry goes; the section's other prefabs share its weight.
      Log::error(Channel, "there's no env.prefab named \"%s\" in level, aborting\n", env.prefab.c_str());
      continue;
    }
    if (env.weight <= 0) {
      // Never chosen, it would leave a choice without repeats nothing to pick after its one other entry.
      Log::warning(Channel, "env.prefab \"%s\" has weight %d in section %u, dropping it\n", env.prefab.c_str(),
                   env.weight, index);
      continue;
    }
    EnvElem* e = game_mem()->make<EnvElem>();
    if (!prepare_element(*prefab, *e, env.prefab.c_str())) {
      // The section does not own the element until it has been added, so a rejected one must be
      // destroyed here.
      game_mem()->destroy(e);
      continue;
    }
    // Element and weight are added together, since a chosen weight's index has to name its
    // element. Configured weights of 3, 0 and 1 leave the weights 3 and 1 at indices 0 and 1.
    section.env_elem.add(1, &e);
    const float w = float(env.weight);
    section.weights.add(1, &w);
  }

  if (section.env_elem.count()) {
    // Mixing the index into the seed gives each section its own sequence: section 0 starts from
    // the seed itself, section 1 from the seed xor 0xDEADBABE. The product is unsigned and may
    // wrap.
    section.choice.generator().set_seed((index * 0xDEADBABEu) ^ _seed);
    section.choice.set_weights(section.weights.begin(), section.weights.count());
    section.choice.skip(&_rand[1]);
    // A lone element has to follow itself, so repeats are ruled out only when there is another to
    // choose.
    if (section.env_elem.count() > 1) section.choice.set_no_repeat();
  } else {
    Log::error(Channel, "section %u has no env.prefab it can lay\n", index);
  }

  section.spawners.clear();
  for (uint32_t j = 0; j < s.entity.count(); ++j) {
    const level::Entity& ent = s.entity[j];
    const bool period_ok = ent.period > Mathf::Epsilon;
    TASSERT_MSG(period_ok, "cfg.entity[i].period > Mathf::Epsilon");
    TASSERT_MSG(ent.type.count(), "cfg.entity[i].type.count()");
    if (!period_ok || !ent.type.count()) {
      // A spawner that is never due, or has nothing to spawn, would spin the scan for ever.
      Log::warning(Channel, "section %u spawner %u has no types or a period of %g, dropping it\n", index, j,
                   double(ent.period));
      continue;
    }
    Spawner sp;
    sp.period = ent.period;
    sp.type_count = ent.type.count();
    for (uint32_t k = 0; k < sp.type_count; ++k) {
      const level::Type& t = ent.type[k];
      sp.type[k] = t.id;
      sp.weight[k] = float(t.weight);
      sp.prop_set[k] = -1;
      if (t.var.count()) {
        // A type gets a property set only if it has variables. When no slot is free its index
        // stays -1 and its variables are left out, but the type itself is kept.
        int32_t slot = alloc_prop_set();
        if (slot >= 0) {
          for (const level::Var& v : t.var) _props[slot].set_float_by_name(v.name.c_str(), v.value);
          sp.prop_set[k] = slot;
        }
      }
      // An unknown type is reported but stays in the spawner with its weight.
      if (!game::Entity::has_prototype(t.id.c_str())) {
        Log::error(Channel, "invalid entity-type \"%s\" in section spawner-set\n", t.id.c_str());
        TASSERT_MSG(false, "invlaid entity-type");
      }
    }
    sp.flags = (ent.spotless_spawn.enabled ? Spawner::Spotless : 0) | (ent.spawn_once ? Spawner::SpawnOnce : 0) |
               (ent.spotless_spawn.add_nospawn_volume ? Spawner::AddNoSpawn : 0);
    sp.spotless_radius = ent.spotless_spawn.radius;
    sp.spotless_height = ent.spotless_spawn.height;
    sp.spotless_max_y = ent.spotless_spawn.max_y;
    section.spawners.add(1, &sp);
  }
  return section.env_elem.count() != 0;
}

// Hands out the first free slot, emptied, or -1 when none is left. The table is allocated at the
// first request, so a level without variables never needs it.
int32_t Game::alloc_prop_set()
{
  if (!_props) {
    _props = static_cast<game::PropSet*>(game_mem()->alloc(sizeof(game::PropSet) * PropSetCount));
    _props_used = static_cast<uint8_t*>(game_mem()->alloc(PropSetCount));
    if (!_props || !_props_used) return -1;
    // The allocator returns raw memory, so each set has to be constructed in place before it is
    // used.
    for (uint32_t i = 0; i < PropSetCount; ++i) new (&_props[i]) game::PropSet();
    std::memset(_props_used, 0, PropSetCount);
  }
  for (uint32_t i = 0; i < PropSetCount; ++i)
    if (!_props_used[i]) {
      _props_used[i] = 1;
      // free_prop_sets clears just the marks, so a reused slot may still hold the values of its
      // last user.
      _props[i].clear();
      return int32_t(i);
    }
  Log::error(Channel, "can't alloc more than %u props-sets\n", PropSetCount);
  return -1;
}

// Gives null for -1 and for a slot not in use, so a spawner's stored index can be passed without a
// check. The sign is tested before the conversion to unsigned.
const game::PropSet* Game::prop_set(int32_t i) const
{
  return _props && i >= 0 && uint32_t(i) < PropSetCount && _props_used[i] ? &_props[i] : nullptr;
}

uint32_t Game::prop_sets_in_use() const
{
  uint32_t n = 0;
  if (_props_used)
    for (uint32_t i = 0; i < PropSetCount; ++i) n += _props_used[i];
  return n;
}

void Game::free_prop_sets()
{
  if (_props_used) std::memset(_props_used, 0, PropSetCount);
}

void Game::clear_active_spawners()
{
  for (ActiveSpawner* a : _active) game_mem()->destroy(a);
  _active.clear();
}

void Game::zero_scan()
{
  _spawn_section = 0;
  _scan_pos = 0;
  _scan_target = 0;
}

// Takes the course back to its first section without preparing anything again: elements and
// weights stay, while tiles, active spawners and distances start over. With no sections, the
// current index becomes -1.
void Game::reset_course()
{
  free_placed_tiles();
  return_used_tiles();
  // Clears the two marks of progress and leaves IsLast, which comes from the level, in place.
  for (Section* s : _sections) s->flags &= uint8_t(~(Section::Begun | Section::SpawnOnceDone));
  _first_pos = true;
  _travelled = 0;
  _spotless_attempts = 0;
  _current = _sections.count() ? 0 : -1;
  _laid = 0;
  clear_active_spawners();
  zero_scan();
  if (_current >= 0) {
    begin_section(*_sections[0]);
    _sections[0]->flags |= Section::Begun;
  }
}

// Starts the current section over and lets a stopped course run again. Unlike reset_course it does
// not go back to the first section.
void Game::restart_section()
{
  _stop = false;
  _first_pos = true;
  _spotless_attempts = 0;
  _laid = 0;
  _travelled = 0;
  _last = Vector3{0, 0, 0};
  clear_active_spawners();
  zero_scan();
  if (_current >= 0 && uint32_t(_current) < _sections.count()) {
    begin_section(*_sections[_current]);
    _sections[_current]->flags |= Section::Begun;
  }
  free_placed_tiles();
  return_used_tiles();
  // With the course complete there is no current section: the count stands for it, as in the status.
  Log::print("section %u\n", _current >= 0 ? uint32_t(_current) : _sections.count());
}

// Stops the course and takes its tiles back. The prepared sections stay, so restart_section can go
// on from here.
void Game::reset_sections()
{
  _stop = true;
  free_placed_tiles();
  return_used_tiles();
}

// Frees what a tile owns: its scenes, its own path and its two physics objects. Collision shapes
// are left alone, as they belong to the geometry list that destroy_pool empties.
void Game::destroy_tile(Tile* t)
{
  for (uint32_t i = 0; i < 2; ++i)
    if (t->scenes[i]) {
      t->scenes[i]->clear();
      game_mem()->destroy(t->scenes[i]);
    }
  if (t->own_path) game_mem()->destroy(t->own_path);
  phys::destroy_object(t->world_object);
  phys::destroy_object(t->ground_object);
  game_mem()->destroy(t);
}

void Game::destroy_pool()
{
  for (Tile* t : _tiles) destroy_tile(t);
  _tiles.clear();
  // Shapes outlive their objects: they go once no tile uses them.
  for (GeometryEntry& g : _geometry) delete g.shape;
  _geometry.clear();
  _serial_counter = 0;
}

// Expects that no tile is placed any more. Where the assertion is compiled out, tiles still placed
// are taken back before the pool they belong to is destroyed.
void Game::release_tiles()
{
  TASSERT_MSG(!_placed.count(), "_placed.count() == 0");
  free_placed_tiles();
  destroy_pool();
  free_prop_sets();
}

// Drops tiles, spawners and sections but keeps the configuration, so seed can build the level
// again.
void Game::clear()
{
  free_placed_tiles();
  destroy_pool();
  free_prop_sets();
  clear_active_spawners();
  for (Section* s : _sections) game_mem()->destroy(s);
  _sections.clear();
  _current = -1;
}

// Without a configuration both limits are 0.
void Game::get_world_limit_x(float* lo, float* hi) const
{
  *lo = _cfg ? _cfg->world_limit.x_min : 0.0f;
  *hi = _cfg ? _cfg->world_limit.x_max : 0.0f;
}

void Game::get_world_limit_y(float* lo, float* hi) const
{
  *lo = _cfg ? _cfg->world_limit.y_min : 0.0f;
  *hi = _cfg ? _cfg->world_limit.y_max : 0.0f;
}

// The two probe masks are set here directly; the groups of the tiles' world and ground objects go
// through the setters below, which can later replace them.
void Game::set_default_collision_groups()
{
  _ground_probe_mask = int32_t(da::TagSet::parse("CollisionGroup", "ground,obstacle,debris"));
  _spotless_probe_mask = int32_t(da::TagSet::parse("CollisionGroup", "world"));
  set_world_collision_groups("world", "player,enemy,dead");
  set_ground_collision_groups("ground", "trash,debris");
}

// Takes comma-separated group names and stores them as bits. A null pointer is read as an empty
// list.
void Game::set_world_collision_groups(const char* group, const char* mask)
{
  _world_group = int32_t(da::TagSet::parse("CollisionGroup", group ? group : ""));
  _world_mask = int32_t(da::TagSet::parse("CollisionGroup", mask ? mask : ""));
}

void Game::set_ground_collision_groups(const char* group, const char* mask)
{
  _ground_group = int32_t(da::TagSet::parse("CollisionGroup", group ? group : ""));
  _ground_mask = int32_t(da::TagSet::parse("CollisionGroup", mask ? mask : ""));
}

void Game::get_status(Status* out) const
{
  *out = Status();
  out->pooled = _tiles.count();
  out->placed = _placed.count();
  out->section = _current;
  if (_current >= 0 && uint32_t(_current) < _sections.count()) {
    out->laid = _laid;
    out->section_length = _sections[_current]->length;
  } else {
    // With no current section, the count stands for it: after a course of three sections the
    // status shows section 3, and laid and section_length keep their defaults.
    out->section = int32_t(_sections.count());
  }
  if (_placed.count()) {
    const PlacedTile& p = **_placed.last();
    char full[64];
    // The serial is padded to three digits: tile 7 with the visual "bridge" gives "{007} bridge",
    // 12 characters. Longer texts are cut to 63 here and then to the room in the status, with one
    // byte kept for the closing zero.
    std::snprintf(full, sizeof full, "{%03u} %s", p.tile_serial, p.element->visual[0].c_str());
    out->text_length = uint32_t(std::strlen(full));
    if (out->text_length > sizeof out->text - 1) out->text_length = sizeof out->text - 1;
    std::memcpy(out->text, full, out->text_length);
    out->text[out->text_length] = 0;
  }
}

} // namespace vexil
