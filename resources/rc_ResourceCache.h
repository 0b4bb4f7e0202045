#pragma once
// The one registry of resource classes and loaded packages (".tp2", "TP25"). Packages load synchronously
// on the calling thread, their references first; a changed package file is reloaded in place.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_DynArray.h"
#include "Core/core_DateTime.h"
#include "Core/core_FixedName.h"
#include "Core/core_FixedWString.h"
#include "Core/core_HString.h"
#include "Core/core_NameTable.h"
#include "Core/core_PathName.h"
#include "Core/core_Updatable.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_Event.h"
#include "Core/mt_Thread.h"
#include "resources/rc_Resource.h"

class ResourceCache : public Updatable {
public:
  static constexpr uint32_t TableSize = 128;
  static constexpr uint32_t FirstDecompSize = 1u << 20;

  static ResourceCache& instance();

  ResourceCache();
  ~ResourceCache() override;

  bool initialize();
  bool uninitialize();
  bool initialized() const { return _initialized; }

  void register_class(ResourcePoolBase* pool);
  void unregister_class(ResourcePoolBase* pool);
  Resource* get(const FixedName& cls, const HString& name);
  Resource* get_by_id(const FixedName& cls, uint32_t id);
  uint32_t enum_class(const FixedName& cls, Array<Resource*>* out);
  uint32_t enum_resources(const char* package, const FixedName& cls, Array<Resource*>* out);

  void find_package_file(const char* name, FixedWString<4096>* out);
  bool is_package_loaded(const char* name);
  bool load_package(const char* name);
  bool load_package_once(io::InStream& s, const char* name);
  bool load_package_stream(io::InStream& s, const char* name);
  bool reload_package(io::InStream& s, const char* path);
  bool unload_package(const char* name);
  void unload_all();

  void update(float elapsed_ms) override;
  void set_autoreload(bool on) { _autoreload = on; }
  void set_reload_interval(float seconds) { _reload_interval = seconds; }

  void dump_unused();
  void dump_class(int detail);
  void dump_memory_usage();

  uint32_t decomp_size() const { return _decomp_size; }
  const Thread& loader() const { return _loader; }
  const Array<PathName>& search_dirs() const { return _search_dirs; }
  // Appends a folder to the package search (once); after `initialize`, which sets the built-in ones.
  // The last folder with a match decides, so an added folder takes precedence.
  void add_search_dir(const char* dir);
  // The pool registered for the class id, or null.
  ResourcePoolBase* class_pool(uint32_t id) { return find_class(id); }

private:
  struct Entry {
    uint32_t class_id;
    HString name;
  };
  struct Package {
    FixedWString<4096> path;
    DateTime file_time;
    char name[28] = {};
    uint32_t name_hash = 0;
    NameTable res_names{&mem::str_mem()};
    DynArray<Entry> entries{&mem::tmp_mem()};
    uint32_t state = 0;  // 1 loading, 2 loaded
    CriticalSection lock;

    ~Package();
    void clear_entries();
  };
  struct ClassSlot {
    uint32_t key;
    ResourcePoolBase* pool;
  };
  struct PackageSlot {
    uint32_t key;
    Package* package;
  };
  struct Header {
    uint8_t signature[4];
    uint16_t tool_version;
    uint16_t year;
    uint8_t month, day, hour, minute;
  };

  ResourcePoolBase* find_class(uint32_t id);
  ClassSlot* class_slot(uint32_t id, bool for_insert);
  PackageSlot* package_slot(uint32_t hash, bool for_insert);
  Package* find_package_named(const char* name);
  bool read_header(io::InStream& s, const char* name, Header* h);
  // The size of the reference table that follows the header; false, reported, when it cannot be one.
  static bool read_reference_size(io::InStream& s, const char* name, uint32_t* size);
  static void note_compiled(const char* verb, const char* package, const Header& h);
  // Names, entries and the size of the resource table; false when the file cannot hold them.
  bool read_contents(io::InStream& s, Package* p, const char* name, uint32_t* table_size);
  // Hands every record to its pool (reconstructing when reloading).
  // False when the file ends before its table does (the records read so far stay).
  bool read_records(io::InStream& s, Package* p, const char* name, uint32_t table_size, bool reload);
  bool ensure_decomp(uint64_t need);
  void set_file_info(Package* p, const char* name);

  bool _initialized = false;
  ClassSlot _classes[TableSize] = {};
  PackageSlot _packages[TableSize] = {};
  CriticalSection _lock;
  Array<PathName> _search_dirs{&mem::tmp_mem()};
  float _reload_interval = 5.0f;
  float _reload_countdown = 0.0f;
  uint8_t* _decomp_buffer = nullptr;
  uint32_t _decomp_size = FirstDecompSize;  // the buffer's size once it exists
  bool _autoreload = false;
  // A loader thread kept for a streaming loader: built with the cache and never started, since every
  // package loads synchronously on the calling thread.
  CriticalSection _loader_lock;
  Event _loader_event{true};
  Thread _loader{"ResCache.Loader"};
};

// The package name of a path: its file name without folder and extension, at most 59 characters.
void package_name_of(const char* path, char (&out)[60]);
