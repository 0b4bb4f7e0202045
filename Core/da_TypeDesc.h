/*
 * Maps named, typed members to byte offsets, so generic code can reach the fields of an object it
 * holds only as void*. A TypeDesc is filled through its add_ methods, each taking a name, an
 * offset and the options, help and hint texts. Plain values are described by the Member record
 * alone, while nested objects and arrays also get a handler that supplies the nested type's own
 * TypeDesc, which is how an operation passes from one described type into the next. An Accessor
 * pairs a descriptor with one object and forwards typed, path-based calls to it.
 */
#pragma once
// Descriptions of data types whose objects are read from configuration, written back, dumped, reset and
// addressed member by member by dotted path. A descriptor is built once at static initialization and is
// read-only afterwards; every operation here walks its member list and knows nothing else of the type.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "Core/core_FixedWString.h"
#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"

// These classes appear below only as pointers or references, so declarations are enough and their
// headers stay out of this one.
class DataNode;
class DataTree;
namespace io {
class OutStream;
}

namespace da {

// The underlying type matches Member::_kind and the kind parameters of the lookup functions, so an
// enumerator converts to them without a cast.
enum MemberKind : uint32_t {
  kindInt = 0,
  kindFloat = 1,
  kindBool = 2,
  kindColor = 3,
  kindString64 = 4,
  kindDate = 5,
  kindTimespan = 6,
  kindString256 = 7,
  kindWString256 = 8,
  kindWString2048 = 9,
  kindString32 = 10,
  kindEnum = 11,
  kindTagSet = 12,
  // The last two kinds are containers rather than values: their members carry a handler that leads
  // to another descriptor.
  kindStruct = 13,
  kindArray = 14,
};

// Instance forms of the member kinds.
using String64 = FixedString<59>;
using String256 = FixedString<251>;
using WString256 = FixedWString<256>;
using WString2048 = FixedWString<2048>;

// Declared ahead because the handlers return TypeDesc by reference and TypeDesc returns Accessor
// by pointer before either class is defined.
class TypeDesc;
class Accessor;

// A float default in the raw bits add_float takes.
constexpr uint32_t float_default(float f) { return std::bit_cast<uint32_t>(f); }

// Reaches an object of another described type embedded at a fixed offset.
class StructHandler {
public:
  using DescFn = const TypeDesc& (*)();
  // Stores the descriptor function without calling it, so the nested type's descriptor need not
  // exist yet when the handler is made.
  StructHandler(uintptr_t offset, const char* name, DescFn nested) : _offset(offset), _name(name), _nested(nested) {}
  virtual ~StructHandler() {}
  const char* name() const;
  uintptr_t offset() const { return _offset; }
  // Looked up on use, so units may initialize in any order.
  const TypeDesc& type() const { return _nested(); }
  // The offset counts bytes, hence the cast to char* before adding: an owner at 0x1000 with offset
  // 0x20 gives 0x1020. The owner must be an object of the type the offset was taken from.
  void* object(void* owner) const { return static_cast<char*>(owner) + _offset; }

private:
  uintptr_t _offset;
  // Stays null when add_struct was given a null name, which keeps "no name given" distinct from an
  // empty one.
  const char* _name;
  DescFn _nested;
};

// Reaches a fixed-capacity array (CArray) of another described type.
class ArrayHandler {
public:
  // Callers see element type and capacity only through the virtual calls, so one pointer type in
  // Member can serve every CArray instantiation.
  explicit ArrayHandler(uintptr_t offset) : _offset(offset) {}
  virtual ~ArrayHandler() {}
  virtual const TypeDesc& type() const = 0;
  virtual uint32_t count(const void* owner) const = 0;
  virtual uint32_t capacity() const = 0;
  virtual void set_count(void* owner, uint32_t n) const = 0;
  virtual void* element(void* owner, uint32_t i) const = 0;
  virtual bool erase(void* owner, uint32_t i) const = 0;
  virtual bool insert(void* owner, uint32_t i) const = 0;
  const char* name() const;
  uintptr_t offset() const { return _offset; }

protected:
  uintptr_t _offset;
};

// Supplies the element type and capacity that the untyped interface leaves out. T needs a static
// da_desc() returning its descriptor, and it must be copyable because insert duplicates an
// element.
template <class T, uint32_t C>
class ArrayHandlerT final : public ArrayHandler {
public:
  using ArrayType = CArray<T, C>;
  explicit ArrayHandlerT(uintptr_t offset) : ArrayHandler(offset) {}
  const TypeDesc& type() const override { return T::da_desc(); }
  // The cast only lets the const owner pass through arr(), which takes a mutable pointer; the
  // count is read and nothing is written.
  uint32_t count(const void* owner) const override { return arr(const_cast<void*>(owner))->count(); }
  uint32_t capacity() const override { return C; }
  // Requests above the capacity are clamped instead of refused: with C = 8, asking for 12 resizes
  // to 8. Callers that need to know must compare with capacity() themselves.
  void set_count(void* owner, uint32_t n) const override { arr(owner)->resize(n <= C ? n : C); }
  // Plain pointer arithmetic with no range check, so the caller keeps i within the array's slots.
  // No test against count() is made, which leaves slots past the used ones addressable too.
  void* element(void* owner, uint32_t i) const override { return arr(owner)->data() + i; }
  bool erase(void* owner, uint32_t i) const override
  {
    // Refusing here also covers the empty array, where every index is out of range.
    if (i >= arr(owner)->count()) return false;
    arr(owner)->erase(i);
    return true;
  }
  bool insert(void* owner, uint32_t i) const override
  {
    ArrayType* a = arr(owner);
    // An index equal to the count is accepted and appends; a larger one would leave a gap. The
    // capacity test also protects the read below: with C = 4 and count 2, inserting at 2 reads
    // slot 2, which exists because the count is below C.
    if (i > a->count() || a->count() >= C) return false;
    // the new slot keeps the contents of the element that was there
    T keep = i < a->count() ? a->data()[i] : a->data()[a->count()];
    // The copy in keep has to be taken before this call, since inserting changes what the slots
    // hold. Inserting at 0 into A, B therefore gives A, A, B.
    T* slot = a->insert(i);
    if (slot) *slot = keep;
    return slot != nullptr;
  }

private:
  // Nothing checks that a CArray<T, C> really lives at this address; it holds only if the
  // registered offset, element type and capacity all match the field.
  ArrayType* arr(void* owner) const { return reinterpret_cast<ArrayType*>(static_cast<char*>(owner) + _offset); }
};

// Carries no tag of its own: the kind of the owning Member decides which field is meaningful. Text
// defaults are held as pointers, so the characters must live as long as the descriptor, as string
// literals do.
union MemberDefault {
  int32_t i;
  uint32_t u;
  uint8_t b;
  const char* text;
  const char16_t* wtext;
  int64_t i64;
};

// One described field. The text pointers own nothing and must outlive the record. Both handlers
// start null; add_struct sets _struct and add_array sets _array, so check the kind before
// following either.
struct Member {
  const char* _name = "";
  uint32_t _kind = kindInt;
  const char* _type_name = nullptr;
  const char* _options = "";
  const char* _help = "";
  const char* _hint = "";
  uintptr_t _offset = 0;
  StructHandler* _struct = nullptr;
  ArrayHandler* _array = nullptr;
  // Empty braces initialize the first union field, so an untouched default reads as integer 0.
  MemberDefault _default{};

  const char* name() const;
  uint32_t kind() const { return _kind; }
  bool is_binary() const;
};

// The descriptive part of a Member without offset, default or handlers, for callers that list
// members but do not touch storage.
struct MemberInfo {
  const char* name = "";
  uint32_t kind = 0;
  const char* options = "";
  const char* help = "";
  const char* hint = "";
};

// Result of splitting one path, kept in fixed buffers so no allocation is needed for it. There is
// room for 8 parts and 220 characters of text; the extra byte in the buffer is for the terminating
// zero.
struct PathParts {
  static constexpr uint32_t MaxParts = 8;
  static constexpr uint32_t MaxText = 220;
  uint32_t count = 0;
  const char* part[MaxParts] = {};
  char text[MaxText + 1] = {};
};

void split_path(const char* path, PathParts* out);

void write_block_begin(uint32_t level, const char* name, io::OutStream& out);
void write_block_end(uint32_t level, io::OutStream& out);

class TypeDesc {
public:
  TypeDesc(const char* type_name, const char* class_name);
  virtual ~TypeDesc();
  // Members hold raw pointers to handlers made with new, so a copied descriptor would share them
  // with its source. Code passes descriptors by reference instead.
  TypeDesc(const TypeDesc&) = delete;
  TypeDesc& operator=(const TypeDesc&) = delete;

  const char* name() const { return _type_name; }
  const char* class_name() const { return _class_name; }
  // The type's own members; a base's members are reached through base().
  uint32_t member_total() const { return _members.count(); }
  // The index runs over the type's own members, so it must be below member_total(); a walk over
  // everything has to visit base() as well.
  const Member& member(uint32_t i) const { return _members[i]; }

  using BaseFn = const TypeDesc& (*)();
  // A type that extends another described type over the same storage and base address: the base's
  // members come first in load, store, text, dump, reset and the member list; a path or name is
  // answered by the own members first, else by the base.
  void set_base(BaseFn base) { _base = base; }
  // Calls the stored function on each use, so set_base may name a type whose descriptor has not
  // been built yet. Null means there is no base and ends a walk up the chain.
  const TypeDesc* base() const { return _base ? &_base() : nullptr; }
  // Reset then fills every slot of every array, recursively, with element defaults before emptying it,
  // so an element added later starts from the defaults.
  void set_reset_fills_slots(bool on) { _fill_slots = on; }
  bool reset_fills_slots() const { return _fill_slots; }

  Member* add_int(const char* name, uintptr_t offset, int32_t def, const char* options = "", const char* help = "",
                  const char* hint = "");
  // The default is the float's bit pattern, not a number to convert: pass float_default(1.0f),
  // which is 0x3F800000. Passing a plain 1 would mean a tiny denormal value.
  Member* add_float(const char* name, uintptr_t offset, uint32_t def_bits, const char* options = "",
                    const char* help = "", const char* hint = "");
  Member* add_bool(const char* name, uintptr_t offset, uint8_t def, const char* options = "", const char* help = "",
                   const char* hint = "");
  Member* add_color(const char* name, uintptr_t offset, uint32_t def, const char* options = "", const char* help = "",
                    const char* hint = "");
  Member* add_string64(const char* name, uintptr_t offset, const char* def, const char* options = "",
                       const char* help = "", const char* hint = "");
  Member* add_string256(const char* name, uintptr_t offset, const char* def, const char* options = "",
                        const char* help = "", const char* hint = "");
  // Neither wide string kind takes a default here, unlike the narrow string kinds.
  Member* add_wstring256(const char* name, uintptr_t offset, const char* options = "", const char* help = "",
                         const char* hint = "");
  Member* add_wstring2048(const char* name, uintptr_t offset, const char* options = "", const char* help = "",
                          const char* hint = "");
  Member* add_string32(const char* name, uintptr_t offset, const char* def, const char* options = "",
                       const char* help = "", const char* hint = "");
  // Both the enum type and the default item are given by name, not by numeric value.
  Member* add_enum(const char* name, uintptr_t offset, const char* enum_type, const char* def_item,
                   const char* options = "", const char* help = "", const char* hint = "");
  Member* add_tag(const char* name, uintptr_t offset, const char* set_name, const char* def_tags,
                  const char* options = "", const char* help = "", const char* hint = "");
  Member* add_date(const char* name, uintptr_t offset, int64_t def, const char* options = "", const char* help = "",
                   const char* hint = "");
  Member* add_timespan(const char* name, uintptr_t offset, int64_t def, const char* options = "",
                       const char* help = "", const char* hint = "");
  // Nested described type N embedded at offset; a null name means the nested type's name.
  template <class N>
  Member* add_struct(const char* name, uintptr_t offset, const char* options = "", const char* help = "",
                     const char* hint = "")
  {
    // The member record gets an empty string in place of null, while the handler below receives
    // the original pointer and can still tell that no name was given.
    Member* m = add(name ? name : "", kindStruct, offset, options, help, hint);
    m->_struct = new StructHandler(offset, name, &N::da_desc);
    return m;
  }
  // CArray<N, C> at offset; known by the element type's name.
  template <class N, uint32_t C>
  Member* add_array(uintptr_t offset, const char* options = "", const char* help = "", const char* hint = "")
  {
    // The record's own name is left empty because the name comes from the element type. Two arrays
    // of the same element type in one descriptor would therefore share a name.
    Member* m = add("", kindArray, offset, options, help, hint);
    // N and C are fixed into the handler here; afterwards the array is reached only through the
    // ArrayHandler interface.
    m->_array = new ArrayHandlerT<N, C>(offset);
    return m;
  }
  void finalize();

  const Member* find_member(uint32_t kind, const char* part, uint32_t* out_index = nullptr) const;
  const Member* find_own_member(uint32_t kind, const char* part, uint32_t* out_index = nullptr) const;
  const Member* find_any(const char* name) const;
  // With append false the call starts a fresh list, as Accessor::list_members does; append true
  // adds to what the caller has already collected.
  uint32_t list_members(Array<MemberInfo>* out, bool append) const;

  // Typed access by split path (Accessor forwards here).
  bool has_path(const void* obj, const PathParts& p, uint32_t first = 0) const;
  bool is_kind(const void* obj, uint32_t kind, const PathParts& p, uint32_t first = 0) const;
  // Storage of the member of the given kind at the path, or null.
  void* locate(void* obj, uint32_t kind, const PathParts& p, uint32_t first = 0, const Member** out = nullptr) const;
  bool reset_member(void* obj, const PathParts& p, uint32_t first = 0) const;

  uint32_t member_count(const void* obj, const char* name) const;
  uint32_t member_capacity(const char* name) const;
  Accessor* make_view(void* obj, const char* name, uint32_t index) const;
  bool erase_element(void* obj, const char* name, uint32_t index) const;
  bool clear_array(void* obj, const char* name) const;
  bool insert_element(void* obj, const char* name, uint32_t index) const;

  bool load(const ::DataNode* node, void* obj) const;
  bool store(const void* obj, uint32_t node, DataTree* tree) const;
  bool write_text(const void* obj, uint32_t level, io::OutStream& out) const;
  void dump(const void* obj, uint32_t level) const;
  void reset(void* obj) const;
  // Needs no descriptor, because the Member already carries the kind, offset and default.
  static void reset_one(const Member& m, void* obj);

private:
  // Takes the slot-filling choice as an argument, so it can be carried into nested types instead
  // of being read from each type's own flag.
  void reset_filling(void* obj, bool fill) const;
  static void reset_value(const Member& m, void* obj, bool fill);
  const Member* own_named(const char* name, bool structs_too) const;
  Member* add(const char* name, uint32_t kind, uintptr_t offset, const char* options, const char* help,
              const char* hint);

  const char* _type_name;
  const char* _class_name;
  Array<Member> _members;
  BaseFn _base = nullptr;
  bool _fill_slots = false;
};

// Typed operations on one described object. The interface splits dotted paths; views take one name.
class Accessor {
public:
  // Keeps both pointers without taking ownership, and the destructor releases neither, so the
  // object and its descriptor must outlive the accessor.
  Accessor(const TypeDesc* desc, void* obj, bool split) : _desc(desc), _obj(obj), _split(split) {}
  virtual ~Accessor() {}
  Accessor(const Accessor&) = delete;
  Accessor& operator=(const Accessor&) = delete;

  const TypeDesc* desc() const { return _desc; }
  void* instance() const { return _obj; }

  uint32_t list_members(Array<MemberInfo>* out) const { return _desc->list_members(out, false); }
  // This and the array calls below hand the name to the descriptor unsplit, even when the accessor
  // splits paths. To reach an array inside a nested object, first get an accessor for that object.
  uint32_t member_count(const char* name) const { return _desc->member_count(_obj, name); }
  uint32_t member_capacity(const char* name) const { return _desc->member_capacity(name); }
  Accessor* make_view(const char* name, uint32_t index) const { return _desc->make_view(_obj, name, index); }
  bool erase_element(const char* name, uint32_t index) { return _desc->erase_element(_obj, name, index); }
  bool clear_array(const char* name) { return _desc->clear_array(_obj, name); }
  bool insert_element(const char* name, uint32_t index) { return _desc->insert_element(_obj, name, index); }
  bool reset_member(const char* path);
  bool has_path(const char* path) const;

  // Each test passes one fixed kind, so it asks whether the path names a member of exactly that
  // kind, not whether the value could be converted.
  bool is_float(const char* path) const { return is(kindFloat, path); }
  bool is_int(const char* path) const { return is(kindInt, path); }
  bool is_bool(const char* path) const { return is(kindBool, path); }
  bool is_string64(const char* path) const { return is(kindString64, path); }
  bool is_string256(const char* path) const { return is(kindString256, path); }
  bool is_wstring256(const char* path) const { return is(kindWString256, path); }
  bool is_wstring2048(const char* path) const { return is(kindWString2048, path); }
  bool is_string32(const char* path) const { return is(kindString32, path); }
  bool is_color(const char* path) const { return is(kindColor, path); }
  bool is_date(const char* path) const { return is(kindDate, path); }
  bool is_timespan(const char* path) const { return is(kindTimespan, path); }
  bool is_enum(const char* path) const { return is(kindEnum, path); }
  bool is_tagset(const char* path) const { return is(kindTagSet, path); }

  float get_float(const char* path) const;
  int32_t get_int(const char* path) const;
  bool get_bool(const char* path) const;
  const char* get_string64(const char* path) const;
  const char* get_string256(const char* path) const;
  const char16_t* get_wstring256(const char* path) const;
  const char16_t* get_wstring2048(const char* path) const;
  // Returns a reference, so a failed lookup still needs a real object to refer to; dummy_name()
  // provides it. Compare against that or call is_string32 first to tell a miss from a stored name.
  const FixedName& get_string32(const char* path) const;
  uint32_t get_color(const char* path) const;
  EnumValue get_enum(const char* path) const;
  int64_t get_date(const char* path) const;
  int64_t get_timespan(const char* path) const;
  TagSetValue get_tagset(const char* path) const;

  // The float, int, string64 and string256 setters are virtual, so a derived accessor can replace
  // them. The remaining setters are not, and a call through Accessor always runs the version
  // declared here.
  virtual bool set_float(const char* path, float v);
  virtual bool set_int(const char* path, int32_t v);
  bool set_bool(const char* path, bool v);
  bool set_color(const char* path, uint32_t v);
  virtual bool set_string64(const char* path, const char* v);
  bool set_string32(const char* path, const char* v);
  virtual bool set_string256(const char* path, const char* v);
  bool set_wstring256(const char* path, const char16_t* v);
  bool set_wstring2048(const char* path, const char16_t* v);
  // Takes the item's name, whereas get_enum returns an EnumValue, so the two are not symmetric.
  bool set_enum(const char* path, const char* item);
  bool set_tagset(const char* path, const char* tags);
  bool set_date(const char* path, int64_t v);
  bool set_timespan(const char* path, int64_t v);

protected:
  bool is(uint32_t kind, const char* path) const;
  void* find(uint32_t kind, const char* path) const;
  void parts(const char* path, PathParts* p) const;

  const TypeDesc* _desc;
  void* _obj;
  // Fixed at construction and tells whether dots in a path separate parts or the whole text is one
  // name.
  bool _split;
};

// The static "<dummy>" name getters hand out when a path names nothing.
const FixedName& dummy_name();

} // namespace da
