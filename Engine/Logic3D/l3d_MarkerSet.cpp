/*
 * Loads the markers of a set from a resource record, finds them by wildcard and manages the
 * class's pool in the resource cache. Names, groups and string variables are pointers into the
 * set's name table, so they are valid only until that table is read again. A repeated load fills
 * the existing Marker objects anew. Sets are also reachable by handle, through the global table
 * they join when constructed.
 */
#include "Engine/Logic3D/l3d_MarkerSet.h"

#include <cstring>

#include "Core/core_HString.h"
#include "Core/core_HandleTable.h"
#include "Core/core_Path.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "resources/rc_ResourceCache.h"

namespace l3d {

namespace {

constexpr const char* marker_channel = "l3d::MarkerSet";
constexpr uint32_t MarkerSetHandleType = 1;
// name, uid, group, pos, rot, extent, variable count.
constexpr uint32_t MarkerRecordSize = 4 * 3 + 4 * 10 + 4;

// A position past the end counts as nothing left, where a bare subtraction would wrap to a huge
// number.
uint64_t marker_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

ResourcePool<MarkerSet>*& marker_pool()
{
  static ResourcePool<MarkerSet>* pool = nullptr;
  return pool;
}

Vector3 read_marker_vector(io::InStream& s)
{
  Vector3 v;
  v.x = s.read_float();
  v.y = s.read_float();
  v.z = s.read_float();
  return v;
}

} // namespace

MarkerSet::MarkerSet(const char* name) : Resource(name), _names(&mem::str_mem()), _markers(&mem::tmp_mem())
{
  _handle = HandleTable::global().add(this, MarkerSetHandleType);
}

MarkerSet::~MarkerSet()
{
  clear_markers();
  if (_handle) HandleTable::global().remove(_handle);
}

const FixedName& MarkerSet::class_name()
{
  static const FixedName name("MarkerSet2");
  return name;
}

void MarkerSet::clear_markers()
{
  // The array owns the markers through plain pointers, so emptying it alone would leak them.
  for (Marker* m : _markers) mem::tmp_mem().destroy(m);
  _markers.clear();
}

bool MarkerSet::load(io::InStream& s)
{
  ResourceHeader h;
  // Nothing is cleared on this path, so a refused header leaves the earlier markers in the set.
  if (!read_resource_header(s, *this, marker_channel, Version, &h)) return false;
  // From here on the markers' texts would point into a replaced table: a refusal leaves no markers.
  const auto refuse = [this](const char* what, uint32_t n) {
    Log::error(marker_channel, "\"%s\": %s (%u), record refused\n", _name.c_str(), what, n);
    clear_markers();
    return false;
  };
  if (!_names.read(s)) return refuse("damaged name table", 0);
  const uint32_t count = marker_bytes_left(s) >= 4 ? s.read_uint32() : 0xFFFFFFFFu;
  // The fixed part is 56 bytes, so ten markers need at least 560. Variables come on top and are
  // checked marker by marker below.
  if (uint64_t(count) * MarkerRecordSize > marker_bytes_left(s)) return refuse("markers past the record", count);
  // Only markers past the new count are destroyed. Pointers to the others, such as those given out
  // by find(), stay valid but show the new contents.
  while (_markers.count() > count) {
    mem::tmp_mem().destroy(*_markers.last());
    _markers.resize(_markers.count() - 1);
  }
  while (_markers.count() < count) {
    Marker* m = mem::tmp_mem().make<Marker>();
    if (!m) return refuse("no memory for the markers", count);
    _markers.add(1, &m);
  }
  for (uint32_t i = 0; i < count; ++i) {
    Marker& m = *_markers[i];
    const uint32_t name = s.read_uint32();
    m.uid = s.read_uint32();
    const uint32_t group = s.read_uint32();
    m.pos = read_marker_vector(s);
    m.rot.x = s.read_float();
    m.rot.y = s.read_float();
    m.rot.z = s.read_float();
    m.rot.w = s.read_float();
    m.extent = read_marker_vector(s);
    const uint32_t vars = s.read_uint32();
    // Checked before the array is resized, so that a damaged count cannot ask for a huge
    // allocation.
    if (uint64_t(vars) * sizeof(VarRecord) > marker_bytes_left(s)) return refuse("variables past the record", vars);
    m.name = _names.get(name);
    m.group = _names.get(group);
    if (!m._var.resize(vars)) return refuse("no memory for the variables", vars);
    for (uint32_t v = 0; v < vars; ++v) {
      VarRecord r;
      s.read(uint32_t(sizeof r), &r);
      Var& out = m._var[v];
      // The slot may hold a variable from an earlier load, so it is reset before it is filled.
      out = Var{};
      out.name = _names.get(r.name);
      out.type = r.type;
      // A string's value is a name index and becomes a pointer. Other types keep their raw bits,
      // stored through b and read back through i, f or b.
      if (r.type == VarString) out.value.s = _names.get(r.value);
      else out.value.b = r.value;
    }
  }
  return true;
}

uint32_t MarkerSet::find(const char* pattern, Array<Marker*>* out) const
{
  uint32_t n = 0;
  for (Marker* m : _markers) {
    // Unnamed markers are skipped, and a null pattern matches nothing.
    if (!m->name || !pattern || !StringUtil::wildcard_match(pattern, m->name)) continue;
    ++n;
    // The array is not emptied first, so one array can gather the matches of several sets.
    if (out) out->add(1, &m);
  }
  return n;
}

void MarkerSet::dump(int)
{
  Log::printf("%s  \n%u marker(s) :\n", _name.c_str(), _markers.count());
  for (const Marker* m : _markers) m->dump(2);
}

uint32_t MarkerSet::find_handle(const char* name)
{
  // The lookup is made under this class's name, which is what the cast below relies on. A null
  // name is looked up as an empty one.
  Resource* r = ResourceCache::instance().get(class_name(), HString(name ? name : ""));
  return r ? static_cast<MarkerSet*>(r)->handle_id() : 0;
}

void MarkerSet::register_class()
{
  ResourcePool<MarkerSet>*& pool = marker_pool();
  if (!pool) pool = new ResourcePool<MarkerSet>(class_name().c_str(), 64);
  ResourceCache& rc = ResourceCache::instance();
  // Asking the cache first makes a second call harmless: the pool is registered only if it is not
  // the one already there.
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
}

void MarkerSet::unregister_class()
{
  ResourcePool<MarkerSet>*& pool = marker_pool();
  if (!pool) return;
  // Taken out of the cache before deletion, so that the cache is not left with a dangling pool.
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  pool = nullptr;
}

} // namespace l3d
