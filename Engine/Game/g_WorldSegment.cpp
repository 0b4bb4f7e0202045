/*
 * Loads a world segment: entity prototypes from an embedded data tree, and flat arrays of spawners
 * and their variables, whose texts are indices into the segment's name table. Each spawner refers
 * to a run of the variable array by first index and count. load reads and checks the parts in
 * record order, and only then passes the prototypes to Entity and fills the two arrays. dump
 * prints the result, and the class pool is created and dropped by the static methods at the end.
 */
#include "Engine/Game/g_WorldSegment.h"

#include <cstring>

#include "Core/core_HandleTable.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Engine/Game/g_Entity.h"
#include "resources/rc_ResourceCache.h"

namespace game {

namespace {

constexpr const char* segment_channel = "game::WorldSegmentData";
constexpr uint32_t SegmentHandleType = 1;

// A position past the end counts as nothing left, where a plain subtraction would wrap to a huge
// number.
uint64_t segment_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

ResourcePool<WorldSegment>*& segment_pool()
{
  static ResourcePool<WorldSegment>* pool = nullptr;
  return pool;
}

} // namespace

WorldSegment::WorldSegment(const char* name)
    : Resource(name), _names(&mem::str_mem()), _vars(&mem::tmp_mem()), _spawners(&mem::tmp_mem())
{
  // The handle table holds a plain pointer to this object, which is why the destructor takes the
  // handle out again.
  _handle = HandleTable::global().add(this, SegmentHandleType);
}

WorldSegment::~WorldSegment()
{
  if (_handle) HandleTable::global().remove(_handle);
}

const FixedName& WorldSegment::class_name()
{
  static const FixedName name("WorldSegment");
  return name;
}

const char* WorldSegment::text(uint32_t index) const
{
  const char* t = _names.get(index);
  // Callers print the result with %s, so an index without a text becomes an empty string and not
  // null.
  return t ? t : "";
}

// The record: header, names, uid, the byte size of the embedded data tree (which our tree readers take
// whole, so the size says where it ends), the tree, the vars and the spawners.
bool WorldSegment::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, segment_channel, Version, &h)) return false;
  if (!_names.read(s)) {
    Log::error(segment_channel, "\"%s\": damaged name table\n", _name.c_str());
    return false;
  }
  // With fewer than four bytes left the value is taken as 0 and the load goes on; the tree size
  // and both counts below are read the same way.
  _uid = segment_bytes_left(s) >= 4 ? s.read_uint32() : 0;
  const uint32_t tree_size = segment_bytes_left(s) >= 4 ? s.read_uint32() : 0;
  // Comes before the buffer is sized, so a damaged size cannot cause an oversized allocation.
  if (tree_size > segment_bytes_left(s)) {
    Log::error(segment_channel, "\"%s\": data tree of %u bytes past the record\n", _name.c_str(), tree_size);
    return false;
  }
  Array<uint8_t> tree_bytes(&mem::tmp_mem());
  if (!tree_bytes.resize(tree_size) || s.read(tree_size, tree_bytes.begin()) != tree_size) return false;
  DataTree tree;
  DataParser parser;
  if (!parser.parse_memory(tree_bytes.begin(), tree_size, tree, DataParser::FormatDetect, _name.c_str())) {
    Log::error(segment_channel, "\"%s\": data tree not read: %s", _name.c_str(), parser.last_error());
    return false;
  }

  // Read whole before anything is handed on, so a refused record changes neither vars, spawners nor
  // the prototypes.
  Array<SpawnerVar> vars(&mem::tmp_mem());
  Array<Spawner> spawners(&mem::tmp_mem());
  const uint32_t var_count = segment_bytes_left(s) >= 4 ? s.read_uint32() : 0;
  // Multiplied in 64 bits so a large count cannot wrap past the check: with 8-byte records,
  // 536870912 of them would come to 0 in 32 bits.
  if (uint64_t(var_count) * sizeof(SpawnerVar) > segment_bytes_left(s)) {
    Log::error(segment_channel, "\"%s\": %u vars past the record\n", _name.c_str(), var_count);
    return false;
  }
  if (!vars.resize(var_count)) return false;
  // Copied raw from the record, as the spawners are below, so the memory layout of both structs is
  // the file format: changing a field changes what existing records mean.
  if (var_count) s.read(var_count * uint32_t(sizeof(SpawnerVar)), vars.begin());
  const uint32_t spawner_count = segment_bytes_left(s) >= 4 ? s.read_uint32() : 0;
  if (uint64_t(spawner_count) * sizeof(Spawner) > segment_bytes_left(s)) {
    Log::error(segment_channel, "\"%s\": %u spawners past the record\n", _name.c_str(), spawner_count);
    return false;
  }
  if (!spawners.resize(spawner_count)) return false;
  if (spawner_count) s.read(spawner_count * uint32_t(sizeof(Spawner)), spawners.begin());
  for (uint32_t i = 0; i < spawner_count; ++i) {
    const Spawner& sp = spawners[i];
    // The run must end within the variables: of 8, first 5 with count 3 ends at 8 and passes,
    // first 6 with count 3 ends at 9 and is refused. An empty run starting at 8 also passes.
    if (uint32_t(sp.first_var) + sp.var_count > var_count) {
      Log::error(segment_channel, "\"%s\": spawner %u has vars %u..%u of %u, record refused\n", _name.c_str(), i,
                 unsigned(sp.first_var), unsigned(sp.first_var) + sp.var_count, var_count);
      return false;
    }
  }

  Array<DataNode*> prototypes(&mem::tmp_mem());
  if (tree.root_node()) tree.root_node()->find_children("entity_prototype", &prototypes);
  // Nothing below refuses the record any more. The tree is local to this call, so add_prototype
  // has to take what it needs from the node before load returns.
  for (DataNode* n : prototypes) Entity::add_prototype(n);
  _vars.resize(var_count);
  // The count test keeps memcpy from being called with the pointers of empty arrays, which may be
  // null.
  if (var_count) std::memcpy(_vars.begin(), vars.begin(), var_count * sizeof(SpawnerVar));
  _spawners.resize(spawner_count);
  if (spawner_count) std::memcpy(_spawners.begin(), spawners.begin(), spawner_count * sizeof(Spawner));
  return true;
}

void WorldSegment::dump(int)
{
  Log::printf("  \"%s\"\n", _name.c_str());
  Log::printf("    uid : %u\n", _uid);
  Log::printf("    spawners (%u) : \n", _spawners.count());
  for (uint32_t i = 0; i < _spawners.count(); ++i) {
    const Spawner& sp = _spawners[i];
    // Rotations are stored in radians and printed in degrees: 1.5708 shows as 90.000.
    constexpr float to_deg = 57.29579f;
    Log::printf("      [%u] \"%s\"\n", i, text(sp.name));
    Log::printf("        type  :  \"%s\"\n", text(sp.type));
    Log::printf("        xform :  pos= {%.3f, %.3f, %.3f}  rot= {%.3f, %.3f, %.3f}\n", double(sp.pos[0]),
                double(sp.pos[1]), double(sp.pos[2]), double(sp.rot[0] * to_deg), double(sp.rot[1] * to_deg),
                double(sp.rot[2] * to_deg));
    Log::printf("        vars (%u) :\n", unsigned(sp.var_count));
    // load has already checked the run; the second bound keeps the loop inside the array as it is
    // now.
    for (uint32_t v = sp.first_var; v < uint32_t(sp.first_var) + sp.var_count && v < _vars.count(); ++v) {
      const SpawnerVar& var = _vars[v];
      // The flag in the key selects how the value is read: set, it holds the bits of a float;
      // clear, an index into the name table. The flag must be masked off before the key serves as
      // an index itself.
      if (var.key & SpawnerVar::NumberBit) {
        float f;
        // Copies the bits without converting them: 0x3F800000 prints as 1.000000, where a cast
        // would give 1065353216.
        std::memcpy(&f, &var.value, 4);
        Log::printf("          %s = %f\n", text(var.key & ~SpawnerVar::NumberBit), double(f));
      } else {
        Log::printf("          %s = %s\n", text(var.key), text(var.value));
      }
    }
  }
}

void WorldSegment::register_class()
{
  ResourcePool<WorldSegment>*& pool = segment_pool();
  if (!pool) pool = new ResourcePool<WorldSegment>(class_name().c_str(), 64);
  ResourceCache& rc = ResourceCache::instance();
  // The pool is created once, but registration is checked against the cache on each call, so
  // calling this again is harmless.
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
}

void WorldSegment::unregister_class()
{
  ResourcePool<WorldSegment>*& pool = segment_pool();
  // Without a registered pool there is nothing to undo, so a second call does nothing.
  if (!pool) return;
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  // Lets register_class build a fresh pool later and makes class_registered answer false.
  pool = nullptr;
}

bool WorldSegment::class_registered() { return segment_pool() != nullptr; }

} // namespace game
