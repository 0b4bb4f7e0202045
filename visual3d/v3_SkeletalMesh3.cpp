/*
 * Reads a skinned mesh record into parts, skins and presets, and keeps the nodes that show it in
 * step with that content. A load checks the header, warns the nodes, clears the old content, reads
 * the new and then tells the nodes to show it. Names come from the record's own table, which is
 * therefore cleared together with the parts. An unload makes the nodes leave, while the content
 * itself goes at the next load or in the destructor.
 */
#include "visual3d/v3_SkeletalMesh3.h"

#include <cstring>

#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace {

constexpr const char* SkeletalMesh3Channel = "viz3.SkeletalMesh";
// The least a part, a skin and a preset record take, to check stored counts against the bytes left.
constexpr uint32_t SkeletalPartMinBytes = 24;
// A skin takes at least its name index and its preset count, 4 bytes each, even when it has no
// presets.
constexpr uint32_t SkeletalSkinMinBytes = 8;
constexpr uint32_t SkeletalPresetMinBytes = 8;

// Gives 0 when the position is at or past the end, so the unsigned result cannot wrap to a huge
// size.
uint32_t skeletal3_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

uint32_t skeletal3_u32(io::InStream& s) { return io::read_uint32_ordered(s); }

float skeletal3_f32(io::InStream& s)
{
  const uint32_t bits = io::read_uint32_ordered(s);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Hands out the pointer by reference, so that registering can set it and unregistering can null
// it.
ResourcePool<SkeletalMesh3>*& skeletal3_pool()
{
  static ResourcePool<SkeletalMesh3>* pool = nullptr;
  return pool;
}

} // namespace

SkeletalMesh3::SkeletalMesh3(const char* name) : Resource(name), _names(&mem::str_mem()), _parts(&mem::tmp_mem())
{
  _handle = HandleTable::global().add(this, HandleKind);
}

SkeletalMesh3::~SkeletalMesh3()
{
  // The nodes must leave while the parts and presets still exist, so this comes before
  // clear_content.
  unload();
  clear_content();
  if (_handle) HandleTable::global().remove(_handle);
}

// Each resource_gone has to end in remove_user for that node: the loop stops only once the list is
// empty. The count is read afresh each turn because the list shrinks under it.
bool SkeletalMesh3::unload()
{
  // The nodes must not keep packets of presets and meshes about to be freed, nor this resource.
  while (_users.count()) _users[_users.count() - 1]->resource_gone();
  return true;
}

// A node is a user of at most one resource, entered when it takes this one and taken out when it
// leaves it (viz3::SkeletalMesh::show and release_meshes), so the list holds it once without a search.
void SkeletalMesh3::add_user(viz3::SkeletalMesh* node) { _users.add(1, &node); }

void SkeletalMesh3::remove_user(viz3::SkeletalMesh* node) { array_remove_unique(_users, node); }

const FixedName& SkeletalMesh3::class_name()
{
  static const FixedName name("SkeletalMesh3");
  return name;
}

// Also runs after a refusal, so a record that fails halfway leaves no parts, no skeleton name and
// default bounds.
void SkeletalMesh3::clear_content()
{
  _parts.clear();
  _names.clear();
  _skeleton_name = nullptr;
  _sphere = Sphere{};
  _box = AABB{};
}

// A refused header returns before the nodes are told or the parts are touched. Any later refusal
// comes after the old content has gone, and resource_reloaded is not called then.
bool SkeletalMesh3::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, SkeletalMesh3Channel, Version, &h)) return false;
  // A reload replaces the meshes and presets the nodes' packets were made from.
  for (viz3::SkeletalMesh* n : _users) n->resource_changing();
  clear_content();
  const auto refuse = [this](const char* what, uint32_t i) {
    Log::error(SkeletalMesh3Channel, "\"%s\": %s (%u), record refused\n", _name.c_str(), what, i);
    clear_content();
    return false;
  };
  if (!_names.read(s)) return refuse("damaged name table", 0);

  // With fewer than 4 bytes left the count becomes 0xFFFFFFFF, which the next check refuses
  // whatever the stream's size, so a cut record needs no branch of its own.
  const uint32_t parts = skeletal3_bytes_left(s) >= 4 ? skeletal3_u32(s) : 0xFFFFFFFFu;
  // The product needs 64 bits: 178956971 parts times 24 would wrap to 8 in 32 bits and pass.
  if (uint64_t(parts) * SkeletalPartMinBytes > skeletal3_bytes_left(s)) return refuse("part count past the record", parts);
  // Sized once and never moved: presets are linked to their bases and meshes to their elements by address.
  if (parts && _parts.add(parts) == ArrayFailed) return refuse("no memory for the parts", parts);
  for (uint32_t i = 0; i < parts; ++i) {
    Part& p = _parts[i];
    p.name = _names.get(skeletal3_u32(s));
    p.second_name = _names.get(skeletal3_u32(s));
    p.word = skeletal3_u32(s);
    for (float& v : p.values) v = skeletal3_f32(s);
    const uint32_t skins = skeletal3_bytes_left(s) >= 4 ? skeletal3_u32(s) : 0xFFFFFFFFu;
    // With 100 bytes left, 12 skins pass (96 bytes) and 13 are refused (104).
    if (uint64_t(skins) * SkeletalSkinMinBytes > skeletal3_bytes_left(s)) return refuse("skin count past the record", i);
    if (skins && p.skins.add(skins) == ArrayFailed) return refuse("no memory for the skins", i);
    for (uint32_t k = 0; k < skins; ++k) {
      Skin& skin = p.skins[k];
      skin.name = _names.get(skeletal3_u32(s));
      const uint32_t presets = skeletal3_bytes_left(s) >= 4 ? skeletal3_u32(s) : 0xFFFFFFFFu;
      if (uint64_t(presets) * SkeletalPresetMinBytes > skeletal3_bytes_left(s))
        return refuse("preset count past the record", i);
      if (presets && skin.presets.add(presets) == ArrayFailed) return refuse("no memory for the presets", i);
      for (uint32_t n = 0; n < presets; ++n) {
        if (!skin.presets[n].load(s)) return refuse("preset refused in part", i);
        skin.presets[n].resolve();
      }
    }
    if (!p.mesh.load(s)) return refuse("mesh refused in part", i);
  }
  // The skeleton name takes 4 bytes, the sphere 16 and the box 24. This one check of 44 bytes
  // covers all the reads below.
  if (skeletal3_bytes_left(s) < 4 + 4 * 4 + 6 * 4) return refuse("bounds cut short", 0);
  _skeleton_name = _names.get(skeletal3_u32(s));
  _sphere.centre.x = skeletal3_f32(s);
  _sphere.centre.y = skeletal3_f32(s);
  _sphere.centre.z = skeletal3_f32(s);
  _sphere.radius = skeletal3_f32(s);
  _sphere.radius_sq = _sphere.radius * _sphere.radius;
  Vector3 lo, hi;
  lo.x = skeletal3_f32(s);
  lo.y = skeletal3_f32(s);
  lo.z = skeletal3_f32(s);
  hi.x = skeletal3_f32(s);
  hi.y = skeletal3_f32(s);
  hi.z = skeletal3_f32(s);
  // The box is checked for inversion as it is made.
  _box = AABB(lo, hi);
  // Reached only when the whole record was accepted, so the nodes rebuild from complete content.
  for (viz3::SkeletalMesh* n : _users) n->resource_reloaded();
  return true;
}

void SkeletalMesh3::dump(int)
{
  // Names start as null, which must not reach a %s.
  const auto text = [](const char* t) { return t ? t : ""; };
  Log::printf("%s:\n", _name.c_str());
  Log::printf("  meshes (%u) :\n", _parts.count());
  for (uint32_t i = 0; i < _parts.count(); ++i) {
    const Part& p = _parts[i];
    Log::printf("    [%u] \"%s\" (%s)\n", i, text(p.name), text(p.second_name));
    p.mesh.dump(4);
    Log::printf("    visual-skins (%u) :\n", p.skins.count());
    for (uint32_t k = 0; k < p.skins.count(); ++k) {
      const Skin& skin = p.skins[k];
      Log::printf("      [%u] \"%s\"\n", k, text(skin.name));
      Log::printf("      presets (%u) :\n", skin.presets.count());
      for (uint32_t n = 0; n < skin.presets.count(); ++n) {
        Log::printf("        [%u] \"%s\"\n", n, skin.presets[n].uid().c_str());
        skin.presets[n].dump(10);
      }
    }
  }
}

// A repeated call changes nothing: the pool is made once, and registered only when the cache does
// not already hold it under this hash.
void SkeletalMesh3::register_resource_class()
{
  ResourcePool<SkeletalMesh3>*& pool = skeletal3_pool();
  if (!pool) pool = new ResourcePool<SkeletalMesh3>(class_name().c_str(), 64);
  ResourceCache& rc = ResourceCache::instance();
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
}

// The cache lets go of the pool before it is deleted. Nulling the pointer lets a later
// registration make a new one.
void SkeletalMesh3::unregister_resource_class()
{
  ResourcePool<SkeletalMesh3>*& pool = skeletal3_pool();
  if (!pool) return;
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  pool = nullptr;
}
