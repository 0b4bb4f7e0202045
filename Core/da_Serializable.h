#pragma once
// One interface per described object: typed access by dotted path, whole-object load/store/save/dump,
// text overrides and macros, and file bindings re-read when the file changes. Interfaces are found or
// created through a process-wide cache keyed by the object's address.
#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/types.h>
#include <type_traits>

#include "Core/core_CArray.h"
#include "Core/core_FixedString.h"
#include "Core/da_TypeDesc.h"

class DataNode;
class DataTree;
namespace io {
class InStream;
}

namespace da {

class Serializable;
using Factory = Serializable* (*)();

// First registration of a class name wins; a full table (512) ignores further names.
void register_factory(const char* class_name, Factory factory, const TypeDesc* desc = nullptr);
Factory find_factory(const char* class_name);
uint32_t factory_count();

struct Override {
  FixedString<251> path; // a copy: the caller's text may not outlive the override
  FixedString<59> text;
};

// Each "$(eval ...)" part evaluated, then read as a float.
float parse_number(const char* text);

class MemberView final : public Accessor {
public:
  MemberView(const TypeDesc* desc, void* obj) : Accessor(desc, obj, false) {}
};

class ElementView final : public Accessor {
public:
  ElementView(const TypeDesc* desc, void* obj) : Accessor(desc, obj, false) {}
};

class Serializable : public Accessor {
public:
  static constexpr uint32_t OverrideSlots = 256;
  static constexpr uint32_t MaxMacros = 16;
  using MacroNames = CArray<FixedString<27>, MaxMacros>;
  using MacroValues = CArray<FixedString<59>, MaxMacros>;
  struct OverrideEntry {
    uint32_t key;
    Override value;
  };

  Serializable(const TypeDesc* desc, void* obj);
  ~Serializable() override;

  // Paths with a text override refuse the plain setters; set_text still sets them.
  bool set_float(const char* path, float v) override;
  bool set_int(const char* path, int32_t v) override;
  bool set_string64(const char* path, const char* v) override;
  bool set_string256(const char* path, const char* v) override;

  bool store(::DataNode* node, DataTree* tree);
  bool save_text(const char* file_name);
  bool load_node(const ::DataNode* node);
  bool load_stream(io::InStream& in);
  bool load_file(const char* file_name);
  void dump() const;
  void reset();

  bool has_override(const char* path) const;
  bool set_text(const char* path, const char* text);
  bool remove_override(const char* path);
  bool clear_macros();
  bool add_macro(const char* name, const char* value);
  const Override* find_override(const char* path) const;

  static void expand_macros(const MacroNames& names, const MacroValues& values, FixedString<251>* value);
  static void store_overrides(const MacroNames& names, const MacroValues& values, const OverrideEntry* table,
                              ::DataNode* node, DataTree* tree);

  // Interface cache.
  static Serializable* find(const void* object);
  static void add(Serializable* iface, const void* object);
  // Drops the object's interface (its destructor runs); objects call it when they die.
  static void forget(const void* object);
  static uint32_t cache_capacity();
  static uint32_t cache_count();
  static void uninitialize();

  // File bindings on the archive file system; re-read while the core's autoreload switch is on.
  static void bind(Serializable* iface, const char* file_name, const char* node_path);
  // Runs after each load of the interface's bound file, the first and every reload, so the owner can
  // check what it was given.
  using LoadedHook = void (*)(Serializable& iface);
  void set_loaded_hook(LoadedHook hook) { _loaded_hook = hook; }
  LoadedHook loaded_hook() const { return _loaded_hook; }
  static void update_bindings(float elapsed_seconds);
  static uint32_t binding_count();
  static void clear_bindings();
  static float reload_countdown();

private:
  // Removals leave holes, so a key is looked for in every slot; -1 when absent (or 0).
  int32_t override_slot(uint32_t key) const;

  OverrideEntry _overrides[OverrideSlots];
  MacroNames _macro_name;
  MacroValues _macro_val;
  LoadedHook _loaded_hook = nullptr;
};

// Writes a whole file under a temporary name and renames it over the old one only when every write, the
// flush and the close succeeded; a failed save keeps the previous file.
bool save_file_replacing(const char* path, const void* data, size_t size);
// Test seam: the write call the save uses (null = the system's write).
using WriteFn = ssize_t (*)(int fd, const void* data, size_t size);
void set_save_write_fn(WriteFn fn);

// The interface of an object of a described type T, created on first request.
template <class T>
Serializable* find_or_create(T* object)
{
  if (!object) return nullptr;
  if (Serializable* s = Serializable::find(object)) return s;
  Serializable* s = new Serializable(&T::da_desc(), object);
  Serializable::add(s, object);
  return s;
}

template <class T>
Serializable* make_object()
{
  T* obj = new T();
  return find_or_create(obj);
}

template <class T>
void reset_defaults(T* object)
{
  find_or_create(object)->reset();
}

// First base of a described type whose objects may die before shutdown: the dying object's interface
// (and its bindings) leave the cache with it, so a later object at the same address starts fresh.
// A copy is another object and gets an interface of its own when one is asked for.
template <class T>
class Described {
protected:
  Described() = default;
  Described(const Described&) {}
  Described& operator=(const Described&) { return *this; }
  ~Described()
  {
    // The cache is keyed by the object's address; every base of a standard-layout class shares it.
    static_assert(std::is_base_of_v<Described<T>, T> && std::is_standard_layout_v<T>,
                  "Described<T> must be a base of a standard-layout T");
    Serializable::forget(this);
  }
};

// The descriptor class of T: the constructor adds the members through T::da_describe and finalizes.
template <class T>
class TypeDescT final : public TypeDesc {
public:
  TypeDescT(const char* type_name, const char* class_name) : TypeDesc(type_name, class_name)
  {
    if (class_name) register_factory(class_name, &make_object<T>, this);
    T::da_describe(*this);
    finalize();
  }
};

} // namespace da

// Inside the class of a described type: declares the descriptor access and the member list.
#define DA_DESCRIBED(T)                \
  static const ::da::TypeDesc& da_desc(); \
  static void da_describe(::da::TypeDesc& d)

// In one source file: builds the descriptor at static initialization. The class name may be null.
#define DA_DESCRIBE_TYPE(T, type_name, class_name)                          \
  const ::da::TypeDesc& T::da_desc()                                         \
  {                                                                          \
    static ::da::TypeDescT<T> desc(type_name, class_name);                   \
    return desc;                                                             \
  }                                                                          \
  namespace {                                                                \
  [[maybe_unused]] const ::da::TypeDesc& da_desc_init_##T = T::da_desc();    \
  }

namespace da::detail {
// offsetof is defined only on standard-layout types. A described block that extends a described base (every
// part's Desc) is not one, so its members' places are read from one object of the type, made once and kept.
template <class T, class C, class M, class StandardOffset>
size_t member_offset(M C::*member, StandardOffset standard_offset)
{
  if constexpr (std::is_standard_layout_v<T>) {
    return standard_offset(static_cast<T*>(nullptr));
  } else {
    alignas(T) static unsigned char storage[sizeof(T)];
    static const T* const probe = new (storage) T();
    return size_t(reinterpret_cast<const unsigned char*>(&(probe->*member)) -
                  reinterpret_cast<const unsigned char*>(probe));
  }
}
} // namespace da::detail

#define DA_OFFSET(T, field)                                                  \
  ::da::detail::member_offset<T>(&T::field, [](auto* t) {                    \
    return offsetof(std::remove_pointer_t<decltype(t)>, field);              \
  })
