/*
 * Loads a static mesh record (geometry, presets, bounds) and implements the node that turns it
 * into packets to draw. The resource lists its nodes: a load calls them before the old content
 * goes and again once the new is complete, and an unload makes them leave. A node builds its
 * instance from the resource's presets or from a set of its own, then copies the resulting ranges
 * and packets into its lists. Packets depend on the presets they were made from, so the instance
 * must give them back before those presets are freed.
 */
#include "visual3d/v3_StaticMesh.h"

#include <cmath>
#include <cstring>

#include "Core/core_HString.h"
#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialPresetDesc.h"

namespace {

constexpr const char* StaticMeshChannel = "viz3.StaticMesh";

ResourcePool<viz3::StaticMeshResource>*& static_mesh_pool()
{
  static ResourcePool<viz3::StaticMeshResource>* pool = nullptr;
  return pool;
}

uint32_t static_mesh_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

float static_mesh_f32(io::InStream& s) { return io::bytes::bits_float(io::read_uint32_ordered(s)); }

} // namespace

namespace viz3 {

// --- resource ------------------------------------------------------------------------------------------

StaticMeshResource::StaticMeshResource(const char* name) : Resource(name), _users(&mem::tmp_mem()) {}

StaticMeshResource::~StaticMeshResource()
{
  unload();
  _users.resize(0);
}

// Leaves a null array and a count of 0, so a repeated call does nothing.
void StaticMeshResource::clear_presets()
{
  for (uint32_t i = 0; i < _preset_count; ++i) _preset[i].clear();
  delete[] _preset;
  _preset = nullptr;
  _preset_count = 0;
}

// A failure past the header leaves the nodes without packets but still in the user list, so a
// later load that succeeds brings them back.
bool StaticMeshResource::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, StaticMeshChannel, Version, &h)) return false;
  // A re-load replaces the mesh and the presets the nodes' packets were made from.
  for (StaticMesh* n : _users) n->resource_changing();
  clear_presets();
  _sphere = Sphere();
  _box = AABB();
  if (!_mesh.load(s)) return false;

  // The check that follows multiplies in 64 bits so that a huge count cannot wrap. With 100 bytes
  // left, at most 25 presets pass.
  const uint32_t count = io::read_uint32_ordered(s);
  // A preset record is far longer than a word; a count past that cannot be real.
  if (uint64_t(count) * 4 > static_mesh_bytes_left(s)) {
    Log::error(StaticMeshChannel, "\"%s\": %u presets in %u bytes\n", _name.c_str(), count, static_mesh_bytes_left(s));
    return false;
  }
  _preset = count ? new MaterialPreset[count] : nullptr;
  // Set before the loop, so that clear_presets covers the whole array when a preset is refused
  // partway.
  _preset_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (!_preset[i].load(s)) {
      Log::error(StaticMeshChannel, "\"%s\": preset [%u] refused\n", _name.c_str(), i);
      clear_presets();
      return false;
    }
    _preset[i].resolve();
  }
  // Ten floats of 4 bytes: four for the sphere and six for the box.
  if (static_mesh_bytes_left(s) < 40) {
    Log::error(StaticMeshChannel, "\"%s\": bounds cut short\n", _name.c_str());
    clear_presets();
    return false;
  }
  _sphere.centre.x = static_mesh_f32(s);
  _sphere.centre.y = static_mesh_f32(s);
  _sphere.centre.z = static_mesh_f32(s);
  _sphere.radius = static_mesh_f32(s);
  _sphere.radius_sq = _sphere.radius * _sphere.radius;
  Vector3 lo, hi;
  // The comma operator fixes the order of the reads, which must follow the record: x, y, z of the
  // low corner, then of the high one.
  lo.x = static_mesh_f32(s), lo.y = static_mesh_f32(s), lo.z = static_mesh_f32(s);
  hi.x = static_mesh_f32(s), hi.y = static_mesh_f32(s), hi.z = static_mesh_f32(s);
  _box = AABB(lo, hi);
  for (StaticMesh* n : _users) n->resource_reloaded();
  return true;
}

// resource_gone takes its node out of the list through remove_user, so each turn shortens the list
// and the loop ends.
bool StaticMeshResource::unload()
{
  // The nodes must not keep packets of presets and buffers about to be freed, nor this resource.
  while (_users.count()) _users[_users.count() - 1]->resource_gone();
  clear_presets();
  return true;
}

void StaticMeshResource::dump(int)
{
  Log::printf("%s:\n", _name.c_str());
  Log::printf("  mesh:\n");
  _mesh.dump(2);
  Log::printf("  presets (%u) :\n", _preset_count);
  for (uint32_t i = 0; i < _preset_count; ++i) {
    Log::printf("    [%u] \"%s\"\n", i, _preset[i].uid().c_str());
    _preset[i].dump(6);
  }
}

// A mesh is a user of at most one resource, entered when it takes this one (StaticMesh::set_mesh) and
// taken out when it leaves it, so the list holds it once without a search.
void StaticMeshResource::add_user(StaticMesh* node) { _users.add(1, &node); }

void StaticMeshResource::remove_user(StaticMesh* node) { array_remove_unique(_users, node); }

void StaticMeshResource::register_class()
{
  ResourcePool<StaticMeshResource>*& pool = static_mesh_pool();
  if (!pool) pool = new ResourcePool<StaticMeshResource>(ClassName, 64);
  ResourceCache& rc = ResourceCache::instance();
  if (rc.class_pool(class_id()) != pool) rc.register_class(pool);
}

void StaticMeshResource::unregister_class()
{
  ResourcePool<StaticMeshResource>*& pool = static_mesh_pool();
  if (!pool) return;
  ResourceCache::instance().unregister_class(pool);
}

uint32_t StaticMeshResource::class_id() { return calc_hash(ClassName); }

// A null name is looked up as an empty one. The cast relies on the cache keeping only this type
// under ClassName.
StaticMeshResource* StaticMeshResource::find(const char* name)
{
  static const FixedName cls(ClassName);
  return static_cast<StaticMeshResource*>(ResourceCache::instance().get(cls, HString(name ? name : "")));
}

// --- node ----------------------------------------------------------------------------------------------

StaticMesh::StaticMesh() = default;

// The instance goes first, while the presets behind its packets, the resource's or the node's own,
// are still alive.
StaticMesh::~StaticMesh()
{
  _instance.release();
  if (_resource) _resource->remove_user(this);
  free_own_presets(_own, _own_count);
}

const HString& StaticMesh::type_name() const
{
  static const HString name("viz3.StaticMesh");
  return name;
}

void StaticMesh::empty_lists()
{
  _pass_ranges.resize(0);
  _packets.resize(0);
}

// Takes the array as arguments instead of using the members, because set_presets also frees a
// replaced set and a rejected new one with it.
void StaticMesh::free_own_presets(MaterialPreset* presets, uint32_t count)
{
  for (uint32_t i = 0; i < count; ++i) presets[i].clear();
  delete[] presets;
}

bool StaticMesh::rebuild(MaterialPreset* presets, uint32_t count)
{
  const bool ok = _instance.build(presets, count);
  // The world copies what the lists hold: a failed build must not leave packets it gave back.
  if (ok) _instance.copy_render_lists(&_pass_ranges, &_packets);
  else empty_lists();
  return ok;
}

// An unknown name returns false before anything has changed. True means that the resource was
// found and is now shown by this node.
bool StaticMesh::set_mesh(const char* name)
{
  StaticMeshResource* r = StaticMeshResource::find(name);
  if (!r) return false;
  // Setting the same resource again must not enter the node a second time, since the user list
  // holds it once.
  if (_resource != r) {
    _instance.release();
    if (_resource) _resource->remove_user(this);
    r->add_user(this);
  }
  _resource = r;
  // The node's own presets are put aside, not freed: when the same mesh is set again, the instance
  // may still hold packets made from them. They go in set_presets, release or the destructor.
  _uses_own = 0;
  _instance.bind(&r->mesh());
  TASSERT_MSG(r->preset_count(), "_preset.count()");
  rebuild(r->presets(), r->preset_count());
  // Any earlier placement is lost here, so a caller places the node after this call.
  set_local_xform(Matrix4());
  return true;
}

// The old own set is freed whether or not the build succeeds. After a failure the node has no own
// presets and empty lists, and a reload goes back to the resource's presets.
bool StaticMesh::set_presets(const v3_MaterialPreset* descs, uint32_t count)
{
  MaterialPreset* fresh = count ? new MaterialPreset[count] : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    MessageLog log(1024);
    fresh[i].build(descs[i], &log);
    log.flush("viz3.MaterialPreset");
    fresh[i].resolve();
  }
  // The old packets are given back through the presets they were made with, so those go last.
  MaterialPreset* old = _own;
  const uint32_t old_count = _own_count;
  const bool ok = rebuild(fresh, count);
  free_own_presets(old, old_count);
  if (ok) {
    _own = fresh;
    _own_count = count;
    // From now on a reload rebuilds from this set instead of the resource's presets.
    _uses_own = 1;
  } else {
    free_own_presets(fresh, count);
    _own = nullptr;
    _own_count = 0;
    _uses_own = 0;
  }
  return ok;
}

// Works in dependency order: packets, then own presets, then the resource. A second call finds
// null pointers and zero counts and has nothing left to free.
void StaticMesh::release()
{
  _instance.release();
  free_own_presets(_own, _own_count);
  _own = nullptr;
  _own_count = 0;
  _uses_own = 0;
  if (_resource) _resource->remove_user(this);
  _resource = nullptr;
  empty_lists();
}

// The node keeps its resource pointer, its place in the user list and its own presets, which
// resource_reloaded needs afterwards.
void StaticMesh::resource_changing()
{
  _instance.release();
  empty_lists();
}

void StaticMesh::resource_reloaded()
{
  // Bound again before the rebuild, because the packets are made from the mesh as just loaded.
  _instance.bind(&_resource->mesh());
  if (_uses_own) rebuild(_own, _own_count);
  else rebuild(_resource->presets(), _resource->preset_count());
}

void StaticMesh::resource_gone()
{
  resource_changing();
  // This removal is what lets the loop in StaticMeshResource::unload end.
  if (_resource) _resource->remove_user(this);
  _resource = nullptr;
}

// The radius grows by the largest axis scale, so the sphere still covers the mesh under uneven
// scaling. Scales of 2, 3 and 1 give s2 = 9 and s = 3, and a radius of 5 becomes 15. Without a
// resource, out is left as it was.
void StaticMesh::get_bounding_sphere(Sphere* out) const
{
  if (!_resource) return;
  const Matrix4& w = const_cast<StaticMesh*>(this)->get_world_xform();
  float s2 = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const Vector3 col = w.column(c);
    const float len2 = col.x * col.x + col.y * col.y + col.z * col.z;
    // A sum of squares cannot be negative, so this trips only on a NaN in the matrix.
    TASSERT_MSG(len2 > -Mathf::Epsilon, "val > -Epsilon");
    // Comparing squared lengths leaves a single square root to take after the loop.
    if (len2 > s2) s2 = len2;
  }
  const float s = std::sqrt(s2);
  out->centre = w.transform_point(_resource->sphere().centre);
  out->radius = s * _resource->sphere().radius;
  out->radius_sq = out->radius * out->radius;
}

// Like the sphere, leaves out untouched without a resource, so the caller must give it a starting
// value.
void StaticMesh::get_world_bounds(AABB* out) const
{
  if (!_resource) return;
  const Matrix4& w = const_cast<StaticMesh*>(this)->get_world_xform();
  *out = _resource->box().transformed(w);
}

void StaticMesh::prepare_render()
{
  // Static, so the name is made once and not on every frame.
  static const FixedName world("World");
  const Matrix4& w = get_world_xform();
  // An empty node has nothing to write to; warning about it every frame would say nothing new.
  if (_instance.packets().count()) _instance.set_unique_prop(world, w.m);
}

} // namespace viz3
