/*
 * Reads a triangle mesh with materials and tag words from a resource record, dumps it, and builds
 * a collision shape and object from it for debug drawing. ClipMesh::load runs in a fixed order:
 * header, data, then scaling to physics units. ClipMeshData::load checks counts against the bytes
 * left and indices against their arrays, so the code that uses the mesh later indexes without
 * checks. The display is made from data that is already scaled, and frees it only when told that
 * it owns it.
 */
#include "Engine/Physics20/phys_ClipMesh.h"

#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "resources/rc_ResourceCache.h"

namespace phys {

namespace {

ResourcePool<ClipMesh>* g_clip_mesh_pool = nullptr;

// The comparison keeps the unsigned subtraction from wrapping: a position at or past the end gives
// 0.
uint32_t clip_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

bool clip_ordered(const io::InStream& s) { return s.byte_order() == io::LittleEndian || s.byte_order() == io::BigEndian; }

// A count word and room for count x size bytes after it; false when the record cannot hold them.
bool clip_count(io::InStream& s, uint32_t size, uint32_t* out)
{
  if (clip_bytes_left(s) < 4) return false;
  *out = io::read_uint32_ordered(s);
  // The product is taken in 64 bits: 0x20000000 elements of 16 bytes would wrap to 0 in 32 bits
  // and pass the check.
  return uint64_t(*out) * size <= clip_bytes_left(s);
}

uint32_t clip_word(io::InStream& s) { return io::read_uint32_ordered(s); }

float clip_float(io::InStream& s) { return s.byte_order() == io::BigEndian ? s.read_float_be() : s.read_float(); }

// A count of zero gives null, so callers test the count together with the pointer to tell an empty
// array from failed memory. No constructor runs; load must fill the elements before they are read.
template <class T>
T* clip_alloc(uint32_t count)
{
  return count ? static_cast<T*>(mem::std_mem().alloc(size_t(count) * sizeof(T))) : nullptr;
}

} // namespace

uint32_t ClipMeshTag::bits() const
{
  uint32_t n = 0;
  // Each m &= m - 1 clears the lowest set bit, so the loop runs once per set bit: 0x70 goes to
  // 0x60, 0x40, 0 and counts 3.
  for (uint32_t m = mask; m; m &= m - 1) ++n;
  return n;
}

// Pointers and counts are reset together, so a second call finds nothing to free. That matters
// because ~ClipMesh clears the data and ~ClipMeshData then clears it again.
void ClipMeshData::clear()
{
  mem::std_mem().free(_positions);
  mem::std_mem().free(_indices);
  mem::std_mem().free(_materials_of);
  mem::std_mem().free(_tags);
  mem::std_mem().free(_materials);
  _positions = nullptr;
  _indices = nullptr;
  _materials_of = nullptr;
  _tags = nullptr;
  _materials = nullptr;
  _float_count = _index_count = _tag_count = _material_count = 0;
  // Tag and material names point into this table, so they must not outlive it.
  _names.clear();
  _value = 0;
}

bool ClipMeshData::load(io::InStream& s, const char* name)
{
  clear();
  // Refusals after this point go through here, so a record that fails halfway leaves no array or
  // count from the part already read.
  auto refuse = [&](const char* what) {
    Log::error(ClipMesh::ClassName, "\"%s\": %s, refused\n", name, what);
    clear();
    return false;
  };
  if (!clip_ordered(s)) return refuse("stream of no byte order");
  if (!_names.read(s)) return refuse("damaged name table");
  // A name index past the table gives null and does not refuse the record, which is why dump puts
  // empty text in its place.
  auto name_at = [&](uint32_t i) { return i < _names.count() ? _names.get(i) : nullptr; };

  uint32_t t = 0;
  // 16 is the size of a tag on disk, four words; the struct in memory holds a pointer and may be
  // larger.
  if (!clip_count(s, 16, &t)) return refuse("tag count past the record");
  _tags = clip_alloc<ClipMeshTag>(t);
  if (t && !_tags) return refuse("no memory for the tags");
  _tag_count = t;
  for (uint32_t i = 0; i < t; ++i) {
    ClipMeshTag& g = _tags[i];
    g.mask = clip_word(s);
    g.shift = clip_word(s);
    g.reserved = clip_word(s);
    g.name = name_at(clip_word(s));
    // value() shifts without a check, and shifting a 32-bit word by 32 or more is undefined in
    // C++.
    if (g.shift >= 32) return refuse("tag shift of 32 or more");
  }

  uint32_t m = 0;
  if (!clip_count(s, 8, &m)) return refuse("material count past the record");
  _materials = clip_alloc<ClipMeshMaterial>(m);
  if (m && !_materials) return refuse("no memory for the materials");
  _material_count = m;
  for (uint32_t i = 0; i < m; ++i) {
    _materials[i].name = name_at(clip_word(s));
    _materials[i].tags = clip_word(s);
  }

  if (clip_bytes_left(s) < 4) return refuse("record ends before its value");
  _value = clip_float(s);

  uint32_t v = 0;
  // Three floats take 12 bytes. Once v * 12 fits a 32-bit byte count, 3 * v below cannot wrap.
  if (!clip_count(s, 12, &v)) return refuse("vertex count past the record");
  _positions = clip_alloc<float>(3 * v);
  if (v && !_positions) return refuse("no memory for the vertices");
  _float_count = 3 * v;
  for (uint32_t i = 0; i < 3 * v; ++i) _positions[i] = clip_float(s);

  uint32_t n = 0;
  // 13 bytes a triangle: three 4-byte indices and one material byte. The material bytes follow as
  // one block after all the indices.
  if (!clip_count(s, 13, &n)) return refuse("triangle count past the record");
  _indices = clip_alloc<uint32_t>(3 * n);
  _materials_of = clip_alloc<uint8_t>(n);
  if (n && (!_indices || !_materials_of)) return refuse("no memory for the triangles");
  _index_count = 3 * n;
  // With no vertices v is 0, so the first index of any triangle refuses the record.
  for (uint32_t i = 0; i < 3 * n; ++i)
    if ((_indices[i] = clip_word(s)) >= v) return refuse("vertex index past the vertices");
  // Single bytes have no byte order, so they are read in one go.
  if (n && s.read(n, _materials_of) != n) return refuse("material bytes cut short");
  for (uint32_t i = 0; i < n; ++i)
    if (_materials_of[i] >= m) return refuse("material index past the materials");
  return true;
}

void ClipMeshData::scale(float factor)
{
  // The factor multiplies what is there, so a second call would scale again.
  for (uint32_t i = 0; i < _float_count; ++i) _positions[i] *= factor;
}

void ClipMeshData::dump(const char* name) const
{
  const uint32_t n = triangle_count();
  Log::print("%s\n", name ? name : "");
  // One material byte a triangle plus 4 bytes for each index and float: 2 triangles over 4
  // vertices give 2 + 24 + 48 = 74. Names, tags and materials are not counted.
  Log::print("  geometry (%s bytes) :\n", format_number(int64_t(n) + 4 * int64_t(_index_count) + 4 * int64_t(_float_count)).c_str());
  Log::print("    vertex count = %s\n", format_number(vertex_count()).c_str());
  Log::print("    tri.count    = %s\n", format_number(n).c_str());
  Log::print("      tags:\n");
  for (uint32_t i = 0; i < _tag_count; ++i) {
    const ClipMeshTag& g = _tags[i];
    if (g.bits() > 1) Log::print("        \"%s\"  - 0..%u\n", g.name ? g.name : "", (1u << g.bits()) - 1);
    else Log::print("        \"%s\"  - yes/no\n", g.name ? g.name : "");
  }
  Log::print("      materials:\n");
  for (uint32_t i = 0; i < _material_count; ++i) {
    const ClipMeshMaterial& mat = _materials[i];
    Log::print("        [%u] \"%s\"  tags:\n", i, mat.name ? mat.name : "");
    // Every tag is decoded from the material's one word. With mask 0x70 and shift 4, the word 0x35
    // gives 0x30 and then 3.
    for (uint32_t k = 0; k < _tag_count; ++k) {
      const ClipMeshTag& g = _tags[k];
      const char* tag = g.name ? g.name : "";
      if (g.bits() > 1) Log::print("          %-12s = %u\n", tag, g.value(mat.tags));
      else Log::print("          %-12s = %s\n", tag, g.value(mat.tags) ? "yes" : "no");
    }
  }
}

ClipMesh::ClipMesh(const char* name) : Resource(name) { _handle = HandleTable::global().add(this, 1); }

ClipMesh::~ClipMesh()
{
  _data.clear();
  if (_handle) HandleTable::global().remove(_handle);
}

void ClipMesh::register_class()
{
  if (g_clip_mesh_pool) return;
  g_clip_mesh_pool = new ResourcePool<ClipMesh>(ClassName, 64);
  ResourceCache::instance().register_class(g_clip_mesh_pool);
}

void ClipMesh::unregister_class()
{
  if (!g_clip_mesh_pool) return;
  // The cache lets go of the pool before its meshes and the pool itself are destroyed, so it is
  // not left with a dangling pointer.
  ResourceCache::instance().unregister_class(g_clip_mesh_pool);
  g_clip_mesh_pool->destroy_all();
  delete g_clip_mesh_pool;
  g_clip_mesh_pool = nullptr;
}

ResourcePoolBase* ClipMesh::pool() { return g_clip_mesh_pool; }

bool ClipMesh::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, ClassName, Version, &h)) return false;
  if (!_data.load(s, _name.c_str())) return false;
  // The data has just been read afresh, so the scale is applied once per load, even when the mesh
  // is loaded again.
  _data.scale(world_scale);
  return true;
}

bool ClipMesh::unload()
{
  _data.clear();
  return true;
}

void ClipMesh::dump(int detail)
{
  (void)detail;
  _data.dump(_name.c_str());
}

// A null result leaves the data with the caller even if owns_data is true, since ownership passes
// only once the display exists. The shape made here is deleted on each failing path.
ClipMeshDisplay* ClipMeshDisplay::create(const ClipMeshData* data, bool owns_data)
{
  if (!data || data->triangle_count() == 0) return nullptr;
  CollisionShape_TriMesh* shape = new CollisionShape_TriMesh();
  if (!shape->build(data->positions(), data->vertex_count(), data->indices(), data->triangle_count())) {
    delete shape;
    return nullptr;
  }
  CollisionObject* object = CollisionObject::create(*shape, 0, 0);
  if (!object) {
    delete shape;
    return nullptr;
  }
  // Shown, not met: the display takes part in no collision.
  object->set_colliding(false);
  ClipMeshDisplay* d = new ClipMeshDisplay();
  d->shape = shape;
  d->object = object;
  d->data = data;
  d->owns_data = owns_data ? 1 : 0;
  return d;
}

ClipMeshDisplay::~ClipMeshDisplay()
{
  // The object was created over the shape, so it goes first.
  destroy_object(object);
  delete shape;
  if (owns_data) delete data;
}

void ClipMeshDisplay::draw(const Matrix4& view, const Matrix4& projection, rhi::Handle packet_list)
{
  if (!shape || !object) return;
  Matrix4 m;
  // The transform is asked for at each draw, so the mesh appears where the object is now.
  object->get_xform(m);
  shape->draw(m, view, projection, packet_list);
}

} // namespace phys
