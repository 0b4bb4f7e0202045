/*
 * Finds package files, reads them and hands their records to the pools registered for each class.
 * A load checks the header, loads referenced packages first, reads the name and entry lists, then
 * passes each record, unpacked in one shared buffer, to its pool. Reloading updates existing
 * resources in place, and unloading destroys what the entry list names. Classes must be registered
 * before a load, or their records are skipped, and unload_package does nothing before initialize.
 * Where _lock and a package's own lock are held together, _lock is taken first.
 */
#include "resources/rc_ResourceCache.h"

#include <cstdio>
#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/core_Path.h"
#include "Core/core_StringUtil.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Compress.h"
#include "Core/io_FileSystem.h"
#include "Core/io_MemStream.h"
#include "Core/mt_ScopedLock.h"

namespace {

const char* const ResourceCacheChannel = "ResourceCache";
const uint8_t Signature[4] = {'T', 'P', '2', '5'};
constexpr uint32_t MaxReferenceTable = 1024;

io::FileSystem* disk() { return io::get_file_system(io::FileSystem::kSlotDisk); }


// A separator resets the search, so only a dot in the last path component counts: "a.b/c" gives ""
// and "a.b/c.tc" gives ".tc".
const char* extension_of(const char* path)
{
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') dot = nullptr;
    else if (*p == '.') dot = p;
  }
  return dot ? dot : "";
}

// The slot of the key in a table of the cache, probing on from its home slot; a free one too when inserting.
template <class Slot>
Slot* probe(Slot (&table)[ResourceCache::TableSize], uint32_t key, bool for_insert)
{
  // The mask replaces a modulo, so TableSize has to be a power of two.
  constexpr uint32_t Mask = ResourceCache::TableSize - 1;
  if (!key) return nullptr;
  // Slots are cleared in place on removal, so a plain lookup walks past free ones and gives up
  // only after the whole table. An insert gets null when no slot is free and none holds the key.
  for (uint32_t n = 0; n < ResourceCache::TableSize; ++n) {
    Slot& s = table[((key & Mask) + n) & Mask];
    if (s.key == key || (for_insert && s.key == 0)) return &s;
  }
  return nullptr;
}

// The name without its extension; the folder part is kept (the unload key).
void strip_extension(const char* name, char (&out)[60])
{
  std::snprintf(out, sizeof out, "%s", name);
  const char* ext = extension_of(out);
  // Without an extension, ext points at a separate empty string rather than into out, so the
  // subtraction is valid only after this test.
  if (*ext) out[ext - out] = 0;
}

} // namespace

// Reduces a path to the name a package is registered under: "data/levels/town.tc" becomes "town".
// The base name is cut to 59 characters before its extension is looked for.
void package_name_of(const char* path, char (&out)[60])
{
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::snprintf(out, sizeof out, "%s", base);
  const char* ext = extension_of(out);
  if (*ext) out[ext - out] = 0;
}

ResourceCache::Package::~Package() { clear_entries(); }

void ResourceCache::Package::clear_entries() { entries.clear(); }

ResourceCache& ResourceCache::instance()
{
  // Only the pointer is static, so no destructor runs at program exit; uninitialize does the
  // orderly teardown.
  static ResourceCache* cache = new ResourceCache;
  return *cache;
}

// The cache starts disabled and is switched on by initialize.
ResourceCache::ResourceCache() { set_enabled(false); }

ResourceCache::~ResourceCache()
{
  for (PackageSlot& s : _packages) delete s.package;
  if (_decomp_buffer) mem::tmp_mem().free(_decomp_buffer);
}

bool ResourceCache::initialize()
{
  // The set-up runs once until uninitialize resets the flag; further calls only enable the cache
  // again.
  if (!_initialized) {
    add_unique_path(&_search_dirs, ".");
    // An empty directory makes find_package_file search with a bare "name.*" pattern, without a
    // folder.
    add_unique_path(&_search_dirs, "");
    _initialized = true;
    Log::note(ResourceCacheChannel, "initialized\n");
  }
  set_enabled(true);
  return true;
}

void ResourceCache::add_search_dir(const char* dir)
{
  if (dir) add_unique_path(&_search_dirs, dir);
}

bool ResourceCache::uninitialize()
{
  set_enabled(false);
  if (_initialized) {
    // Packages go before classes, because unload_package looks up the pools to destroy its
    // resources. It also ignores calls once _initialized is false, so that flag is cleared later.
    for (PackageSlot& s : _packages)
      if (s.key && s.package) unload_package(s.package->name);
    {
      ScopedLock<CriticalSection> hold(_lock);
      // Deletes package objects that the unloading by name did not reach and leaves each slot
      // empty.
      for (PackageSlot& s : _packages) {
        delete s.package;
        s = {};
      }
    }
    for (ClassSlot& c : _classes) {
      if (!c.key) continue;
      // Takes out resources that no package entry names, such as those made by a pool's builder.
      // The pool itself is not deleted.
      c.pool->destroy_all();
      Log::note(ResourceCacheChannel, "\"%s\" class un-registered\n", c.pool->class_info().c_str());
      c = {};
    }
    _search_dirs.clear();
    _initialized = false;
    Log::note(ResourceCacheChannel, "un-initialized\n");
  }
  if (_decomp_buffer) mem::tmp_mem().free(_decomp_buffer);
  // _decomp_size keeps its value, so a later ensure_decomp allocates at least the size reached
  // before.
  _decomp_buffer = nullptr;
  return true;
}

ResourceCache::ClassSlot* ResourceCache::class_slot(uint32_t id, bool for_insert)
{
  return probe(_classes, id, for_insert);
}

ResourceCache::PackageSlot* ResourceCache::package_slot(uint32_t hash, bool for_insert)
{
  return probe(_packages, hash, for_insert);
}

ResourcePoolBase* ResourceCache::find_class(uint32_t id)
{
  ClassSlot* s = class_slot(id, false);
  return s ? s->pool : nullptr;
}

// Stores only the pointer: the pool stays the caller's and must outlive its registration. With the
// table full the class is not registered, and its records are skipped on load.
void ResourceCache::register_class(ResourcePoolBase* pool)
{
  TASSERT_MSG(pool, "pool");
  if (!pool) return;
  const FixedName& info = pool->class_info();
  ClassSlot* s = class_slot(info.hash(), true);
  TASSERT_MSG(s, "class table full");
  if (!s) return;
  *s = {info.hash(), pool};
  Log::note(ResourceCacheChannel, "\"%s\" class registered (%08X)\n", info.c_str(), info.hash());
}

void ResourceCache::unregister_class(ResourcePoolBase* pool)
{
  if (!pool) return;
  ClassSlot* s = class_slot(pool->class_info().hash(), false);
  if (!s) {
    Log::warning(ResourceCacheChannel, "\"%s\" class is not registered, ignoring unregister\n", pool->class_info().c_str());
    return;
  }
  // Resources are destroyed while the class is still registered; after that the cache no longer
  // reaches the pool.
  pool->destroy_all();
  *s = {};
  Log::note(ResourceCacheChannel, "\"%s\" class un-registered\n", pool->class_info().c_str());
}

Resource* ResourceCache::get(const FixedName& cls, const HString& name)
{
  ResourcePoolBase* pool = find_class(cls.hash());
  if (!pool) Log::error(ResourceCacheChannel, "unknown resource-class \"%s\" (resource \"%s\")\n", cls.c_str(), name.c_str());
  // May create the resource, since the pool falls back on its builder when it has one.
  Resource* r = pool ? pool->get(name) : nullptr;
  if (!r) Log::warning(ResourceCacheChannel, "\"%s\" resource \"%s\" not found\n", cls.c_str(), name.c_str());
  return r;
}

Resource* ResourceCache::get_by_id(const FixedName& cls, uint32_t id)
{
  ResourcePoolBase* pool = find_class(cls.hash());
  if (!pool) Log::error(ResourceCacheChannel, "unknown resource-class \"%s\" (resource %08X)", cls.c_str(), id);
  // An id carries no name to build from, so this looks only among existing resources.
  Resource* r = pool ? pool->find(id) : nullptr;
  if (!r) Log::warning(ResourceCacheChannel, "\"%s\" resource [%08X] not found\n", cls.c_str(), id);
  return r;
}

uint32_t ResourceCache::enum_class(const FixedName& cls, Array<Resource*>* out)
{
  ResourcePoolBase* pool = find_class(cls.hash());
  if (!pool) {
    Log::error(ResourceCacheChannel, "unknown resource-class \"%s\"\n", cls.c_str());
    // The caller's list is left as it was, not cleared, when the class is unknown.
    return 0;
  }
  return pool->list_all(out);
}

// Searches by base name only, so a folder in the given name is ignored. Each search directory is
// tried in turn, and a match in a later one replaces an earlier match. With no match, *out keeps
// what it held, so callers that test its length pass an empty string.
void ResourceCache::find_package_file(const char* name, FixedWString<4096>* out)
{
  char base[60];
  package_name_of(name, base);
  for (const PathName& dir : _search_dirs) {
    char pattern[257];
    if (dir.length()) std::snprintf(pattern, sizeof pattern, "%s%c%s.*", dir.c_str(), io::path_separator(), base);
    else std::snprintf(pattern, sizeof pattern, "%s.*", base);
    io::WidePathList found(&mem::tmp_mem());
    if (!disk()->list_files_w(pattern, &found) || !found.count()) continue;
    uint32_t pick = 0;
    // A single match is taken whatever its extension; the list of skipped ones matters only when
    // several files share the name.
    if (found.count() > 1) {
      static const char* const skipped[] = {".xml", ".tc", ".tcfg", ".meshlib", ".prefablib"};
      // The count serves as "nothing picked yet": the loop stops at the first usable file, and a
      // directory with only skipped extensions is passed over.
      pick = found.count();
      for (uint32_t i = 0; i < found.count() && pick == found.count(); ++i) {
        char narrow[1025];
        utf16_to_utf8(found[i].c_str(), sizeof narrow, narrow);
        bool usable = true;
        for (const char* ext : skipped) usable &= !StringUtil::equal_nocase(extension_of(narrow), ext);
        if (usable) pick = i;
      }
      if (pick == found.count()) continue;
      char chosen[1025];
      utf16_to_utf8(found[pick].c_str(), sizeof chosen, chosen);
      Log::warning(ResourceCacheChannel, "multiple packages named \"%s\" found, using \"%s\"\n", base, chosen);
    }
    char path[1025];
    utf16_to_utf8(found[pick].c_str(), sizeof path, path);
    StringUtil::normalize_path(path, '/');
    // A relative match is joined to the current directory, so the stored path still finds the file
    // if that directory changes later.
    if (!StringUtil::is_absolute_path(path)) {
      io::PathString cwd(&mem::tmp_mem());
      char full[4096];
      disk()->get_current_dir(&cwd);
      std::snprintf(full, sizeof full, "%s/%s", cwd.count() ? cwd.begin() : "", path);
      out->assign_utf8(full);
    } else {
      out->assign_utf8(path);
    }
  }
}

// Compares exactly and with case against the stored name, so folder and extension must already be
// gone. The package's lock is held only for the comparison; the returned pointer carries no lock.
ResourceCache::Package* ResourceCache::find_package_named(const char* name)
{
  for (PackageSlot& s : _packages) {
    if (!s.key || !s.package) continue;
    ScopedLock<CriticalSection> hold(s.package->lock);
    if (std::strcmp(s.package->name, name) == 0) return s.package;
  }
  return nullptr;
}

bool ResourceCache::is_package_loaded(const char* name)
{
  FixedWString<4096> path;
  find_package_file(name, &path);
  char narrow[1025];
  utf16_to_utf8(path.c_str(), sizeof narrow, narrow);
  char derived[60];
  package_name_of(narrow, derived);
  ScopedLock<CriticalSection> hold(_lock);
  // Tries the name of the file found on disk first, then the name as given, which also covers a
  // package loaded from a stream without a file.
  Package* p = path.length() ? find_package_named(derived) : nullptr;
  if (!p) p = find_package_named(name);
  return p && p->state == 2;
}

// Returns true at once for a package that is loaded or still loading, which also ends circular
// references. The file is located before _lock is taken, so disk searches do not hold up other
// threads.
bool ResourceCache::load_package(const char* name)
{
  FixedWString<4096> path;
  find_package_file(name, &path);
  char narrow[1025];
  utf16_to_utf8(path.c_str(), sizeof narrow, narrow);
  char derived[60];
  package_name_of(path.length() ? narrow : name, derived);
  {
    ScopedLock<CriticalSection> hold(_lock);
    if (Package* p = find_package_named(derived)) {
      // A package still loading is in progress further up this very call chain: leave its state alone.
      ScopedLock<CriticalSection> own(p->lock);
      if (p->state == 2 || p->state == 1) return true;
    }
  }
  // Tested after the lookup above, so a package already in memory counts as loaded even when its
  // file is gone.
  if (!path.length()) {
    Log::error(ResourceCacheChannel, "can't find package \"%s\"\n", name);
    return false;
  }
  io::InStream* s = disk()->open_read_w(path.c_str());
  if (!s) return false;
  // Set before the first read, because the counts and sizes in the file are read through the
  // stream.
  s->set_byte_order(io::LittleEndian);
  bool ok = load_package_stream(*s, narrow);
  disk()->close(s);
  return ok;
}

bool ResourceCache::load_package_once(io::InStream& s, const char* name)
{
  {
    ScopedLock<CriticalSection> hold(_lock);
    // Presence alone is enough here, whatever the package's state. The name is compared as given,
    // without removing a folder or extension.
    if (find_package_named(name)) return true;
  }
  return load_package_stream(s, name);
}

bool ResourceCache::read_header(io::InStream& s, const char* name, Header* h)
{
  uint8_t raw[12] = {};
  s.read(12, raw);
  if (std::memcmp(raw, Signature, 4) != 0) {
    char got[5] = {char(raw[0]), char(raw[1]), char(raw[2]), char(raw[3]), 0};
    // Unprintable bytes become '?' to keep the log readable. Zero bytes are left alone, as they
    // end the string.
    for (char& c : got)
      if (c && (c < 32 || c > 126)) c = '?';
    Log::error(ResourceCacheChannel, "invalid or corrupted package \"%s\" (signature is %s instead of %s)\n", name, got, "TP25");
    return false;
  }
  std::memcpy(h->signature, raw, 4);
  h->tool_version = io::bytes::get_u16_le(raw + 4);
  h->year = io::bytes::get_u16_le(raw + 6);
  h->month = raw[8];
  h->day = raw[9];
  h->hour = raw[10];
  h->minute = raw[11];
  return true;
}

// Accepts up to 1023 bytes, and no more than the stream still holds. The caller's buffer is one
// byte larger than MaxReferenceTable and zeroed, so the last name in it is terminated.
bool ResourceCache::read_reference_size(io::InStream& s, const char* name, uint32_t* size)
{
  *size = s.read_uint32();
  // The table was read into a fixed buffer before: a larger one would have run over it.
  if (*size < MaxReferenceTable && *size <= uint64_t(s.size()) - s.tell()) return true;
  Log::error(ResourceCacheChannel, "invalid or corrupted package \"%s\" (reference table of %u bytes)\n", name, *size);
  return false;
}

// The version's top 4 bits are the major number and the low 12 the minor: 0x2019 is shown as
// 2.025.
void ResourceCache::note_compiled(const char* verb, const char* package, const Header& h)
{
  Log::note(ResourceCacheChannel, "%s \"%s\" (compiled %02i-%02i-%02i at %02i:%02i with TRC %u.%03u)\n", verb, package, int(h.year),
            int(h.month), int(h.day), int(h.hour), int(h.minute), unsigned(h.tool_version >> 12),
            unsigned(h.tool_version & 0xFFF));
}

// Replaces the package's names and entries with those of the stream and leaves the stream at the
// first record. A failure can leave the lists empty or partly filled.
bool ResourceCache::read_contents(io::InStream& s, Package* p, const char* name, uint32_t* table_size)
{
  p->res_names.clear();
  p->clear_entries();
  if (!p->res_names.read(s)) {
    Log::error(ResourceCacheChannel, "invalid or corrupted package \"%s\" (resource names)\n", name);
    return false;
  }
  uint32_t n = s.read_uint32();
  // Each entry takes 16 bytes. The product is 64-bit because a count of 0x10000000 would wrap to 0
  // in 32 bits and pass.
  if (uint64_t(n) * 16 > uint64_t(s.size()) - s.tell()) {
    Log::error(ResourceCacheChannel, "invalid or corrupted package \"%s\" (%u entries)\n", name, n);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t class_id = s.read_uint32();
    s.read_uint32();
    uint32_t index = s.read_uint32();
    s.read_uint32();
    // Entries keep the file's order, which read_records relies on to pair each record with its
    // name.
    uint32_t at = p->entries.add();
    if (at == ArrayFailed) return false;
    Entry* e = &p->entries[at];
    e->class_id = class_id;
    const char* text = p->res_names.get(index);
    e->name.set(text ? text : "");
  }
  *table_size = s.read_uint32();
  return true;
}

// Grows the buffer by doubling until it holds need bytes. The members change only after the
// allocation succeeded.
bool ResourceCache::ensure_decomp(uint64_t need)
{
  if (_decomp_buffer && need <= _decomp_size) return true;
  // A 64-bit size lets the doubling pass 4 GiB without wrapping, so the limit below can catch it.
  // The starting size must not be 0, or doubling would get nowhere.
  uint64_t size = _decomp_size;
  while (size < need) size *= 2;
  // One record never needs more than 4 GiB: beyond that the file is not one this engine wrote.
  if (size > UINT32_MAX) return false;
  void* grown = mem::tmp_mem().realloc(_decomp_buffer, size_t(size));
  if (!grown) return false;
  _decomp_buffer = static_cast<uint8_t*>(grown);
  _decomp_size = uint32_t(size);
  return true;
}

// Walks the record table, pairing records with entries by position. False means the table was cut
// short; a record that is skipped or fails to construct is logged and does not change the result.
bool ResourceCache::read_records(io::InStream& s, Package* p, const char* name, uint32_t table_size, bool reload)
{
  bool whole = true;
  const uint64_t base = s.tell();
  const uint64_t file_size = s.size();
  uint64_t offset = 0;
  uint32_t index = 0;
  while (offset < table_size) {
    TASSERT_MSG(index < p->entries.count(), "index < count()");
    if (index >= p->entries.count()) break;
    // The index advances for skipped records as well, or every later record would get the wrong
    // name.
    const Entry& entry = p->entries[index++];
    uint64_t at = base + offset;
    if (at + ResourceHeader::Size > file_size) {
      Log::error(ResourceCacheChannel, "premature end-of-file in res-table of \"%s\"\n", name);
      whole = false;
      break;
    }
    s.seek(uint32_t(at));
    ResourceHeader h;
    h.read(s);
    // A record that claims more bytes than the file holds ends the table as a short file does.
    if (at + 4 + uint64_t(h.record_size) > file_size || h.record_size < 16) {
      Log::error(ResourceCacheChannel, "premature end-of-file in res-table of \"%s\"\n", name);
      whole = false;
      break;
    }
    // record_size leaves out its own 4 bytes, so a value of 116 means the next record starts 120
    // bytes on. Advancing before the pool lookup lets an unknown class be skipped.
    offset += uint64_t(h.record_size) + 4;
    ResourcePoolBase* pool = find_class(h.class_id);
    if (!pool) {
      Log::error(ResourceCacheChannel, "unknown resource-class [%08X] ignoring resource \"%s\"\n", h.class_id, entry.name.c_str());
      continue;
    }
    const char* class_name = pool->class_info().c_str();
    // Declared outside the branch below because record reads from it until the pool is done.
    uint8_t header_bytes[ResourceHeader::Size];
    bool built = false;
    bool have_stream = true;
    InMemStream record(nullptr, 0);
    // A streamable resource gets only its header here, and its payload stays in the file. The
    // force flag overrides that and loads it in full.
    if ((h.flags & ResourceHeader::Streamable) && !(h.flags & ResourceHeader::ForceStreamIn)) {
      h.write(header_bytes);
      record.set(header_bytes, ResourceHeader::Size);
    } else {
      uint64_t stored = uint64_t(h.record_size) - 16;
      // The buffer holds the header, the unpacked data and the packed data in a row. With
      // record_size 116 and unpacked_size 300, 100 bytes are stored and 20 + 300 + 100 = 420 are
      // needed.
      uint64_t need = uint64_t(h.unpacked_size) + h.record_size + 4;
      if (!ensure_decomp(need)) {
        Log::error(ResourceCacheChannel, "failed to alloc %s bytes for decompression buf\n", format_number(int64_t(need)).c_str());
        have_stream = false;
      } else {
        // Placed behind the room for the unpacked data, so decompressing does not overwrite its
        // own input: offset 320 in the example above.
        uint8_t* packed = _decomp_buffer + ResourceHeader::Size + h.unpacked_size;
        uint8_t* unpacked = _decomp_buffer + ResourceHeader::Size;
        bool ok = s.read(uint32_t(stored), packed) == stored;
        if (ok && h.compression == 0) {
          // An uncompressed record may store more than it unpacks to, but not less, or the copy
          // would take in bytes that were never read.
          ok = h.unpacked_size <= stored;
          if (ok) std::memmove(unpacked, packed, h.unpacked_size);
        } else if (ok) {
          ok = io::decompress(h.compression, packed, uint32_t(stored), unpacked, h.unpacked_size);
        }
        if (ok) {
          // The header is rewritten to describe plain data, so a resource's load sees the same
          // layout whether or not the file was compressed.
          ResourceHeader plain = h;
          plain.compression = 0;
          plain.record_size = h.unpacked_size + 16;
          plain.write(_decomp_buffer);
          // The stream reads from the shared buffer, which the next record overwrites, so a
          // resource has to copy what it keeps during load.
          record.set(_decomp_buffer, h.unpacked_size + ResourceHeader::Size);
        } else {
          have_stream = false;
        }
      }
    }
    if (have_stream) {
      built = reload ? pool->reconstruct(entry.name.c_str(), p->name, record)
                     : pool->construct(entry.name.c_str(), p->name, record);
    }
    if (!built) {
      if (reload) Log::warning(ResourceCacheChannel, "failed to re-construct \"%s\"\n", entry.name.c_str());
      else Log::warning(ResourceCacheChannel, "failed to construct %s \"%s\"\n", entry.name.c_str(), class_name);
    }
  }
  return whole;
}

// Remembers where the package came from and how old it is, which update compares later. Without a
// file or a readable time the present time is used, so only a later write counts as a change.
void ResourceCache::set_file_info(Package* p, const char* name)
{
  find_package_file(name, &p->path);
  if (p->path.length()) {
    char narrow[1025];
    utf16_to_utf8(p->path.c_str(), sizeof narrow, narrow);
    DateTime t = disk()->get_file_time(narrow, io::FileTime::LastWrite);
    p->file_time = t.value() ? t : DateTime::now();
  } else {
    p->file_time = DateTime::now();
  }
}

// Enters the package in the table first, loads its references next, and reads its own records
// last. A false result can still leave the resources that were read in place.
bool ResourceCache::load_package_stream(io::InStream& s, const char* name)
{
  Header h;
  if (!read_header(s, name, &h)) return false;
  char pkg_name[60];
  package_name_of(name, pkg_name);
  uint32_t hash = calc_hash(pkg_name);
  Package* p = nullptr;
  {
    ScopedLock<CriticalSection> hold(_lock);
    PackageSlot* slot = package_slot(hash, true);
    if (!slot) return false;
    if (slot->package) {
      p = slot->package;
    } else {
      p = new Package;
      slot->package = p;
    }
    slot->key = hash;
    p->file_time = DateTime::now();
    // Stored names are cut to 27 characters; lookups use up to 59.
    size_t n = strnlen(pkg_name, sizeof p->name - 1);
    std::memcpy(p->name, pkg_name, n);
    p->name[n] = 0;
    p->name_hash = hash;
    // Set before the references are read, so that a package referring back to this one finds it in
    // progress instead of loading it again.
    p->state = 1;
  }

  uint32_t r = 0;
  if (!read_reference_size(s, name, &r)) {
    // The package was entered before its reference table was checked, so this failure has to take
    // it out again.
    p->state = 2;
    unload_package(p->name);
    return false;
  }
  char refs[MaxReferenceTable + 1] = {};
  s.read(r, refs);
  for (uint32_t at = 0; at < r;) {
    const char* ref = refs + at;
    size_t len = strnlen(ref, r - at);
    if (len == 0) break;
    bool present;
    {
      ScopedLock<CriticalSection> hold(_lock);
      present = find_package_named(ref) != nullptr;
    }
    // The result is not checked: a missing reference is logged by load_package, and this package
    // goes on loading.
    if (!present) load_package(ref);
    // Steps over the name and its terminator, rounded up to 4 bytes: length 3 advances 4, length 4
    // advances 8.
    at += uint32_t((len + 4) & ~size_t(3));
  }
  {
    ScopedLock<CriticalSection> own(p->lock);
    // The state was set to 1 above, so 2 means another load of this package finished meanwhile,
    // and reading on would construct its resources twice.
    if (p->state == 2) return true;
  }

  note_compiled("loading", p->name, h);
  Stopwatch watch;
  watch.start();
  uint32_t table_size = 0;
  // A package cut short keeps what it held, but is no loaded package to those who need all of it.
  bool whole = read_contents(s, p, name, &table_size) && read_records(s, p, name, table_size, false);
  set_file_info(p, name);
  {
    ScopedLock<CriticalSection> own(p->lock);
    // Set for a damaged package too; the damage is reported through the return value and the log.
    p->state = 2;
  }
  watch.stop();
  if (!whole) {
    Log::error(ResourceCacheChannel, "\"%s\" package is damaged: only part of it loaded\n", p->name);
    return false;
  }
  Log::note(ResourceCacheChannel, "\"%s\" package loaded in %.3fs\n", p->name, watch.elapsed_ms() / 1000.0);
  return true;
}

// Expects a stream at the start of the file and a package that is already in the table. Resources
// that still exist are loaded again in place, new ones are added, and dropped ones are destroyed.
bool ResourceCache::reload_package(io::InStream& s, const char* path)
{
  Header h;
  if (!read_header(s, path, &h)) return false;
  uint32_t r = 0;
  if (!read_reference_size(s, path, &r)) return false;
  // References are passed over, so a package newly referred to by the changed file is not loaded
  // here.
  s.skip(r);
  char pkg_name[60];
  package_name_of(path, pkg_name);
  Package* p = find_package_named(pkg_name);
  TASSERT_MSG(p, "_package[pk_id]");
  if (!p) return false;
  note_compiled("re-loading", p->name, h);
  Stopwatch watch;
  watch.start();
  // What the old file held, to destroy what the new one dropped.
  DynArray<Entry> before(&mem::tmp_mem());
  before.add(p->entries.count(), p->entries.begin());
  uint32_t table_size = 0;
  if (read_contents(s, p, path, &table_size)) read_records(s, p, path, table_size, true);
  for (const Entry& old : before) {
    bool kept = false;
    // Class and name must both match, since resources of different classes may share a name.
    for (const Entry& now : p->entries) kept |= now.class_id == old.class_id && now.name == old.name;
    if (kept) continue;
    if (ResourcePoolBase* pool = find_class(old.class_id))
      if (pool->find(old.name.hash())) pool->destroy_named(old.name);
  }
  // Renews the stored time, without which update would reload the file at each interval. The early
  // returns above skip this, so update tries such a file again.
  set_file_info(p, path);
  watch.stop();
  Log::note(ResourceCacheChannel, "\"%s\" package re-loaded in %.3fs\n", p->name, watch.elapsed_ms() / 1000.0);
  return true;
}

// Destroys the resources the package lists, then the package, so pointers to them held elsewhere
// become invalid. A folder in the name stays part of the key, while packages are keyed by base
// name, so pass the name without its folder.
bool ResourceCache::unload_package(const char* name)
{
  if (!_initialized) {
    Log::warning(ResourceCacheChannel, "not-initialized, ignoring \"%s\" unloading\n", name);
    // Reported as success, though nothing was unloaded.
    return true;
  }
  char key[60];
  strip_extension(name, key);
  PackageSlot* slot = package_slot(calc_hash(key), false);
  if (!slot || !slot->package) {
    Log::warning(ResourceCacheChannel, "package \"%s\" not loaded, ignoring unload\n", key);
    return false;
  }
  Package* p = slot->package;
  // Checking with find first avoids a warning for entries that have no resource, such as records
  // that failed to load.
  for (const Entry& e : p->entries)
    if (ResourcePoolBase* pool = find_class(e.class_id))
      if (pool->find(e.name.hash())) pool->destroy_named(e.name);
  // Copied because the message comes after the package, which owns the name, is deleted.
  char shown[28];
  std::snprintf(shown, sizeof shown, "%s", p->name);
  delete p;
  *slot = {};
  Log::note(ResourceCacheChannel, "\"%s\" package unloaded\n", shown);
  return true;
}

void ResourceCache::unload_all()
{
  for (PackageSlot& s : _packages) {
    if (!s.key || !s.package) continue;
    // Copied because unload_package deletes the package, and its name with it, before it returns.
    char name[28];
    std::snprintf(name, sizeof name, "%s", s.package->name);
    unload_package(name);
  }
  ScopedLock<CriticalSection> hold(_lock);
  for (PackageSlot& s : _packages) {
    delete s.package;
    s = {};
  }
}

// Goes through the pool's get, so the listed resources are marked as referenced, and a pool with a
// builder may create a missing one. An unknown package or class leaves *out as it was.
uint32_t ResourceCache::enum_resources(const char* package, const FixedName& cls, Array<Resource*>* out)
{
  char name[60];
  package_name_of(package, name);
  Package* p = find_package_named(name);
  if (!p) {
    Log::warning(ResourceCacheChannel, "package \"%s\" not loaded, ignoring resource enumeration\n", name);
    return 0;
  }
  ResourcePoolBase* pool = find_class(cls.hash());
  if (!pool) {
    Log::error(ResourceCacheChannel, "unknown resource-class \"%s\"\n", cls.c_str());
    return 0;
  }
  out->clear();
  for (const Entry& e : p->entries) {
    if (e.class_id != cls.hash()) continue;
    // A record that failed to construct has no resource: callers walk the list without null checks.
    if (Resource* r = pool->get(e.name)) out->add(1, &r);
  }
  return out->count();
}

// Reloads packages whose files have become newer, and only while both the global switch and the
// cache's own are on.
void ResourceCache::update(float elapsed_ms)
{
  if (!Core::instance().autoreload() || !_autoreload) return;
  // Milliseconds come in while the countdown is in seconds: a 16 ms frame takes off 0.016.
  _reload_countdown -= elapsed_ms * 0.001f;
  if (!(_reload_countdown < 0.0f)) return;
  for (PackageSlot& slot : _packages) {
    Package* p = slot.package;
    if (!slot.key || !p || !p->path.length()) continue;
    char narrow[1025];
    utf16_to_utf8(p->path.c_str(), sizeof narrow, narrow);
    DateTime t = disk()->get_file_time(narrow, io::FileTime::LastWrite);
    // A file that went away keeps what was loaded from it.
    if (!t.value() || !(p->file_time < t)) continue;
    io::InStream* s = disk()->open_read_w(p->path.c_str());
    if (!s) continue;
    reload_package(*s, narrow);
    disk()->close(s);
  }
  // Restarted after the scan, so files are checked at most once per interval rather than each
  // frame.
  _reload_countdown = _reload_interval;
}

void ResourceCache::dump_unused()
{
  Log::print("\n-- begin unused resource dump\n");
  Array<Resource*> list(&mem::tmp_mem());
  for (ClassSlot& c : _classes) {
    // The list is reused between classes, since list_unused clears it first. Unused means that
    // find has not returned the resource since it was entered.
    if (!c.key || !c.pool->list_unused(&list)) continue;
    Log::print("%s (%u) :\n", c.pool->class_info().c_str(), list.count());
    for (Resource* r : list) Log::print("  %s\n", r->name().c_str());
  }
  Log::print("-- end unused resource dump\n");
}

void ResourceCache::dump_class(int detail)
{
  Array<Resource*> list(&mem::tmp_mem());
  for (ClassSlot& c : _classes) {
    if (!c.key) continue;
    // list_all sets no referenced marks, so this dump does not alter what dump_unused reports.
    c.pool->list_all(&list);
    Log::print("\"%s\" (%u) :\n", c.pool->class_info().c_str(), list.count());
    for (Resource* r : list) r->dump(detail);
  }
}

void ResourceCache::dump_memory_usage()
{
  Log::print("Resource memory usage:\n");
  Array<Resource*> list(&mem::tmp_mem());
  uint64_t all_primary = 0, all_secondary = 0;
  for (ClassSlot& c : _classes) {
    if (!c.key) continue;
    c.pool->list_all(&list);
    Log::print("  %s%s :\n", c.pool->class_info().c_str(), list.count() == 1 ? "" : "s");
    uint64_t primary = 0, secondary = 0;
    for (Resource* r : list) {
      // The first size is widened to 64 bits before the addition, so two large 32-bit sizes do not
      // wrap in the sum.
      Log::print("    \"%s\" : %s = %s + %s\n", r->name().c_str(),
                 format_number(int64_t(r->mem_primary()) + r->mem_secondary()).c_str(),
                 format_number(r->mem_primary()).c_str(), format_number(r->mem_secondary()).c_str());
      primary += r->mem_primary();
      secondary += r->mem_secondary();
    }
    Log::print("    total: %s = %s + %s\n", format_number(int64_t(primary + secondary)).c_str(),
               format_number(int64_t(primary)).c_str(), format_number(int64_t(secondary)).c_str());
    // Class totals are added up here, so the last line covers all registered classes.
    all_primary += primary;
    all_secondary += secondary;
  }
  Log::print("  total : %s = %s + %s\n", format_number(int64_t(all_primary + all_secondary)).c_str(),
             format_number(int64_t(all_primary)).c_str(), format_number(int64_t(all_secondary)).c_str());
}
