// The course builder's assembly: the tile pool by prefab, laying ahead of the player, releasing behind
// the camera, and the queries on the laid course.
#include <cmath>
#include <cstring>

#include "App/Entities/vexil_Game.h"
#include "Core/core_Curve.h"
#include "Core/core_Frustum.h"
#include "Core/core_HString.h"
#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Logic3D/l3d_Graph.h"
#include "Engine/Logic3D/l3d_GraphSet.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_StaticScene.h"

namespace vexil {

namespace {

mem::Allocator* course_mem() { return &mem::std_mem(); }

// A begin locator of no extent has no inverse; its rotation and position still place the tile.
Matrix4 course_inverse(const Matrix4& m)
{
  Matrix4 inv;
  if (m.invert(&inv)) return inv;
  return m.inverse_rigid();
}

AABB course_union(const AABB& a, const AABB& b)
{
  AABB u;
  u.min_pt = Vector3{Mathf::min(a.min_pt.x, b.min_pt.x), Mathf::min(a.min_pt.y, b.min_pt.y),
                     Mathf::min(a.min_pt.z, b.min_pt.z)};
  u.max_pt = Vector3{Mathf::max(a.max_pt.x, b.max_pt.x), Mathf::max(a.max_pt.y, b.max_pt.y),
                     Mathf::max(a.max_pt.z, b.max_pt.z)};
  return u;
}

} // namespace

// With a tile in place, the box is the union of its visual scenes' bounds. Without one, only the z
// extent is known, so it comes from the begin and first end locators.
void Game::PlacedTile::get_bounds(AABB* out) const
{
  if (tile && tile->visual_count) {
    AABB b = tile->scenes[0]->bounds();
    for (uint32_t i = 1; i < tile->visual_count; ++i) b = course_union(b, tile->scenes[i]->bounds());
    *out = b;
    return;
  }
  TASSERT_MSG(loc_end.count(), "loc_end.count()");
  const float z0 = world_begin.translation().z;
  const float z1 = loc_end.count() ? loc_end[0].translation().z : z0;
  TASSERT_MSG(z1 - z0 > -Mathf::Epsilon, "max_pt.z - min_pt.z > -Mathf::Epsilon");
  // x and y are opened to 1000 either way because the locators say nothing of width or height.
  // Mathf::min and max keep the box upright if the end lies slightly before the begin.
  out->min_pt = Vector3{-1000, -1000, Mathf::min(z0, z1)};
  out->max_pt = Vector3{1000, 1000, Mathf::max(z0, z1)};
}

// Only the placement records are recycled here. The pool tiles they pointed to keep is_used until
// release_tile or return_used_tiles clears it.
void Game::free_placed_tiles()
{
  for (PlacedTile* p : _placed) {
    p->tile = nullptr;
    _placed_free.add(1, &p);
  }
  _placed.clear();
}

void Game::return_used_tiles()
{
  for (Tile* t : _tiles)
    if (t->is_used) release_tile(t->serial);
}

// Shapes are cached by name hash, so every tile naming the same geometry shares one shape. A
// failed lookup is not cached and is tried again on the next call.
phys::CollisionShape* Game::get_collision_geometry(const FixedName& name)
{
  for (const GeometryEntry& g : _geometry)
    if (g.name.hash() == name.hash() && g.shape) return g.shape;
  phys::CollisionGeometry* cdg = phys::find_geometry(name.c_str());
  TASSERT_MSG(cdg, "cdg");
  if (!cdg) {
    Log::error(Channel, "there's no collision geometry \"%s\"\n", name.c_str());
    return nullptr;
  }
  phys::CollisionShape* shape =
      phys::create_trimesh_shape(cdg->positions(), cdg->vertex_count(), cdg->indices(), cdg->triangle_count());
  if (!shape) return nullptr;
  GeometryEntry e{shape, name};
  _geometry.add(1, &e, 8);
  return shape;
}

// An idle tile of the same prefab is reused with its scenes, path and collision objects intact.
// Otherwise one is built and joins the pool. The caller must still place it and show its scenes,
// as lay_tile does.
Game::Tile* Game::acquire_tile(EnvElem& element)
{
  for (Tile* t : _tiles)
    if (!t->is_used && t->prefab.hash() == element.prefab.hash()) {
      t->is_used = true;
      for (phys::CollisionObject* o : {t->world_object, t->ground_object})
        if (o) {
          o->set_enabled(true);
          o->activate(true);
        }
      return t;
    }

  Tile* t = course_mem()->make<Tile>();
  _tiles.add(1, &t, 8);
  // Incrementing first makes the first serial 1, so a PlacedTile's default of 0 matches no tile
  // until the counter wraps.
  t->serial = ++_serial_counter;
  t->prefab = element.prefab;
  t->is_used = true;
  t->visual_count = element.visual_count;
  TASSERT_MSG(t->visual_count, "tile->visual_count");
  for (uint32_t i = 0; i < t->visual_count && i < 2; ++i) {
    t->visual[i] = element.visual[i];
    t->scenes[i] = course_mem()->make<viz3::StaticScene>();
    t->scenes[i]->load(element.visual[i].c_str());
  }
  // Read before lay_tile gives the scene a transform, so the box serves as the tile's local extent
  // for the defaults below.
  const AABB box = t->scenes[0] ? t->scenes[0]->bounds() : AABB();

  // Missing locators are taken from the box. With z running from -2 to 18 the begin sits at -2 and
  // the single end at 18, so tiles butt together. There is thus at least one end for lay_tile to
  // join to.
  if (element.has_begin) t->begin = element.begin;
  else t->begin = Matrix4::translation_matrix(Vector3{0, 0, box.min_pt.z});
  t->ends.clear();
  for (const Matrix4& e : element.ends) t->ends.add(1, &e);
  if (!t->ends.count()) {
    Matrix4 e = Matrix4::translation_matrix(Vector3{0, 0, box.max_pt.z});
    t->ends.add(1, &e);
  }

  Resource* gs = element.path.c_str()[0]
                     ? ResourceCache::instance().get(l3d::GraphSet::class_name(), HString(element.path.c_str()))
                     : nullptr;
  if (gs) {
    t->graph = static_cast<l3d::GraphSet*>(gs)->get_graph("path");
  } else {
    // Without a graph set the path is a straight line at x 0 and mid height, from the begin to the
    // first end. The extra 0.1 keeps it from having no length when both locators share a z.
    const float mid_y = (box.min_pt.y + box.max_pt.y) * 0.5f;
    Vector3 pts[2] = {Vector3{0, mid_y, t->begin.translation().z}, Vector3{0, mid_y, t->ends[0].translation().z + 0.1f}};
    if (box.min_pt.z - box.max_pt.z >= 0.000001f) {
      pts[0].z = box.min_pt.z;
      pts[1].z = box.max_pt.z;
    }
    t->own_path = course_mem()->make<Curve>();
    t->own_path->add_linear(pts, 2);
  }

  if (element.collision_world.c_str()[0]) {
    t->world_shape = get_collision_geometry(element.collision_world);
    // The object stays null when the geometry or shape could not be made, which is why later loops
    // over the two objects test each one.
    if (t->world_shape) t->world_object = phys::CollisionObject::create(*t->world_shape, _world_group, _world_mask);
    if (t->world_object) {
      t->world_object->set_kind(40);
      t->world_object->set_collision_filter(_world_group, _world_mask);
      t->world_object->activate(true);
    }
  }
  if (element.collision_ground.c_str()[0]) {
    t->ground_shape = get_collision_geometry(element.collision_ground);
    if (t->ground_shape)
      t->ground_object = phys::CollisionObject::create(*t->ground_shape, _ground_group, _ground_mask);
    if (t->ground_object) {
      t->ground_object->set_collision_filter(_ground_group, _ground_mask);
      t->ground_object->activate(true);
    }
  }
  return t;
}

// The tile is hidden and its collision disabled, but nothing is freed, so acquire_tile can hand it
// out again. An unknown serial does nothing. PlacedTile records are not touched, so the caller
// must drop its own pointer.
void Game::release_tile(uint32_t serial)
{
  for (Tile* t : _tiles) {
    if (t->serial != serial) continue;
    TASSERT_MSG(t->is_used, "t->is_used");
    if (!t->is_used) return;
    t->is_used = false;
    for (uint32_t i = 0; i < t->visual_count; ++i)
      if (t->scenes[i]) t->scenes[i]->set_visible(false);
    for (phys::CollisionObject* o : {t->world_object, t->ground_object})
      if (o && o->enabled()) o->set_enabled(false);
    return;
  }
}

// Needs _current to be a valid section index, which the loop in build_next_section checks before
// each call.
void Game::lay_tile()
{
  Section& sec = *_sections[_current];
  EnvElem& elem = *sec.env_elem[sec.choice.next()];
  Tile* tile = acquire_tile(elem);

  Matrix4 xf;
  if (!_placed.count()) {
    // An empty course starts at the distance travelled so far, not at the origin. The tile's begin
    // locator is not cancelled out here as it is for later tiles.
    xf = Matrix4::translation_matrix(Vector3{0, 0, _travelled});
  } else {
    const PlacedTile& prev = **_placed.last();
    // With no end near the player the nearest one still carries the course on.
    uint32_t best = 0;
    // A negative distance marks that no end has been tried yet. Distances are squared and ignore
    // height, and on a tie the lower index wins. This is how a forked tile continues on the branch
    // nearest the player.
    float best_d = -1.0f;
    for (uint32_t i = 0; i < prev.loc_end.count(); ++i) {
      const Vector3 t = prev.loc_end[i].translation();
      const float dx = t.x - _last.x, dz = t.z - _last.z;
      const float d = dx * dx + dz * dz;
      if (best_d < 0.0f || d < best_d) {
        best = i;
        best_d = d;
      }
    }
    // Cancelling the tile's own begin puts that begin exactly on the chosen end. If the end is at
    // z 18 and the begin at local z -2, the tile moves to z 20 and its begin lands on 18.
    xf = prev.loc_end[best] * course_inverse(tile->begin);
  }

  for (uint32_t i = 0; i < tile->visual_count; ++i) {
    tile->scenes[i]->set_xform(xf);
    tile->scenes[i]->set_visible(true);
  }
  for (phys::CollisionObject* o : {tile->world_object, tile->ground_object})
    if (o) {
      o->set_xform(xf);
      o->refresh_filter();
    }

  PlacedTile* p = nullptr;
  if (_placed_free.count()) {
    p = *_placed_free.last();
    _placed_free.remove(_placed_free.count() - 1);
  } else {
    p = course_mem()->make<PlacedTile>();
  }
  // A recycled record still holds its previous placement, so every field is set again from here to
  // added_nospawn. A field added to PlacedTile needs resetting here too.
  p->tile_serial = tile->serial;
  p->element = &elem;
  p->section = &sec;
  p->xform = xf;
  p->inverse = course_inverse(xf);
  p->tile = tile;
  p->world_begin = xf * tile->begin;
  p->loc_end.clear();
  for (const Matrix4& e : tile->ends) {
    Matrix4 w = xf * e;
    p->loc_end.add(1, &w);
  }
  p->spot_used.resize(elem.spots.count());
  if (elem.spots.count()) std::memset(p->spot_used.begin(), 0, elem.spots.count());
  p->added_nospawn.clear();
  _placed.add(1, &p, 8);

  spawn_tile_entities(*p);

  const AABB& box = tile->scenes[0]->bounds();
  // Progress is measured by the first scene's z extent, not by the locators. With a section length
  // of 100 and tiles of 40, the sum runs 40, 80, 120, so the third tile ends the section. The
  // overshoot of 20 is not carried over.
  _laid += box.max_pt.z - box.min_pt.z;
  if (_laid > sec.length) {
    if (sec.flags & Section::IsLast) {
      // A current section of -1 stops the laying loop for good until something sets it again. If
      // the final section lacks IsLast, neither branch runs and tiles keep coming from it.
      _current = -1;
    } else if (uint32_t(_current) + 1 < _sections.count()) {
      _laid = 0;
      ++_current;
      Section& next = *_sections[_current];
      // The Begun flag keeps begin_section from running twice for a section while the flag stays
      // set.
      if (!(next.flags & Section::Begun)) {
        begin_section(next);
        next.flags |= Section::Begun;
      }
      Log::print("section %u %s\n", uint32_t(_current), (next.flags & Section::IsLast) ? "(last)" : "");
    }
  }
}

void Game::build_next_section(cam::Camera& camera, const Matrix4& player, float look_ahead)
{
  // Before any level there is nothing to build from.
  if (_stop || !_cfg) return;
  const Vector3 pos = player.translation();
  if (_first_pos) {
    _last = pos;
    _first_pos = false;
  }
  // A step backwards only moves the reference point: nothing is laid, released or spawned, and
  // _travelled does not grow.
  if (_last.z > pos.z) {
    _last = pos;
    return;
  }
  const float moved = (pos - _last).length();
  // With the player at z 100 and a look-ahead of 60 the target is 165. A course laid to 150 with
  // tiles of 20 gets one more and ends at 170.
  const float target = pos.z + 5.0f + look_ahead;
  _spotless_attempts = 0;

  uint32_t laid_now = 0;
  // The count is tested separately because get_laid_end_z returns 0 for an empty course, which
  // could already be past a negative target.
  while (_current >= 0 && (!_placed.count() || get_laid_end_z() < target)) {
    if (laid_now == MaxTilesPerCall) {
      Log::warning(Channel, "laid %u tiles in one call, %.1f short of z %.1f; going on next frame\n", laid_now,
                   double(target - get_laid_end_z()), double(target));
      break;
    }
    lay_tile();
    ++laid_now;
  }

  const Frustum& frustum = camera.frustum();
  const Vector3 cam_pos = camera.position();
  const Vector3 cam_dir = camera.dir();
  for (uint32_t i = 0; i < _placed.count();) {
    PlacedTile* p = _placed[i];
    const AABB& box = p->tile->scenes[0]->bounds();
    const bool outside = frustum.test_aabb(box) == Frustum::Outside;
    const bool behind = (p->xform.translation() - cam_pos).dot(cam_dir) < 0.0f;
    const bool past = cam_pos.z > box.max_pt.z + 15.0f;
    // All three tests must hold. The origin may be behind the camera while a long tile still
    // reaches in front of it, and the margin keeps a tile ending at z 100 until the camera passes
    // 115.
    if (outside && behind && past) {
      release_tile(p->tile_serial);
      p->tile = nullptr;
      _placed.remove(i);
      // The index is not advanced after a removal, because another record may now stand at i and
      // still has to be tested.
      _placed_free.add(1, &p);
    } else {
      ++i;
    }
  }

  entity_work(moved, look_ahead);
  _travelled += moved;
  // Updated last, since moved and the choice of branch in lay_tile both depend on the position
  // from the previous call.
  _last = pos;
}

// The point is projected onto each placed tile's path in that tile's local space, and the nearest
// hit gives the tangent. With no usable path the answer is +Z.
Vector3 Game::get_course_direction(const Vector3& point, Vector3* out)
{
  Vector3 dir{0, 0, 1};
  const PlacedTile* best = nullptr;
  const Curve* best_curve = nullptr;
  // Distances are squared, so a path 1000 units or more away is never chosen.
  float best_t = 0.0f, best_d = 1000000.0f;
  for (const PlacedTile* p : _placed) {
    const Vector3 local = p->inverse.transform_point(point);
    const Curve* curve = nullptr;
    float t = 0.0f;
    Vector3 on;
    if (p->tile->graph) {
      int32_t e = p->tile->graph->find_nearest_edge(local, 50.0f, 1.0f, 0, &t, &on);
      if (e < 0) continue;
      curve = p->tile->graph->edge(uint32_t(e)).curve;
    } else if (p->tile->own_path) {
      curve = p->tile->own_path;
      t = curve->project_point(local, 50.0f, 1.0f);
      curve->eval(&on, t);
    }
    if (!curve) continue;
    // The hit is taken back to world space so that distances from differently placed tiles can be
    // compared.
    const float d = (p->xform.transform_point(on) - point).length_sq();
    if (d < best_d) {
      best = p;
      best_curve = curve;
      best_t = t;
      best_d = d;
    }
  }
  if (best) {
    Vector3 tg;
    best_curve->tangent(&tg, best_t);
    // A degenerate path has no direction anywhere: step back only as far as its start.
    while (tg.length() < 0.0001f && best_t > 0.0f) {
      best_t = Mathf::max(0.0f, best_t - 0.001f);
      best_curve->tangent(&tg, best_t);
    }
    if (tg.length() >= 0.0001f) {
      Vector3 w = best->xform.transform_vector(tg);
      w.y = 0.0f;
      const float len = w.length();
      // The direction is flattened to the ground plane. A path running straight up leaves almost
      // nothing, which is returned unscaled to avoid dividing by about zero, so the result is not
      // always of unit length.
      dir = len > 0.000001f ? w / len : w;
    }
  }
  if (out) *out = dir;
  return dir;
}

// Height is interpolated between a tile's begin and its first end, so other branches and the real
// ground are ignored. From y 2 at z 100 to y 6 at z 120, z 105 gives 3. Outside the laid tiles it
// returns 0, which a caller cannot tell from a real height of 0.
float Game::get_track_height(float z) const
{
  for (const PlacedTile* p : _placed) {
    TASSERT_MSG(p->loc_end.count(), "i < _used");
    if (!p->loc_end.count()) continue;
    const Vector3 b = p->world_begin.translation();
    const Vector3 e = p->loc_end[0].translation();
    if (b.z < z && e.z + 0.000001f > z) return b.y + (z - b.z) / (e.z - b.z) * (e.y - b.y);
  }
  return 0.0f;
}

Vector3 Game::get_start_locator(Vector3* out, uint32_t index) const
{
  Vector3 v = _cfg ? Vector3{_cfg->start_pos.x, _cfg->start_pos.y, _cfg->start_pos.z} : Vector3{0, 0, 0};
  // The locators belong to the first tile still placed, so the answer can change once the opening
  // tile is released. An index past its list falls back to the level's start position.
  if (_placed.count()) {
    const PlacedTile& first = *_placed[0];
    if (index < first.element->starts.count()) v = first.xform.transform_point(first.element->starts[index]);
  }
  if (out) *out = v;
  return v;
}

// Only z decides. The 0.01 slack covers small gaps at the seams, and where two tiles both match,
// the one earlier in the list is returned.
Game::PlacedTile* Game::find_placed_tile(float, float, float z) const
{
  for (PlacedTile* p : _placed) {
    AABB b;
    p->get_bounds(&b);
    if (b.min_pt.z - 0.01f < z && b.max_pt.z + 0.01f > z) return p;
  }
  return nullptr;
}

// The furthest end of any branch counts, and the result is never below 0.
float Game::get_laid_end_z() const
{
  float z = 0.0f;
  for (const PlacedTile* p : _placed)
    for (const Matrix4& e : p->loc_end) z = Mathf::max(z, e.translation().z);
  return z;
}

} // namespace vexil
