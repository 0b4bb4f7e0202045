/*
 * Ties objects described by a TypeDesc to text files: values are loaded from data trees, set as
 * text with macros and expressions, and written back. Tables shared by the whole process hold the
 * class factories, the interface cached for an object's address and the file bindings. An
 * interface given to the cache belongs to it and is deleted by forget() or uninitialize(), and its
 * destructor drops its bindings. update_bindings() has to be called regularly for changed files to
 * be loaded again, and save_file_replacing() does the writing to disk.
 */
#include "Core/da_Serializable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Core/core_Array.h"
#include "Core/core_Core.h"
#include "Core/core_ExpressionEvaluator.h"
#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_LoadTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_MemStream.h"

namespace da {

namespace {

const char* const SerializableChannel = "Serializable";

// --- factory table ---

struct FactoryEntry {
  // Only the pointer is kept, so the text must outlive the table.
  const char* name;
  uint32_t hash;
  Factory factory;
  const TypeDesc* desc;
};
constexpr uint32_t MaxFactories = 512;
FactoryEntry g_factories[MaxFactories];
uint32_t g_factory_count = 0;

// --- interface cache: open addressing on the full address ---

struct CacheEntry {
  uintptr_t key;
  Serializable* iface;
};

// Maps an object's address to its interface. Key 0 marks a free slot. A lookup goes on past free
// slots through the whole table, so an entry can be removed by zeroing it without hiding the ones
// behind it. The capacity starts at 64 and only doubles, because capacity - 1 is used as a mask to
// pick the slot.
struct Cache {
  CacheEntry* table = nullptr;
  uint32_t capacity = 0;

  void ensure()
  {
    if (table) return;
    capacity = 64;
    table = static_cast<CacheEntry*>(::calloc(capacity, sizeof(CacheEntry)));
  }
  uint32_t used() const
  {
    uint32_t n = 0;
    for (uint32_t i = 0; i < capacity; ++i)
      if (table[i].key) ++n;
    return n;
  }
  // Slot of the key, or -1.
  int32_t lookup(uintptr_t key) const
  {
    if (!table || !key) return -1;
    uint32_t start = uint32_t(key & (capacity - 1));
    for (uint32_t i = start; i < capacity; ++i)
      if (table[i].key == key) return int32_t(i);
    for (uint32_t i = 0; i < start; ++i)
      if (table[i].key == key) return int32_t(i);
    return -1;
  }
  void insert(uintptr_t key, Serializable* iface)
  {
    ensure();
    for (;;) {
      uint32_t start = uint32_t(key & (capacity - 1));
      for (uint32_t i = start; i < capacity; ++i) {
        if (!table[i].key || table[i].key == key) {
          table[i] = {key, iface};
          return;
        }
      }
      // The search above does not wrap. Up to three quarters full (48 of 64) the slots before the
      // start are tried as well; beyond that the table grows and the loop starts over with a new
      // mask.
      if (float(used()) / float(capacity) <= 0.75f) {
        for (uint32_t i = 0; i < capacity; ++i) {
          if (!table[i].key || table[i].key == key) {
            table[i] = {key, iface};
            return;
          }
        }
      }
      grow();
    }
  }
  void grow()
  {
    CacheEntry* old = table;
    uint32_t old_cap = capacity;
    capacity *= 2;
    table = static_cast<CacheEntry*>(::calloc(capacity, sizeof(CacheEntry)));
    // The slot depends on the capacity, so each entry is inserted anew. The old entries fill at
    // most half of the new table, so this never makes it grow again.
    for (uint32_t i = 0; i < old_cap; ++i)
      if (old[i].key) insert(old[i].key, old[i].iface);
    ::free(old);
  }
};
Cache g_cache;

// --- bindings ---

struct Binding {
  Serializable* iface;
  FixedString<251> node_path;
  FixedString<251> file;
  int64_t file_time;
};
Array<Binding>& bindings()
{
  static Array<Binding> list(&mem::std_mem());
  return list;
}
float g_countdown = 0.0f;

WriteFn g_write_fn = nullptr;

} // namespace

// The first registration of a name hash stays; later ones, and those past MaxFactories, are
// dropped without a message.
void register_factory(const char* class_name, Factory factory, const TypeDesc* desc)
{
  if (!class_name || g_factory_count >= MaxFactories) return;
  uint32_t h = calc_hash(class_name);
  for (uint32_t i = 0; i < g_factory_count; ++i)
    if (g_factories[i].hash == h) return;
  g_factories[g_factory_count++] = {class_name, h, factory, desc};
}

Factory find_factory(const char* class_name)
{
  if (!class_name) return nullptr;
  uint32_t h = calc_hash(class_name);
  for (uint32_t i = 0; i < g_factory_count; ++i)
    if (g_factories[i].hash == h) return g_factories[i].factory;
  return nullptr;
}

uint32_t factory_count() { return g_factory_count; }

// Reads a number after replacing each $(eval...) by its result: "$(eval(2+3))" passes "(2+3)" to
// the evaluator and becomes "5.000000". An expression that fails or has 256 characters or more
// leaves nothing in its place. A null text gives 0.
float parse_number(const char* text)
{
  if (!text) return 0.0f;
  char out[512];
  size_t used = 0;
  auto put = [&](const char* s, size_t n) {
    for (size_t k = 0; k < n && used + 1 < sizeof(out); ++k) out[used++] = s[k];
  };
  for (const char* p = text; *p;) {
    if (std::strncmp(p, "$(eval", 6) == 0) {
      int depth = 1;
      // Starts behind "$(", whose bracket is the 1 in depth, and ends one past the matching ')'.
      const char* q = p + 2;
      for (; *q && depth > 0; ++q) {
        if (*q == '(') ++depth;
        else if (*q == ')') --depth;
      }
      if (depth > 0) break; // no balancing ')': the rest names nothing
      const char* expr = p + 6;
      size_t n = size_t(q - 1 - expr);
      char buf[256];
      if (n < sizeof(buf)) {
        std::memcpy(buf, expr, n);
        buf[n] = 0;
        float v = 0;
        ExpressionEvaluator ev;
        if (ev.evaluate(buf, &v)) {
          char num[64];
          std::snprintf(num, sizeof(num), "%f", double(v));
          put(num, std::strlen(num));
        }
      }
      p = q;
      continue;
    }
    put(p, 1);
    ++p;
  }
  out[used] = 0;
  return float(StringUtil::parse_float(out));
}

// --- Serializable ---

Serializable::Serializable(const TypeDesc* desc, void* obj) : Accessor(desc, obj, true)
{
  std::memset(static_cast<void*>(_overrides), 0, sizeof(_overrides));
}

Serializable::~Serializable()
{
  // a binding must never reach a dead interface
  Array<Binding>& list = bindings();
  for (uint32_t i = list.count(); i-- > 0;)
    if (list[i].iface == this) list.remove(i);
}

// A path with an override from set_text() is locked for these setters: they return false and leave
// the value alone until the override is removed.
bool Serializable::set_float(const char* path, float v) { return !has_override(path) && Accessor::set_float(path, v); }
bool Serializable::set_int(const char* path, int32_t v) { return !has_override(path) && Accessor::set_int(path, v); }
bool Serializable::set_string64(const char* path, const char* v)
{
  return !has_override(path) && Accessor::set_string64(path, v);
}
bool Serializable::set_string256(const char* path, const char* v)
{
  return !has_override(path) && Accessor::set_string256(path, v);
}

// The values are stored first because store_overrides() then looks up their attributes to attach
// the override texts.
bool Serializable::store(::DataNode* node, DataTree* tree)
{
  if (!tree || !node || tree->node_id(node) < 0) return false;
  if (!_desc->store(_obj, uint32_t(tree->node_id(node)), tree)) return false;
  store_overrides(_macro_name, _macro_val, _overrides, node, tree);
  return true;
}

bool Serializable::save_text(const char* file_name)
{
  if (!file_name || !*file_name) return false;
  OutMemStream text;
  write_block_begin(0, _desc->name(), text);
  _desc->write_text(_obj, 0, text);
  write_block_end(0, text);
  return save_file_replacing(file_name, text.data(), text.size());
}

bool Serializable::load_node(const ::DataNode* node) { return _desc->load(node, _obj); }

// Expects the type's data in a child of the root named after the type. The object is untouched
// unless that node is found.
bool Serializable::load_stream(io::InStream& in)
{
  DataTree tree;
  if (!load_tree_stream(in, tree)) return false;
  ::DataNode* root = tree.root_node();
  TASSERT_MSG(root, "root");
  if (!root) return false;
  ::DataNode* node = root->find_child(_desc->name());
  if (!node) {
    Log::warning(_desc->name(), "there's no root-node named \"%s\" in stream 0x%p\n", _desc->name(),
                 static_cast<void*>(&in));
    return false;
  }
  return load_node(node);
}

bool Serializable::load_file(const char* file_name)
{
  DataTree tree;
  if (!file_name || !load_tree_file(file_name, tree)) return false;
  ::DataNode* root = tree.root_node();
  TASSERT_MSG(root, "root");
  if (!root) return false;
  ::DataNode* node = root->find_child(_desc->name());
  if (!node) {
    Log::warning(_desc->name(), "there's no root-node named \"%s\" in \"%s\"\n", _desc->name(), file_name);
    return false;
  }
  return load_node(node);
}

void Serializable::dump() const { _desc->dump(_obj, 0); }
void Serializable::reset() { _desc->reset(_obj); }

// Tries each slot once, starting at the key's low bits, and does not stop at a free one, since
// remove_override() may have freed a slot in front of the key. OverrideSlots must be a power of
// two for the mask to work.
int32_t Serializable::override_slot(uint32_t key) const
{
  if (!key) return -1;
  uint32_t start = key & (OverrideSlots - 1);
  for (uint32_t k = 0; k < OverrideSlots; ++k) {
    uint32_t i = (start + k) & (OverrideSlots - 1);
    if (_overrides[i].key == key) return int32_t(i);
  }
  return -1;
}

const Override* Serializable::find_override(const char* path) const
{
  int32_t i = override_slot(calc_hash(path ? path : ""));
  return i < 0 ? nullptr : &_overrides[i].value;
}

bool Serializable::has_override(const char* path) const { return find_override(path) != nullptr; }

// Records the text as the path's override and then sets the value from its expanded form. The raw
// text is what is kept, so store() can write macros and expressions back. When the table is full
// the value is still set, but no override is recorded.
bool Serializable::set_text(const char* path, const char* text)
{
  if (!path) return false;
  FixedString<251> value(text ? text : "");
  uint32_t key = calc_hash(path);
  if (key) {
    int32_t found = override_slot(key);
    OverrideEntry* slot = found < 0 ? nullptr : &_overrides[found];
    uint32_t start = key & (OverrideSlots - 1);
    for (uint32_t k = 0; k < OverrideSlots && !slot; ++k) {
      OverrideEntry& e = _overrides[(start + k) & (OverrideSlots - 1)];
      if (e.key == 0) slot = &e;
    }
    if (slot) {
      slot->key = key;
      slot->value.path.set(path);
      slot->value.text.set(value.c_str());
    }
  }
  expand_macros(_macro_name, _macro_val, &value);
  // The Accessor versions are called directly because this class's own setters refuse a path that
  // has an override.
  if (is_string64(path)) Accessor::set_string64(path, value.c_str());
  if (is_string256(path)) Accessor::set_string256(path, value.c_str());
  else if (is_float(path)) Accessor::set_float(path, parse_number(value.c_str()));
  else if (is_int(path)) Accessor::set_int(path, int32_t(parse_number(value.c_str())));
  return true;
}

// Only unlocks the path; the object keeps the value last set.
bool Serializable::remove_override(const char* path)
{
  int32_t i = override_slot(calc_hash(path ? path : ""));
  if (i >= 0) std::memset(static_cast<void*>(&_overrides[i]), 0, sizeof(OverrideEntry));
  return true;
}

bool Serializable::clear_macros()
{
  _macro_name.clear();
  _macro_val.clear();
  return true;
}

// Names and values are pushed together and matched by index. A repeated name does not replace the
// first, which expand_macros() finds earlier. Beyond MaxMacros the macro is ignored and the result
// is still true.
bool Serializable::add_macro(const char* name, const char* value)
{
  TASSERT_MSG(_macro_name.count() < MaxMacros, "_size < MaxSize");
  if (_macro_name.count() >= MaxMacros) return true;
  _macro_name.push(FixedString<27>(name ? name : ""));
  _macro_val.push(FixedString<59>(value ? value : ""));
  return true;
}

// Replaces each $(name) by its macro's value, or by nothing when the name is unknown. Inserted
// values are not scanned again. "$(eval" is copied for parse_number(), but macros inside it are
// replaced: with n = 2, "$(eval($(n)+1))" becomes "$(eval(2+1))". Without a closing bracket the
// rest of the text is dropped.
void Serializable::expand_macros(const MacroNames& names, const MacroValues& values, FixedString<251>* value)
{
  TASSERT_MSG(value, "value");
  TASSERT_MSG(names.count() == values.count(), "macro_name.count() == macro_val.count()");
  if (!value) return;
  char out[252];
  size_t used = 0;
  auto put = [&](const char* s, size_t n) {
    for (size_t k = 0; k < n && used < 251; ++k) out[used++] = s[k];
  };
  const char* text = value->c_str();
  for (const char* p = text; *p;) {
    if (p[0] == '$' && p[1] == '(' && std::strncmp(p, "$(eval", 6) != 0) {
      const char* close = std::strchr(p + 2, ')');
      if (!close) break;
      size_t n = size_t(close - (p + 2));
      if (n <= 127) {
        uint32_t count = names.count() < values.count() ? names.count() : values.count();
        for (uint32_t i = 0; i < count; ++i) {
          const char* mn = names[i].c_str();
          if (std::strlen(mn) != n || std::strncmp(mn, p + 2, n) != 0) continue;
          const char* v = values[i].c_str();
          size_t vl = std::strlen(v);
          // A value in quotes goes in without them; one made of just two quotes is copied as it
          // stands.
          if (vl > 2 && v[0] == '"' && v[vl - 1] == '"') put(v + 1, vl - 2);
          else put(v, vl);
          break;
        }
      }
      p = close + 1;
      continue;
    }
    put(p, 1);
    ++p;
  }
  out[used] = 0;
  value->set(out);
}

// Makes the macros the tree's only defines and gives the attributes their raw override text.
// Overrides whose attribute is not in the tree are skipped.
void Serializable::store_overrides(const MacroNames& names, const MacroValues& values, const OverrideEntry* table,
                                   ::DataNode* node, DataTree* tree)
{
  if (!tree || !node) return;
  tree->clear_defines();
  for (uint32_t i = 0; i < names.count() && i < values.count(); ++i)
    tree->add_define(names[i].c_str(), values[i].c_str());
  for (uint32_t i = 0; i < OverrideSlots; ++i) {
    if (!table[i].key) continue;
    char path[252];
    std::snprintf(path, sizeof(path), "/%s/%s", node->name() ? node->name() : "", table[i].value.path.c_str());
    if (Attribute* a = tree->get_attribute(path)) a->set_source_text(tree->alloc_string(table[i].value.text.c_str()));
  }
}

// --- cache ---

Serializable* Serializable::find(const void* object)
{
  int32_t i = g_cache.lookup(reinterpret_cast<uintptr_t>(object));
  return i < 0 ? nullptr : g_cache.table[i].iface;
}

void Serializable::add(Serializable* iface, const void* object)
{
  uintptr_t key = reinterpret_cast<uintptr_t>(object);
  TASSERT_MSG(key != 0, "key != 0");
  if (!key) return;
  g_cache.insert(key, iface);
}

void Serializable::forget(const void* object)
{
  int32_t i = g_cache.lookup(reinterpret_cast<uintptr_t>(object));
  if (i < 0) return;
  Serializable* s = g_cache.table[i].iface;
  // The slot is cleared before the delete, so find() cannot return this entry while the interface
  // is being destroyed.
  g_cache.table[i] = {0, nullptr};
  delete s;
}

uint32_t Serializable::cache_capacity()
{
  g_cache.ensure();
  return g_cache.capacity;
}

uint32_t Serializable::cache_count() { return g_cache.table ? g_cache.used() : 0; }

void Serializable::uninitialize()
{
  uint32_t n = cache_count();
  Log::printf("deleting %u Serializable interfaces\n", n);
  for (uint32_t i = 0; i < g_cache.capacity; ++i) {
    if (!g_cache.table[i].key) continue;
    Serializable* s = g_cache.table[i].iface;
    g_cache.table[i] = {0, nullptr};
    delete s;
  }
  Log::printf("Serializable un-initialized\n");
}

// --- bindings ---

namespace {

// False only when the file cannot be opened; a parse error is logged and still gives true. The
// hook runs after load_node(), and only when the node was found.
bool load_bound(Serializable* iface, const Binding& b, DataParser& parser, DataTree& tree, bool reload)
{
  io::FileSystem* fs = io::get_file_system(3);
  io::InStream* in = fs->open_read(b.file.c_str());
  if (!in) {
    Log::error(SerializableChannel, "cannot open \"%s\"\n", b.file.c_str());
    return false;
  }
  tree.clear();
  if (parser.parse(*in, tree)) {
    if (::DataNode* node = tree.get_node(b.node_path.c_str())) {
      iface->load_node(node);
      if (Serializable::LoadedHook hook = iface->loaded_hook()) hook(*iface);
    }
    Log::trace(SerializableChannel, reload ? "re-loaded from \"%s\"\n" : "loaded from \"%s\"\n", b.node_path.c_str());
  } else if (reload) {
    Log::error(SerializableChannel, "failed to parse \"%s\":%s\n\n", b.file.c_str(), parser.last_error());
  } else {
    Log::error(SerializableChannel, "failed to parse \"%s\" : %s\n\n", b.file.c_str(), parser.last_error());
  }
  fs->close(in);
  return true;
}

} // namespace

// An interface has at most one binding: binding it again changes the file, and a null node_path
// keeps the earlier path. The file is loaded at once.
void Serializable::bind(Serializable* iface, const char* file_name, const char* node_path)
{
  if (!iface || !file_name) return;
  io::FileSystem* fs = io::get_file_system(3);
  if (!fs->exists(file_name)) {
    Log::warning(SerializableChannel, "file named \"%s\" doesn't exist, ignoring bind\n", file_name);
    return;
  }
  Array<Binding>& list = bindings();
  Binding* b = nullptr;
  for (uint32_t i = 0; i < list.count(); ++i)
    if (list[i].iface == iface) b = &list[i];
  if (!b) {
    Binding fresh{};
    list.add(1, &fresh, 8);
    b = &list[list.count() - 1];
  }
  b->iface = iface;
  if (node_path) b->node_path.set(node_path);
  b->file.set(file_name);
  // Taken before the load, so a write that comes during it can still show a later time to
  // update_bindings().
  b->file_time = fs->get_file_time(file_name, io::FileTime::LastWrite).value();
  DataParser parser;
  parser.set_use_archive(true);
  DataTree tree;
  load_bound(iface, *b, parser, tree, false);
}

void Serializable::update_bindings(float elapsed_seconds)
{
  if (!Core::instance().autoreload()) return;
  g_countdown -= elapsed_seconds;
  if (!(g_countdown < 0.0f)) return;
  Array<Binding>& list = bindings();
  if (list.count()) {
    io::FileSystem* fs = io::get_file_system(3);
    DataParser parser;
    parser.set_use_archive(true);
    DataTree tree;
    for (uint32_t i = 0; i < list.count(); ++i) {
      Binding& b = list[i];
      int64_t t = fs->get_file_time(b.file.c_str(), io::FileTime::LastWrite).value();
      if (!(b.file_time < t)) continue;
      load_bound(b.iface, b, parser, tree, true);
      // Noted even when the load failed, so a broken file is reported once per change and not at
      // each check.
      b.file_time = t;
    }
  }
  // Adding instead of setting keeps the remainder: 0.010 less a 0.016 frame is -0.006, and the
  // next wait is 0.994 seconds.
  g_countdown += 1.0f;
}

uint32_t Serializable::binding_count() { return bindings().count(); }
void Serializable::clear_bindings() { bindings().clear(); }
float Serializable::reload_countdown() { return g_countdown; }

// --- saving ---

void set_save_write_fn(WriteFn fn) { g_write_fn = fn; }

// Writes a temporary file beside the target and renames it over the target, so a reader opening
// the path gets the old contents or the new, not half of them. On failure the old file stays and
// the temporary one is removed.
bool save_file_replacing(const char* path, const void* data, size_t size)
{
  if (!path || !*path) return false;
  char temp[4096];
  int n = std::snprintf(temp, sizeof(temp), "%s.tmp-%ld", path, long(getpid()));
  // snprintf returns the length it needed, so this catches a name that was cut.
  if (n <= 0 || size_t(n) >= sizeof(temp)) return false;
  int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = data ? size : 0;
  bool ok = true;
  while (left > 0) {
    ssize_t w = g_write_fn ? g_write_fn(fd, p, left) : ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or the loop could run forever.
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    left -= size_t(w);
  }
  // The data has to reach the disk before the rename, or a crash could leave the target's name on
  // an incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp, path) != 0) ok = false;
  if (!ok) ::unlink(temp);
  return ok;
}

} // namespace da
