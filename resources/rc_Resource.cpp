/*
 * Holds the resources of one class and converts the 20-byte header that begins each record. A pool
 * keeps its entries in an open-addressed table keyed by name hash, where key 0 marks a free slot.
 * Records come in through construct or reconstruct, enter hands a new resource over to the table,
 * and destroy_entry unloads and deletes it again. find marks what it returns as referenced, and
 * list_unused reports the entries without that mark. No lock is taken here, so callers on several
 * threads have to serialise their calls.
 */
#include "resources/rc_Resource.h"

#include <cstdio>
#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

// Reads each field at its fixed little-endian offset instead of overlaying the struct, so host
// layout does not matter. The caller must supply Size readable bytes.
void ResourceHeader::parse(const uint8_t* in)
{
  record_size = io::bytes::get_u32_le(in);
  class_id = io::bytes::get_u32_le(in + 4);
  reserved = io::bytes::get_u32_le(in + 8);
  version = in[12];
  compression = in[13];
  flags = in[14];
  reserved2 = in[15];
  unpacked_size = io::bytes::get_u32_le(in + 16);
}

void ResourceHeader::read(io::InStream& s)
{
  // Zeroed first, so bytes that a short read leaves unwritten parse as 0 instead of stack
  // leftovers.
  uint8_t raw[Size] = {};
  s.read(Size, raw);
  parse(raw);
}

// The inverse of parse, with the same offsets; out must have room for Size bytes.
void ResourceHeader::write(uint8_t* out) const
{
  io::bytes::put_u32_le(out, record_size);
  io::bytes::put_u32_le(out + 4, class_id);
  io::bytes::put_u32_le(out + 8, reserved);
  out[12] = version;
  out[13] = compression;
  out[14] = flags;
  out[15] = reserved2;
  io::bytes::put_u32_le(out + 16, unpacked_size);
}

bool read_resource_header(io::InStream& s, const Resource& r, const char* class_name, uint8_t version,
                          ResourceHeader* out)
{
  // The header is consumed and *out is filled even on a mismatch, so after false the stream stands
  // past the header.
  out->read(s);
  if (out->version == version) return true;
  Log::error(class_name, "version mismatch in \"%s\": need %u, got %u; package must be rebuilt\n", r.name().c_str(),
             unsigned(version), unsigned(out->version));
  return false;
}

ResourcePoolBase::ResourcePoolBase(const char* class_name, uint32_t capacity, Builder builder)
    : _class(class_name), _builder(builder)
{
  // Rounded up to a power of two because the slot searches mask keys with _capacity - 1: 100
  // becomes 128, and 0 becomes 1.
  uint32_t c = 1;
  while (c < capacity) c <<= 1;
  _table = static_cast<Entry*>(mem::tmp_mem().alloc(sizeof(Entry) * c));
  // Without memory _capacity stays 0, which lookup and slot_for answer with null.
  if (_table) {
    std::memset(static_cast<void*>(_table), 0, sizeof(Entry) * c);
    _capacity = c;
  }
}

ResourcePoolBase::~ResourcePoolBase()
{
  // Frees the table alone. Resources still in it are not destroyed here, so destroy_all has to run
  // first.
  if (_table) mem::tmp_mem().free(_table);
}

ResourcePoolBase::Entry* ResourcePoolBase::lookup(uint32_t key)
{
  if (!key || !_capacity) return nullptr;
  // Removal only clears a key, so a look-up cannot stop at a free slot: it walks the whole ring.
  uint32_t home = key & (_capacity - 1);
  for (uint32_t i = home; i < _capacity; ++i)
    if (_table[i].key == key) return &_table[i];
  for (uint32_t i = 0; i < home; ++i)
    if (_table[i].key == key) return &_table[i];
  return nullptr;
}

// Finds a slot to write the key into, either one that holds it or a free one. Slots from home to
// the end are tried at any load, but wrapping to the front is allowed only up to three quarters
// full; beyond that the table doubles and the search restarts.
ResourcePoolBase::Entry* ResourcePoolBase::slot_for(uint32_t key)
{
  TASSERT_MSG(key != 0, "key != 0");
  if (!key) return nullptr;
  for (;;) {
    if (!_capacity) return nullptr;
    uint32_t home = key & (_capacity - 1);
    for (uint32_t i = home; i < _capacity; ++i)
      if (_table[i].key == 0 || _table[i].key == key) return &_table[i];
    uint32_t used = count();
    // With 64 slots, 48 used may still wrap (192 <= 192), while 49 used makes the table grow (196
    // > 192).
    if (uint64_t(used) * 4 <= uint64_t(_capacity) * 3) {
      for (uint32_t i = 0; i < home; ++i)
        if (_table[i].key == 0 || _table[i].key == key) return &_table[i];
    }
    if (!grow()) return nullptr;
  }
}

bool ResourcePoolBase::grow()
{
  uint32_t old_capacity = _capacity;
  Entry* old = _table;
  uint32_t c = old_capacity * 2;
  Entry* t = static_cast<Entry*>(mem::tmp_mem().alloc(sizeof(Entry) * c));
  if (!t) return false;
  std::memset(static_cast<void*>(t), 0, sizeof(Entry) * c);
  // Both members change before the re-insertion because slot_for works on them. The old entries
  // fill at most half of the new table, so slot_for does not call grow again. Entry pointers taken
  // earlier are invalid from here on.
  _table = t;
  _capacity = c;
  for (uint32_t i = 0; i < old_capacity; ++i) {
    if (!old[i].key) continue;
    Entry* e = slot_for(old[i].key);
    if (e) *e = old[i];
  }
  mem::tmp_mem().free(old);
  return true;
}

uint32_t ResourcePoolBase::count() const
{
  uint32_t n = 0;
  for (uint32_t i = 0; i < _capacity; ++i) n += _table[i].key != 0;
  return n;
}

void ResourcePoolBase::destroy_entry(Entry& e)
{
  if (e.resource) {
    // unload is virtual and needs the complete object, so it runs before the delete.
    e.resource->unload();
    delete e.resource;
  }
  e = Entry{};
}

// Takes ownership of r: it goes into the table, or is unloaded and deleted when no slot can be
// had.
void ResourcePoolBase::enter(Resource* r, const char* package)
{
  Entry* e = slot_for(r->id());
  if (!e) {
    r->unload();
    delete r;
    return;
  }
  if (e->key == r->id()) {
    Log::error(_class.c_str(),
               "duplicate resource detected:\nexisting : \"%s\" (package \"%s\")\nnew      : \"%s\" (package \"%s\")\n",
               e->resource ? e->resource->name().c_str() : "", e->package, r->name().c_str(), package ? package : "");
    // The table no longer refers to the old resource: destroy it rather than leak it.
    destroy_entry(*e);
  }
  e->key = r->id();
  e->resource = r;
  std::snprintf(e->package, sizeof e->package, "%s", package ? package : "");
  e->flags = 0;
}

bool ResourcePoolBase::construct(const char* name, const char* package, io::InStream& s)
{
  Resource* r = create(name);
  if (!r) return false;
  // A name that hashes to 0 cannot be stored, since key 0 means a free slot, so it fails like a
  // bad load.
  if (!r->load(s) || r->id() == 0) {
    r->unload();
    delete r;
    return false;
  }
  enter(r, package);
  return true;
}

bool ResourcePoolBase::reconstruct(const char* name, const char* package, io::InStream& s)
{
  // Loads into the existing object, so pointers held elsewhere stay valid across a reload. A
  // failed load leaves the entry in place.
  if (Entry* e = lookup(calc_hash(name ? name : ""))) return e->resource->load(s);
  Log::warning(_class.c_str(), "\"%s\" not constructed, adding new\n", name ? name : "");
  return construct(name, package, s);
}

void ResourcePoolBase::destroy_resource(uint32_t id)
{
  Entry* e = lookup(id);
  if (!e) {
    Log::warning("ResourcePool", "resource [%08X] not found, ignoring destroy_resource\n", id);
    return;
  }
  destroy_entry(*e);
}

void ResourcePoolBase::destroy_named(const HString& name)
{
  Entry* e = lookup(name.hash());
  if (!e) {
    Log::warning("ResourcePool", "resource named \"%s\" not found, ignoring destroy_resource\n", name.c_str());
    return;
  }
  destroy_entry(*e);
}

void ResourcePoolBase::destroy_all()
{
  for (uint32_t i = 0; i < _capacity; ++i)
    if (_table[i].key) destroy_entry(_table[i]);
}

void ResourcePoolBase::broadcast_a()
{
  for (uint32_t i = 0; i < _capacity; ++i)
    if (_table[i].key) _table[i].resource->broadcast_a();
}

void ResourcePoolBase::broadcast_b()
{
  for (uint32_t i = 0; i < _capacity; ++i)
    if (_table[i].key) _table[i].resource->broadcast_b();
}

bool ResourcePoolBase::stream_in(uint32_t id)
{
  if (Entry* e = lookup(id)) return e->resource->stream_in();
  Log::warning(_class.c_str(), "\"%s\" with id %08X not found, ignoring stream-in", _class.c_str(), id);
  return false;
}

void ResourcePoolBase::stream_out(uint32_t id)
{
  if (Entry* e = lookup(id)) {
    e->resource->stream_out();
    return;
  }
  Log::warning(_class.c_str(), "\"%s\" with id %08X not found, ignoring stream-out", _class.c_str(), id);
}

Resource* ResourcePoolBase::find(uint32_t id)
{
  Entry* e = lookup(id);
  if (!e) return nullptr;
  // The mark stays until the entry is destroyed, so even a mere existence check through find
  // counts as use.
  e->flags |= Referenced;
  return e->resource;
}

Resource* ResourcePoolBase::get(const HString& name)
{
  if (Resource* r = find(name.hash())) return r;
  if (!_builder) return nullptr;
  Resource* r = _builder(name.c_str());
  if (!r) return nullptr;
  // A built resource comes from no package file, so unloading packages does not target it by this
  // package name.
  enter(r, "<builder>");
  return lookup(r->id()) ? r : nullptr;
}

uint32_t ResourcePoolBase::list_all(Array<Resource*>* out)
{
  out->clear();
  // Reads the table directly instead of calling find, so listing leaves the referenced marks
  // alone.
  for (uint32_t i = 0; i < _capacity; ++i)
    if (_table[i].key) out->add(1, &_table[i].resource);
  return out->count();
}

uint32_t ResourcePoolBase::list_unused(Array<Resource*>* out)
{
  out->clear();
  for (uint32_t i = 0; i < _capacity; ++i)
    if (_table[i].key && !(_table[i].flags & Referenced)) out->add(1, &_table[i].resource);
  return out->count();
}

void ResourcePoolBase::dump_all(int detail)
{
  for (uint32_t i = 0; i < _capacity; ++i)
    if (_table[i].key) _table[i].resource->dump(detail);
}

uint64_t ResourcePoolBase::memory_usage(uint32_t kind) const
{
  // Summed in 64 bits because the 32-bit sizes of many resources can overflow together. A kind
  // other than 0, 1 or 2 gives 0.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < _capacity; ++i) {
    const Resource* r = _table[i].resource;
    if (!_table[i].key || !r) continue;
    if (kind == 0 || kind == 2) sum += r->mem_primary();
    if (kind == 1 || kind == 2) sum += r->mem_secondary();
  }
  return sum;
}
