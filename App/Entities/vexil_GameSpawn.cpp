// The course builder's entities: always-spawn and spawn-once spots of freshly laid tiles, the scan
// that spawns along the course ahead of the player, and the ray probes of the ground.
#include <cmath>

#include "App/Entities/vexil_Game.h"
#include "Core/core_Math.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_Query.h"
#include "visual3d/v3_StaticScene.h"

namespace vexil {

namespace {

mem::Allocator* spawn_mem() { return &mem::std_mem(); }

// The spotless search's budget per build call, for all spawners together.
constexpr uint32_t kSpotlessAttempts = 1000;
// A failed search is logged once a spawner owes more than this many spawns, so 300 owed stay quiet
// and 301 warn.
constexpr uint32_t kStarvedPending = 300;

} // namespace

void Game::spawn_entity(const FixedName& type, const Matrix4& m, int32_t prop_set_index)
{
  game::SpawnParams params;
  params.type = type;
  params.xform = m;
  params.vars = prop_set(prop_set_index);
  game::Handle h;
  game::Entity::spawn_with_params(&h, params);
}

// Replaces the whole active set, so distance and pending spawns gathered by the previous section's
// spawners are dropped. Spawn-once spawners are left out because spawn_tile_entities() handles
// them.
void Game::begin_section(Section& section)
{
  clear_active_spawners();
  for (const Spawner& sp : section.spawners) {
    if (sp.flags & Spawner::SpawnOnce) continue;
    ActiveSpawner* a = spawn_mem()->make<ActiveSpawner>();
    for (uint32_t k = 0; k < sp.type_count; ++k) {
      a->type[k] = sp.type[k];
      a->prop_set[k] = sp.prop_set[k];
    }
    a->type_count = sp.type_count;
    a->period = sp.period;
    a->spotless_radius = sp.spotless_radius;
    a->spotless_height = sp.spotless_height;
    a->spotless_max_y = sp.spotless_max_y;
    a->flags = sp.flags & (Spawner::Spotless | Spawner::AddNoSpawn);
    // Seeding from the course seed makes the order of types repeat for the same course. Spawners
    // of one section start from the same seed and differ through their weights.
    a->type_choice.generator().set_seed(_seed ^ 0xADADADADu);
    a->type_choice.set_weights(sp.weight, sp.type_count);
    _active.add(1, &a);
  }
}

void Game::spawn_tile_entities(PlacedTile& p)
{
  Section& sec = *p.section;
  const EnvElem& e = *p.element;
  const Matrix4 scene_xf = p.tile->scenes[0]->get_world_xform();
  for (uint32_t i = 0; i < e.always_spots.count(); ++i) {
    const AlwaysTypes& types = e.always_types[i];
    if (!types.count) continue;
    const Matrix4 m = scene_xf * e.always_spots[i];
    int32_t idx = _rand[0].rand(int32_t(types.count));
    // Redraws up to nine times to avoid the index used last in this section, then accepts the
    // repeat. The limit matters for a list with one type, where each draw gives 0 and an open loop
    // would never end.
    for (int draws = 1; idx == sec.last_fixed_type && draws < 10; ++draws) idx = _rand[0].rand(int32_t(types.count));
    spawn_entity(types.name[idx], m, -1);
    sec.last_fixed_type = idx;
  }

  // The current section supplies the spawn-once spawners, or the tile's own section while none is
  // current. The done flag sits on that section, so only the first tile laid for it runs them,
  // even if no spot was found.
  Section& cur = _current >= 0 ? *_sections[_current] : sec;
  if (cur.flags & Section::SpawnOnceDone) return;
  const float z = p.xform.translation().z;
  for (const Spawner& sp : cur.spawners) {
    if (!(sp.flags & Spawner::SpawnOnce)) continue;
    const int32_t t = _rand[0].rand(int32_t(sp.type_count));
    Matrix4 m;
    if (find_spawn_spot(sp.type[t].hash(), 1000.0f, z, &m)) spawn_entity(sp.type[t], m, sp.prop_set[t]);
  }
  cur.last_fixed_type = -1;
  cur.flags |= Section::SpawnOnceDone;
}

// Advances the scan in whole steps, independent of how far one call moved. The target is kept at
// least look_ahead + 5 beyond the distance travelled, and scan_sample() runs once for each step of
// the gap.
void Game::entity_work(float moved, float look_ahead)
{
  const Vector3 dir = get_course_direction(_last);
  game::Entity::destroy_behind_plane(dir.x, dir.y, dir.z, _last.x, _last.y, _last.z, 50.0f);

  _scan_target += moved;
  const float want = _travelled + 5.0f + look_ahead;
  while (_scan_target < want) _scan_target += ScanStep;

  // The remainder stays for the next call: a gap of 3.5 steps gives three samples and leaves half
  // a step.
  while (_scan_target - _scan_pos > ScanStep) {
    // _last is the point at distance _travelled, so the difference is how far ahead along the
    // straight direction this sample lies.
    const Vector3 sample = _last + dir * (_scan_pos - _travelled);
    scan_sample(sample);
    _scan_pos += ScanStep;
  }
}

void Game::scan_sample(const Vector3& sample)
{
  PlacedTile* tile = find_placed_tile(sample.x, sample.y, sample.z);
  if (tile && _sections.count() && tile->section != _sections[uint32_t(_spawn_section)]) {
    Section& s = *tile->section;
    // The flag keeps a section from being started twice; meeting it again only moves
    // _spawn_section and leaves the active spawners as they are.
    if (!(s.flags & Section::Begun)) {
      begin_section(s);
      s.flags |= Section::Begun;
    }
    for (uint32_t i = 0; i < _sections.count(); ++i)
      if (_sections[i] == &s) _spawn_section = int32_t(i);
  }

  float window = _cfg->entity_placing.spot_search_range;
  if (window <= 0.1f) window = 0.5f;
  for (ActiveSpawner* a : _active) {
    // Turns distance into owed spawns. With period 10, a distance of 25 adds two pending and keeps
    // 5, while exactly 20 adds one and keeps 10, because the comparison is strict.
    a->distance += ScanStep;
    if (a->distance > a->period) {
      const float due = std::floor(a->distance / a->period);
      if (due < 64.0f) {
        while (a->distance > a->period) {
          a->distance -= a->period;
          ++a->pending;
        }
      } else {
        // A period far below the step would take as many subtractions as spawns due, every step.
        a->distance -= due * a->period;
        // Summed in double and capped, since converting a value beyond the 32-bit range to
        // uint32_t is undefined.
        const double sum = double(a->pending) + double(due);
        a->pending = sum >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(sum);
      }
    }
    // Pays off the owed spawns until a search fails; what is left stays pending for the next
    // sample. The type is drawn before the search, so a failed search uses up a draw too.
    while (a->pending) {
      const uint32_t ti = a->type_choice.next();
      Matrix4 m;
      const bool found = (a->flags & Spawner::Spotless)
                             ? find_spotless_spot(sample.y, sample.z, a->spotless_radius, a->spotless_height,
                                                  a->spotless_max_y, &m)
                             : find_spawn_spot(a->type[ti].hash(), window, sample.z, &m);
      if (!found) {
        // Said once until the spawner spawns again, rather than on every sample after.
        if (a->pending > kStarvedPending && !a->starved_warned) {
          Log::warning(Channel, "can't spawn entity \"%s\" for too long, probably wrong/missing spawn-marker(s)\n",
                       a->type[ti].c_str());
          a->starved_warned = true;
        }
        break;
      }
      spawn_entity(a->type[ti], m, a->prop_set[ti]);
      a->starved_warned = false;
      --a->pending;
      if ((a->flags & Spawner::AddNoSpawn) && tile) {
        NoSpawnVolume v;
        const Vector3 at = m.translation();
        v.x = at.x;
        v.y = at.y;
        v.z = at.z;
        v.radius_sq = a->spotless_radius * a->spotless_radius;
        v.half_height = 100.0f;
        tile->added_nospawn.add(1, &v, 16);
      }
    }
  }
}

// Picks at random among the unused spots of the tile at z that accept the type and lie within the
// window along z. On failure *out is untouched and no spot is used up.
bool Game::find_spawn_spot(uint32_t type_hash, float window, float z, Matrix4* out)
{
  PlacedTile* tile = find_placed_tile(0, 0, z);
  if (!tile) return false;
  const EnvElem& e = *tile->element;
  const Matrix4 scene_xf = tile->tile->scenes[0]->get_world_xform();
  _candidates.clear();
  _candidate_xforms.clear();
  for (uint32_t i = 0; i < e.spots.count(); ++i) {
    if (tile->spot_used[i]) continue;
    const SpotTypes& t = e.spot_types[i];
    // A spot without a type list accepts every type.
    bool accepts = !t.count;
    for (uint32_t k = 0; k < t.count && !accepts; ++k) accepts = t.hash[k] == type_hash;
    if (!accepts) continue;
    const Matrix4 m = scene_xf * e.spots[i];
    if (Mathf::abs(m.translation().z - z) < window) {
      _candidates.add(1, &i);
      _candidate_xforms.add(1, &m);
    }
  }
  if (!_candidates.count()) return false;
  const int32_t pick = _rand[0].rand(int32_t(_candidates.count()));
  // Marking the spot used keeps a later search from placing a second entity on it.
  tile->spot_used[_candidates[pick]] = 1;
  *out = _candidate_xforms[pick];
  return true;
}

// Tries random x positions at the given z until one has free, low enough and level ground.
// Attempts are shared by all spawners, so one that fails often leaves fewer for the rest.
bool Game::find_spotless_spot(float y, float z, float radius, float height, float max_y, Matrix4* out)
{
  const PlacedTile* tile = find_placed_tile(0, y, z);
  if (_spotless_attempts >= kSpotlessAttempts) return false;
  const float x_min = _cfg->world_limit.x_min, x_max = _cfg->world_limit.x_max;
  const float ext = _cfg->entity_placing.spotless_spawn_range_extension;
  while (_spotless_attempts < kSpotlessAttempts) {
    // With limits -10 and 10 and an extension of 2, the draw covers a width of 24 starting at -12.
    const float x = x_min - ext + _rand[2].rand_float(x_max - x_min + 2.0f * ext);
    Vector3 p, n;
    probe_spotless_ground(x, y, z, height, &p, &n);
    // Counted before the tests, so each rejected position uses budget and the loop must end.
    ++_spotless_attempts;
    if (tile) {
      const Vector3 shift = tile->xform.translation();
      bool inside = false;
      for (const NoSpawnVolume& v : tile->element->nospawn) {
        NoSpawnVolume moved = v;
        moved.x += shift.x;
        moved.y += shift.y;
        moved.z += shift.z;
        if ((inside = moved.contains(p))) break;
      }
      for (uint32_t i = 0; i < tile->added_nospawn.count() && !inside; ++i) inside = tile->added_nospawn[i].contains(p);
      if (inside) continue;
    }
    // For a unit normal, 0.6 rejects slopes of about 53 degrees and steeper. It also keeps n.y
    // above zero, so the vector normalized next has a length.
    if (!(p.y < max_y) || n.y <= 0.6f) continue;
    // Builds axes with the ground normal as up. Flat ground, n = (0, 1, 0), gives t = (1, 0, 0)
    // and b = (0, 0, 1), so the entity is not turned.
    const Vector3 t = Vector3{n.y, -n.x, 0}.normalized();
    const Vector3 b = t.cross(n).normalized();
    bool level_ground = true;
    const Vector3 offsets[4] = {t * radius, t * -radius, b * radius, b * -radius};
    for (const Vector3& o : offsets) {
      const Vector3 q = p + o;
      Vector3 g, gn;
      probe_spotless_ground(q.x, q.y, q.z, height, &g, &gn);
      // Each of the four points at the radius must have ground within height of the centre's,
      // which rejects ledges and steps.
      if (Mathf::abs(g.y - p.y) > height) {
        level_ground = false;
        break;
      }
    }
    if (!level_ground) continue;
    Matrix4 m;
    m.set_column(0, t);
    m.set_column(1, n);
    m.set_column(2, b);
    m.set_translation(p);
    *out = m;
    return true;
  }
  return false;
}

// Casts from top down to y = -100. On a miss, or without a physics world, the outputs are not
// written, so callers supply their own fallback.
bool Game::ray_down(float x, float top, float z, int32_t mask, Vector3* point, Vector3* normal)
{
  ++ray_count;
  phys::RayHit hit;
  if (!PhysWorld::instance().get_world() ||
      !PhysWorld::instance().ray_test(Vector3{x, top, z}, Vector3{x, -100.0f, z}, mask, hit))
    return false;
  *point = Vector3{x, top - hit.distance, z};
  *normal = hit.normal;
  return true;
}

// Always yields a point: a miss gives level ground at the configured default height, or at -100
// without a configuration.
void Game::probe_spotless_ground(float x, float y, float z, float height, Vector3* point, Vector3* normal)
{
  if (!ray_down(x, y + height, z, _spotless_probe_mask, point, normal)) {
    *point = Vector3{x, _cfg ? _cfg->entity_placing.default_ground_y : -100.0f, z};
    *normal = Vector3{0, 1, 0};
  }
}

// Either output may be null. On a miss they receive y = -100 and an upward normal, so only the
// return value tells real ground from the fallback.
bool Game::find_ground(float x, float y, float z, float up, Vector3* point, Vector3* normal)
{
  Vector3 p, n;
  const bool hit = ray_down(x, y + up, z, _ground_probe_mask, &p, &n);
  if (!hit) {
    p = Vector3{x, -100.0f, z};
    n = Vector3{0, 1, 0};
  }
  if (point) *point = p;
  if (normal) *normal = n;
  return hit;
}

} // namespace vexil
