/*
 * Reads a list of mesh names and matrices from a resource stream and turns it into live mesh nodes
 * under one root, placed, shown and measured together. Loading a scene finds the resource in the
 * cache, makes a visual-world scene and a root, then adds one node per entry. Nodes take their
 * matrices at that point, so moving the scene touches only the root and the bounds. A file-wide
 * list of living scenes lets a dying resource null the pointers to it. The resource class must be
 * registered before lookups by name can find anything.
 */
#include "visual3d/v3_StaticScene.h"

#include <algorithm>
#include <cmath>

#include "Core/core_HString.h"
#include "Core/core_Math.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* StaticSceneChannel = "viz3.StaticScene";

// Returned by reference so that registering can fill the pointer in; it is null until then.
ResourcePool<viz3::StaticSceneResource>*& static_scene_pool()
{
  static ResourcePool<viz3::StaticSceneResource>* pool = nullptr;
  return pool;
}

// Every static scene alive: a resource going with its package lets go of those that came from it. Never
// freed: scenes held by statics (a part class's pool) are destroyed at exit after this list would be.
std::vector<viz3::StaticScene*>& live_static_scenes()
{
  static auto* scenes = new std::vector<viz3::StaticScene*>();
  return *scenes;
}

// Gives 0 at or past the end, where the unsigned subtraction would wrap to a huge count.
uint32_t static_scene_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// The word's bits are taken as a float, not converted: 0x3F800000 reads as 1.0.
float static_scene_f32(io::InStream& s) { return io::bytes::bits_float(io::read_uint32_ordered(s)); }

float static_scene_column_length(const Matrix4& m, int c)
{
  const Vector3 v = m.column(c);
  const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
  TASSERT_MSG(len2 > -Mathf::Epsilon, "val > -Epsilon");
  return std::sqrt(len2 > 0 ? len2 : 0);
}

} // namespace

namespace viz3 {

// --- resource ------------------------------------------------------------------------------------------

StaticSceneResource::StaticSceneResource(const char* name) : Resource(name), _names(&mem::str_mem()) {}

StaticSceneResource::~StaticSceneResource()
{
  // Only the back pointer is dropped; the scene keeps its nodes and goes on without the resource.
  for (StaticScene* scene : live_static_scenes())
    if (scene->_resource == this) scene->_resource = nullptr;
  free_entries();
  _names.clear();
}

void StaticSceneResource::free_entries()
{
  if (_entries) mem::tmp_mem().free(_entries);
  _entries = nullptr;
  _count = 0;
}

bool StaticSceneResource::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, StaticSceneChannel, Version, &h)) return false;
  // Old content is dropped only once the header is accepted; a failure after this leaves no
  // entries behind.
  unload();
  free_entries();
  if (!_names.read(s)) return false;
  // 12 bytes are the three words that follow: reserved, parameter and entry count.
  if (static_scene_bytes_left(s) < 12) {
    Log::error(StaticSceneChannel, "\"%s\": record cut short\n", _name.c_str());
    return false;
  }
  io::read_uint32_ordered(s); // reserved
  _param = static_scene_f32(s);
  const uint32_t count = io::read_uint32_ordered(s);
  // The product needs 64 bits: 53687092 entries of 80 bytes come to 2^32 + 64, which 32 bits would
  // cut to 64 and let pass.
  if (uint64_t(count) * EntrySize > static_scene_bytes_left(s)) {
    Log::error(StaticSceneChannel, "\"%s\": %u entries of %u bytes, %u bytes left\n", _name.c_str(), count, EntrySize,
               static_scene_bytes_left(s));
    return false;
  }
  if (!count) return true;
  // Raw memory, no constructor run: the loop below has to set every field.
  _entries = static_cast<Entry*>(mem::tmp_mem().alloc(size_t(count) * EntrySize));
  if (!_entries) return false;
  // Set only after the allocation succeeded, so a non-zero count always comes with an array.
  _count = count;
  // Every field is a word of the stream's order, like the ones before the entries.
  for (uint32_t i = 0; i < count; ++i) {
    Entry& e = _entries[i];
    e.name = io::read_uint32_ordered(s);
    // Reserved words are read to keep the stream in step: 4 + 4 + 64 + 8 bytes make the 80 checked
    // above.
    e.reserved = io::read_uint32_ordered(s);
    for (float& f : e.xform.m) f = static_scene_f32(s);
    e.reserved2[0] = io::read_uint32_ordered(s);
    e.reserved2[1] = io::read_uint32_ordered(s);
  }
  return true;
}

bool StaticSceneResource::unload()
{
  // Only the names go here; the entries stay until the next load or the destructor frees them.
  _names.clear();
  return true;
}

void StaticSceneResource::dump(int)
{
  Log::printf("  meshes (%u) : \n", _count);
  for (uint32_t i = 0; i < _count; ++i) {
    const Matrix4& m = _entries[i].xform;
    const char* name = entry_name(i);
    Log::printf("    [%u] \"%s\"\n", i, name ? name : "");
    const Vector3 t = m.translation();
    Log::printf("      position  = {%f, %f, %f}\n", t.x, t.y, t.z);
    const Vector3 r = decompose_matrix(m, false);
    // 57.29579 is 180/pi: an angle of 1.5708 prints as about 90.
    Log::printf("      rotation  = {%f, %f, %f}\n", r.x * 57.29579f, r.y * 57.29579f, r.z * 57.29579f);
    // Scale is the length of each matrix column, so (0, 2, 0) gives 2 and a mirrored axis still
    // prints positive.
    Log::printf("      scale     = {%f, %f, %f}\n", static_scene_column_length(m, 0), static_scene_column_length(m, 1),
                static_scene_column_length(m, 2));
  }
}

void StaticSceneResource::register_class()
{
  ResourcePool<StaticSceneResource>*& pool = static_scene_pool();
  if (!pool) pool = new ResourcePool<StaticSceneResource>(ClassName, 64);
  ResourceCache& rc = ResourceCache::instance();
  // A repeated call finds the pool already in place and does nothing; the pool outlives
  // unregistering and is used again.
  if (rc.class_pool(class_id()) != pool) rc.register_class(pool);
}

void StaticSceneResource::unregister_class()
{
  ResourcePool<StaticSceneResource>*& pool = static_scene_pool();
  if (!pool) return;
  ResourceCache::instance().unregister_class(pool);
}

uint32_t StaticSceneResource::class_id() { return calc_hash(ClassName); }

StaticSceneResource* StaticSceneResource::find(const char* name)
{
  static const FixedName cls(ClassName);
  return static_cast<StaticSceneResource*>(ResourceCache::instance().get(cls, HString(name ? name : "")));
}

// --- scene ---------------------------------------------------------------------------------------------

StaticScene::StaticScene() : _meshes(&mem::tmp_mem()) { live_static_scenes().push_back(this); }

StaticScene::~StaticScene()
{
  clear();
  std::vector<StaticScene*>& live = live_static_scenes();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void StaticScene::clear()
{
  // A deleted node leaves its scenes by itself; the scene may already be gone with the visual world.
  for (StaticMesh* m : _meshes) {
    // Nodes go before the scene and the root, since deleting one still reaches into the scenes
    // that hold it.
    m->release();
    delete m;
  }
  _meshes.resize(0);
  // The world ignores a scene no longer in its list, so one retired at its shutdown is left alone
  // here.
  if (_scene) VisualWorld3D::instance()->destroy_scene(_scene);
  _scene = nullptr;
  delete _root;
  _root = nullptr;
  _resource = nullptr;
}

bool StaticScene::load(const char* name)
{
  // Clearing comes before the lookup, which is why an unknown name leaves the scene empty rather
  // than unchanged.
  clear();
  StaticSceneResource* r = StaticSceneResource::find(name);
  if (!r) return false;
  _resource = r;
  _scene = VisualWorld3D::instance()->create_scene(nullptr);
  _root = new NullNode3D;
  // Sized once and filled by index, so mesh i belongs to entry i.
  _meshes.resize(r->entry_count());
  for (uint32_t i = 0; i < r->entry_count(); ++i) {
    StaticMesh* m = new StaticMesh;
    // A missing mesh still takes its place: an empty node, reported by the cache.
    const char* mesh_name = r->entry_name(i);
    // Must precede the transform: showing a mesh resets the node to identity, which would wipe the
    // entry's matrix.
    m->set_mesh(mesh_name ? mesh_name : "");
    m->set_xform(r->entry(i).xform);
    _root->attach(m);
    _scene->add(m);
    _meshes[i] = m;
  }
  _scene->set_param(r->param());
  update_bounds();
  return true;
}

Matrix4 StaticScene::get_world_xform() { return _root ? _root->get_world_xform() : Matrix4(); }

void StaticScene::set_xform(const Matrix4& m)
{
  if (!_root) return;
  // Meshes hang off the root, so they move with it, but the stored bounds must be measured again.
  // Each load makes a new root, so a placement has to be set after loading.
  _root->set_local_xform(m);
  update_bounds();
}

void StaticScene::set_visible(bool visible)
{
  // The flag lives in the visual-world scene, which each load replaces, so hiding does not carry
  // over to new content.
  if (_scene) _scene->set_enabled(visible);
}

void StaticScene::update_bounds()
{
  bool first = true;
  for (StaticMesh* m : _meshes) {
    // A mesh without a resource has no box; counting it would pull the origin into the bounds.
    if (!m->resource()) continue;
    // The box is kept in the node as well and flagged as cached.
    m->get_world_bounds(&m->_world_aabb);
    m->_flags = uint16_t(m->_flags | Node3D::FlagBoundsCached);
    const AABB& b = m->_world_aabb;
    // The first box replaces the old bounds instead of joining them: x ranges 2..5 and 8..10 give
    // 2..10, where starting from a zero box would give 0..10.
    if (first) {
      _bounds = b;
      first = false;
      continue;
    }
    _bounds.min_pt.x = std::min(_bounds.min_pt.x, b.min_pt.x);
    _bounds.min_pt.y = std::min(_bounds.min_pt.y, b.min_pt.y);
    _bounds.min_pt.z = std::min(_bounds.min_pt.z, b.min_pt.z);
    _bounds.max_pt.x = std::max(_bounds.max_pt.x, b.max_pt.x);
    _bounds.max_pt.y = std::max(_bounds.max_pt.y, b.max_pt.y);
    _bounds.max_pt.z = std::max(_bounds.max_pt.z, b.max_pt.z);
  }
}

} // namespace viz3
