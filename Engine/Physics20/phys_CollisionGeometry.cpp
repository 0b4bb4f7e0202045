/*
 * Loads indexed triangle geometry from a resource record and finds it by name in a pool. The
 * record holds a vertex count with three floats each, then an index count with three indices a
 * triangle. load checks each count against the bytes left before it allocates, then checks each
 * index against the vertex count, so that shapes can be built from the arrays without further
 * checks. Lookups find nothing until register_class has made the pool.
 */
#include "Engine/Physics20/phys_CollisionGeometry.h"

#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "resources/rc_ResourceCache.h"

namespace phys {

namespace {

ResourcePool<CollisionGeometry>* g_geometry_pool = nullptr;

// Reads count words of the stream's byte order; false when fewer remain.
bool read_geometry_words(io::InStream& s, uint32_t count, uint32_t* out)
{
  uint32_t order = s.byte_order();
  if (order != io::LittleEndian && order != io::BigEndian) return false;
  size_t bytes = size_t(count) * 4;
  if (s.read(uint32_t(bytes), out) != bytes) return false;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(out);
  // Converts in place: each word is assembled from its own four bytes and written back over them,
  // so no other word is disturbed. Floats pass through as plain words, since only their byte order
  // changes.
  for (uint32_t i = 0; i < count; ++i)
    out[i] = order == io::LittleEndian ? io::bytes::get_u32_le(raw + 4 * size_t(i))
                                       : io::bytes::get_u32_be(raw + 4 * size_t(i));
  return true;
}

// Gives 0 when the position is at or past the end, where the unsigned subtraction would wrap.
uint32_t geometry_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

} // namespace

CollisionGeometry::CollisionGeometry(const char* name) : Resource(name)
{
  _handle = HandleTable::global().add(this, 1);
}

CollisionGeometry::~CollisionGeometry()
{
  clear();
  if (_handle) HandleTable::global().remove(_handle);
}

void CollisionGeometry::register_class()
{
  if (g_geometry_pool) return;
  g_geometry_pool = new ResourcePool<CollisionGeometry>(ClassName, 64);
  ResourceCache::instance().register_class(g_geometry_pool);
}

void CollisionGeometry::unregister_class()
{
  if (!g_geometry_pool) return;
  // The cache must drop the pool before it is deleted, or it would keep a dangling pointer.
  ResourceCache::instance().unregister_class(g_geometry_pool);
  g_geometry_pool->destroy_all();
  delete g_geometry_pool;
  g_geometry_pool = nullptr;
}

ResourcePoolBase* CollisionGeometry::pool() { return g_geometry_pool; }

void CollisionGeometry::clear()
{
  mem::std_mem().free(_positions);
  mem::std_mem().free(_indices);
  _positions = nullptr;
  _indices = nullptr;
  _float_count = 0;
  _index_count = 0;
  _mem_primary = 0;
}

bool CollisionGeometry::unload()
{
  clear();
  return true;
}

bool CollisionGeometry::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, ClassName, Version, &h)) return false;
  // Frees the arrays of an earlier load before the pointers below are overwritten.
  clear();
  const char* name = _name.c_str();

  if (geometry_bytes_left(s) < 4) {
    Log::error(ClassName, "\"%s\": record ends before its vertex count, refused\n", name);
    return false;
  }
  uint32_t v = io::read_uint32_ordered(s);
  // Multiplied in 64 bits, because 0x15555556 vertices of 12 bytes would wrap to 8 in 32 bits and
  // pass. After this check v * 3 cannot wrap either.
  if (uint64_t(v) * 12 > geometry_bytes_left(s)) {
    Log::error(ClassName, "\"%s\": %u vertices do not fit the record, refused\n", name, v);
    return false;
  }
  if (v) {
    _positions = static_cast<float*>(mem::std_mem().alloc(size_t(v) * 12));
    // The pointer is stored before the read, so clear() can free it if the read fails; the count
    // is set only after success.
    if (!_positions || !read_geometry_words(s, v * 3, reinterpret_cast<uint32_t*>(_positions))) {
      Log::error(ClassName, "\"%s\": cannot read %u vertices, refused\n", name, v);
      clear();
      return false;
    }
    _float_count = v * 3;
  }

  if (geometry_bytes_left(s) < 4) {
    Log::error(ClassName, "\"%s\": record ends before its index count, refused\n", name);
    clear();
    return false;
  }
  uint32_t n = io::read_uint32_ordered(s);
  // A remainder is refused too: 7 indices would make two triangles and one index over.
  if (uint64_t(n) * 4 > geometry_bytes_left(s) || n % 3 != 0) {
    Log::error(ClassName, "\"%s\": index count %u does not fit the record or is not three a triangle, refused\n",
               name, n);
    clear();
    return false;
  }
  if (n) {
    _indices = static_cast<uint32_t*>(mem::std_mem().alloc(size_t(n) * 4));
    if (!_indices || !read_geometry_words(s, n, _indices)) {
      Log::error(ClassName, "\"%s\": cannot read %u indices, refused\n", name, n);
      clear();
      return false;
    }
    _index_count = n;
    for (uint32_t i = 0; i < n; ++i) {
      // With no vertices v is 0, so any index at all refuses the record.
      if (_indices[i] >= v) {
        Log::error(ClassName, "\"%s\": index %u is %u, past the %u vertices, refused\n", name, i, _indices[i], v);
        clear();
        return false;
      }
    }
  }
  // The size in bytes of both arrays: 4 vertices and 2 triangles give 48 + 24 = 72.
  _mem_primary = _float_count * 4 + _index_count * 4;
  return true;
}

CollisionGeometry* find_geometry(const char* name)
{
  // A missing pool and a null or empty name all count as not found.
  if (!g_geometry_pool || !name || !name[0]) return nullptr;
  return static_cast<CollisionGeometry*>(g_geometry_pool->get(HString(name)));
}

uint32_t find_collision_geometry(const char* name)
{
  CollisionGeometry* g = find_geometry(name);
  // Zero stands for not found, as the destructor also treats a zero handle as none.
  return g ? g->handle() : 0;
}

} // namespace phys
