/*
 * Reads and writes plain C++ objects through a table of their members, where a Member holds a
 * name, a kind and a byte offset. A TypeDesc is filled by the add functions and closed by
 * finalize; after that it resets, loads, stores, prints and dumps objects by walking its members,
 * the base type's first, and switching on the kind. Struct and array members are reached through
 * handlers that give the nested type and the nested object's address, so those walks recurse.
 * Accessor ties a descriptor to one object and resolves text paths through locate. Kinds are
 * matched exactly, since the address found is then cast to the kind's C++ type.
 */
#include "Core/da_TypeDesc.h"

#include <cstring>
#include <new>

#include "Core/core_DateTime.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/core_Timespan.h"
#include "Core/core_Utf.h"
#include "Core/da_DataTree.h"
#include "Core/da_Serializable.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"

namespace da {

namespace {

// A number read into an int member is cut towards zero; one beyond the member's range takes its nearest
// end and NaN gives 0, where a plain conversion would be undefined.
int32_t int_member_value(float v) { return da::number_to_int32(v); }

// Nothing here checks the type: T has to be the one that belongs to the member's kind, and the
// offset is counted in bytes from the start of the object.
template <class T>
T* at(void* obj, uintptr_t offset)
{
  return reinterpret_cast<T*>(static_cast<char*>(obj) + offset);
}
template <class T>
const T* at(const void* obj, uintptr_t offset)
{
  return reinterpret_cast<const T*>(static_cast<const char*>(obj) + offset);
}

// A part "name[i]": true with the name length and index; false for any other form.
bool indexed_part(const char* part, size_t* name_len, uint32_t* index)
{
  size_t n = std::strlen(part);
  if (n == 0 || part[n - 1] != ']') return false;
  // The last bracket opens the index: "items[12]" gives a name length of 5 and an index of 12,
  // built as 1 and then 1 * 10 + 2. Empty brackets pass and give 0.
  const char* open = std::strrchr(part, '[');
  if (!open) return false;
  uint32_t v = 0;
  for (const char* p = open + 1; p < part + n - 1; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint32_t(*p - '0');
  }
  *name_len = size_t(open - part);
  *index = v;
  return true;
}

const char* indent(uint32_t blanks)
{
  static const char spaces[] = "                                                                ";
  uint32_t n = blanks < 64 ? blanks : 64;
  // Returns the tail of one shared string: 8 blanks start at spaces + 56. Beyond 64 blanks the
  // indentation stops growing, which is level 16 in the text writer and level 32 in the dump.
  return spaces + (64 - n);
}

// A value that rounds to zero is written without its sign.
void float_text(float v, char (&buf)[64])
{
  StringUtil::format_float(buf, v);
  if (std::strcmp(buf, "-0") == 0) std::strcpy(buf, "0");
}

// A float written as raw bits is a number too, so switching a member's "Binary" option does not
// make older files unreadable.
bool is_number(const Attribute* a) { return a->type() == typeNumber || a->type() == typeBinaryFloat; }
// Dates and timespans are both held as 64-bit integers, so either type is taken for either kind.
bool is_time(const Attribute* a) { return a->type() == typeDate || a->type() == typeTimespan; }

// Whether an attribute's type may be loaded into a member of the kind; every other kind takes strings.
bool accepts(uint32_t kind, const Attribute* a)
{
  switch (kind) {
  case kindInt:
  case kindFloat: return is_number(a);
  case kindBool: return a->type() == typeBool;
  case kindColor: return a->type() == typeColor;
  case kindDate:
  case kindTimespan: return is_time(a);
  case kindWString256:
  case kindWString2048: return a->type() == typeUTF16String;
  // The text reader makes "#RRGGBB[AA]" a colour; a text member keeps it as that text.
  case kindString32:
  case kindString64:
  case kindString256: return a->type() == typeString || a->type() == typeColor;
  // Enums and tag sets land here: both are stored by name, not by value.
  default: return a->type() == typeString;
  }
}

// A text member's text of an attribute it accepts: a colour as "#RRGGBBAA" (the packed red byte first).
const char* member_text(const Attribute* a, char (&buf)[12])
{
  // The result points either at the attribute's own text or into the caller's buffer, so use it
  // while both are alive.
  if (a->type() != typeColor) return a->get_string();
  const uint32_t c = a->get_color();
  // 0x80332211 becomes "#11223380": nine characters and the closing zero, which fit the 12 bytes.
  format_string(buf, sizeof buf, "#%02X%02X%02X%02X", c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu, c >> 24);
  return buf;
}

const char* safe(const char* s) { return s ? s : ""; }

// The path into the parts' text, cut at MaxText characters; its length there.
size_t copy_text(const char* path, PathParts* out)
{
  size_t n = 0;
  while (n < PathParts::MaxText && path[n]) {
    out->text[n] = path[n];
    ++n;
  }
  out->text[n] = 0;
  return n;
}

} // namespace

// One shared name for failed lookups: get_string32 returns a reference, so it needs an object that
// outlives the call.
const FixedName& dummy_name()
{
  static FixedName dummy("<dummy>");
  return dummy;
}

// A struct without a name of its own goes by the name of its nested type.
const char* StructHandler::name() const { return _name && *_name ? _name : _nested().name(); }
const char* ArrayHandler::name() const { return type().name(); }

const char* Member::name() const
{
  // An array goes by its handler's name, whatever name the member was added under.
  if (_kind == kindArray && _array) return _array->name();
  if (_kind == kindStruct && _struct && !(_name && *_name)) return _struct->name();
  return _name;
}

// A substring test, so "Binary" may stand anywhere among the options, with case.
bool Member::is_binary() const { return _options && std::strstr(_options, "Binary") != nullptr; }

// Cuts a path at its dots in place: "a.b[2].c" becomes "a", "b[2]" and "c". The part pointers lead
// into out->text, so a plain copy of a PathParts would still point into the first one.
void split_path(const char* path, PathParts* out)
{
  out->count = 0;
  out->text[0] = 0;
  if (!path) return;
  size_t n = copy_text(path, out);
  if (n == 0) return;
  char* p = out->text;
  // Parts beyond MaxParts are dropped, so an overlong path resolves as its first MaxParts parts.
  while (out->count < PathParts::MaxParts) {
    out->part[out->count++] = p;
    char* dot = std::strchr(p, '.');
    if (!dot) break;
    *dot = 0;
    p = dot + 1;
  }
}

void write_block_begin(uint32_t level, const char* name, io::OutStream& out)
{
  out.printf("%s%s\n%s{\n", indent(level * 4), name, indent(level * 4));
}

void write_block_end(uint32_t level, io::OutStream& out) { out.printf("%s}\n", indent(level * 4)); }

TypeDesc::TypeDesc(const char* type_name, const char* class_name)
    : _type_name(type_name), _class_name(class_name), _members(&mem::std_mem())
{
}

TypeDesc::~TypeDesc()
{
  // The descriptor owns the handlers. They are deleted here and not by Member, because members are
  // copied by value when they are added.
  for (uint32_t i = 0; i < _members.count(); ++i) {
    delete _members[i]._struct;
    delete _members[i]._array;
  }
}

Member* TypeDesc::add(const char* name, uint32_t kind, uintptr_t offset, const char* options, const char* help,
                      const char* hint)
{
  Member m;
  // The texts are kept as pointers, so they have to outlive the descriptor; string literals do.
  // Null becomes "" so that later comparisons need no check.
  m._name = name ? name : "";
  m._kind = kind;
  m._offset = offset;
  m._options = safe(options);
  m._help = safe(help);
  m._hint = safe(hint);
  _members.add(1, &m, 8);
  // Points into the member array. The adders fill in the default right away, before another add
  // can change the array.
  return &_members[_members.count() - 1];
}

// Generates the adders that differ only in the kind, the type of the default and the field that
// holds it.
#define TARNIS_ADDER(fn, kind, type, field)                                                                  \
  Member* TypeDesc::fn(const char* name, uintptr_t offset, type def, const char* options, const char* help, \
                       const char* hint)                                                                     \
  {                                                                                                          \
    Member* m = add(name, kind, offset, options, help, hint);                                               \
    m->_default.field = def;                                                                                 \
    return m;                                                                                                \
  }
// The float default comes as its 32 raw bits, so 1.0f is passed as 0x3F800000, and reset_value
// copies those bits unchanged.
TARNIS_ADDER(add_int, kindInt, int32_t, i)
TARNIS_ADDER(add_float, kindFloat, uint32_t, u)
TARNIS_ADDER(add_bool, kindBool, uint8_t, b)
TARNIS_ADDER(add_color, kindColor, uint32_t, u)
TARNIS_ADDER(add_string64, kindString64, const char*, text)
TARNIS_ADDER(add_string256, kindString256, const char*, text)
TARNIS_ADDER(add_string32, kindString32, const char*, text)
TARNIS_ADDER(add_date, kindDate, int64_t, i64)
TARNIS_ADDER(add_timespan, kindTimespan, int64_t, i64)
#undef TARNIS_ADDER

Member* TypeDesc::add_wstring256(const char* name, uintptr_t offset, const char* options, const char* help,
                                 const char* hint)
{
  Member* m = add(name, kindWString256, offset, options, help, hint);
  // Wide strings take no default argument and reset to empty.
  m->_default.wtext = u"";
  return m;
}

Member* TypeDesc::add_wstring2048(const char* name, uintptr_t offset, const char* options, const char* help,
                                  const char* hint)
{
  Member* m = add(name, kindWString2048, offset, options, help, hint);
  m->_default.wtext = u"";
  return m;
}

Member* TypeDesc::add_enum(const char* name, uintptr_t offset, const char* enum_type, const char* def_item,
                           const char* options, const char* help, const char* hint)
{
  Member* m = add(name, kindEnum, offset, options, help, hint);
  // Only the names are kept here. reset_value and the value types look them up later, so the enum
  // need not be registered when the descriptor is built during static initialization.
  m->_type_name = enum_type;
  m->_default.text = def_item;
  return m;
}

Member* TypeDesc::add_tag(const char* name, uintptr_t offset, const char* set_name, const char* def_tags,
                          const char* options, const char* help, const char* hint)
{
  Member* m = add(name, kindTagSet, offset, options, help, hint);
  // The set name and the default tags are likewise resolved at reset, not here.
  m->_type_name = set_name;
  m->_default.text = def_tags;
  return m;
}

// Run once after the last member is added. Struct and array members take their handlers' names,
// replacing a name given to add, so the files and the paths use the same one.
void TypeDesc::finalize()
{
  for (uint32_t i = 0; i < _members.count(); ++i) {
    Member& m = _members[i];
    if (m._kind == kindStruct && m._struct) m._name = m._struct->name();
    if (m._kind == kindArray && m._array) m._name = m._array->name();
  }
}

const Member* TypeDesc::find_member(uint32_t kind, const char* part, uint32_t* out_index) const
{
  // An own member hides a base member of the same kind and name; one of another kind does not hide
  // it.
  if (const Member* m = find_own_member(kind, part, out_index)) return m;
  return _base ? base()->find_member(kind, part, out_index) : nullptr;
}

const Member* TypeDesc::find_own_member(uint32_t kind, const char* part, uint32_t* out_index) const
{
  if (!part) return nullptr;
  size_t name_len = 0;
  uint32_t index = 0;
  bool indexed = indexed_part(part, &name_len, &index);
  const Member* found = nullptr;
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    // The kind is part of the search, so two members may share a name as long as their kinds
    // differ.
    if (m._kind != kind) continue;
    const char* mn = m.name();
    if (indexed) {
      // With an index the search runs on and the last match wins; without one the first match is
      // returned at once.
      if (std::strlen(mn) == name_len && std::strncmp(mn, part, name_len) == 0) found = &m;
    } else if (std::strcmp(mn, part) == 0) {
      return &m;
    }
  }
  // Written only for a part that carried an index, so the caller has to preset its variable.
  if (found && out_index) *out_index = index;
  return found;
}

const Member* TypeDesc::find_any(const char* name) const
{
  // Compares the whole text and knows no index form: "items" is found, "items[0]" is not.
  for (uint32_t i = 0; i < _members.count(); ++i)
    if (std::strcmp(_members[i].name(), name) == 0) return &_members[i];
  return _base ? base()->find_any(name) : nullptr;
}

uint32_t TypeDesc::list_members(Array<MemberInfo>* out, bool append) const
{
  uint32_t inherited = 0;
  if (_base) {
    // The base puts its rows first and, without append, replaces what the array held. Setting
    // append afterwards makes the own rows follow: 3 inherited and 2 own members fill rows 0 to 4
    // and return 5.
    inherited = base()->list_members(out, append);
    append = true;
  }
  uint32_t first = append ? out->count() : 0;
  out->resize(first + _members.count());
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    MemberInfo& info = (*out)[first + i];
    info.name = m.name();
    info.kind = m._kind;
    info.options = m._options;
    info.help = m._help;
    info.hint = m._hint;
  }
  // Counts the rows added by this call, not those that were there before.
  return inherited + _members.count();
}

namespace {
// The described object a path part steps into, "name[i]" for an array element or a struct's name, with
// its type; null when the part names neither or the index is past the array's count.
// A type's own members answer before its base's.
const TypeDesc* nested(const TypeDesc& desc, void* obj, const char* part, void** child)
{
  for (const TypeDesc* d = &desc; d; d = d->base()) {
    // Preset to 0, so an array named without brackets means its first element.
    uint32_t index = 0;
    if (const Member* a = d->find_own_member(kindArray, part, &index)) {
      // Limited by the current count, not the capacity, so a path cannot reach an unused slot. A
      // bad index ends the search even if a base has an array of the same name.
      if (index >= a->_array->count(obj)) return nullptr;
      *child = a->_array->element(obj, index);
      return &a->_array->type();
    }
    if (const Member* s = d->find_own_member(kindStruct, part)) {
      *child = s->_struct->object(obj);
      return &s->_struct->type();
    }
  }
  return nullptr;
}
} // namespace

void* TypeDesc::locate(void* obj, uint32_t kind, const PathParts& p, uint32_t first, const Member** out) const
{
  // This wraps around when first lies past the parts; the check below returns before n is used.
  uint32_t n = p.count - first;
  if (!obj || p.count <= first) return nullptr;
  const char* part = p.part[first];
  // For "a.b[2].c" the calls step into a, then into element 2 of b, and only the last call, with
  // one part left, compares the wanted kind with c.
  if (n == 1) {
    const Member* m = find_member(kind, part);
    if (!m) return nullptr;
    if (out) *out = m;
    // The member may come from the base type, yet its offset is added to the same address, so a
    // described base has to start where the object starts.
    return at<char>(obj, m->_offset);
  }
  void* child = nullptr;
  const TypeDesc* t = nested(*this, obj, part, &child);
  return t ? t->locate(child, kind, p, first + 1, out) : nullptr;
}

bool TypeDesc::has_path(const void* obj, const PathParts& p, uint32_t first) const
{
  if (!obj || p.count <= first) return false;
  // The last part may name a member of any kind, including a whole struct or array, which locate
  // finds only when asked for that kind.
  if (p.count - first == 1) return find_any(p.part[first]) != nullptr;
  void* child = nullptr;
  const TypeDesc* t = nested(*this, const_cast<void*>(obj), p.part[first], &child);
  return t && t->has_path(child, p, first + 1);
}

bool TypeDesc::is_kind(const void* obj, uint32_t kind, const PathParts& p, uint32_t first) const
{
  return locate(const_cast<void*>(obj), kind, p, first) != nullptr;
}

bool TypeDesc::reset_member(void* obj, const PathParts& p, uint32_t first) const
{
  if (!obj || p.count <= first) return false;
  if (p.count - first == 1) {
    bool any = false;
    // No early exit: members of different kinds may share the name, and all own ones are reset.
    // The base is asked only when none matched.
    for (uint32_t i = 0; i < _members.count(); ++i) {
      if (std::strcmp(_members[i].name(), p.part[first]) != 0) continue;
      // A path that ends at a struct or an array resets the whole of it.
      reset_one(_members[i], obj);
      any = true;
    }
    return any || (_base && base()->reset_member(obj, p, first));
  }
  void* child = nullptr;
  const TypeDesc* t = nested(*this, obj, p.part[first], &child);
  return t && t->reset_member(child, p, first + 1);
}

const Member* TypeDesc::own_named(const char* name, bool structs_too) const
{
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    // With structs_too false only arrays can be returned, which lets the callers that edit arrays
    // use _array unchecked. Despite the name, the base is searched as well.
    if (m._kind != kindArray && !(structs_too && m._kind == kindStruct)) continue;
    if (std::strcmp(m.name(), name) == 0) return &m;
  }
  return _base ? base()->own_named(name, structs_too) : nullptr;
}

uint32_t TypeDesc::member_count(const void* obj, const char* name) const
{
  const Member* m = own_named(name, true);
  if (!m) return 0;
  // A struct counts as one element, so a caller can loop over structs and arrays alike; an unknown
  // name gives 0.
  return m->_kind == kindArray ? m->_array->count(obj) : 1;
}

uint32_t TypeDesc::member_capacity(const char* name) const
{
  const Member* m = own_named(name, true);
  if (!m) return 0;
  return m->_kind == kindArray ? m->_array->capacity() : 1;
}

Accessor* TypeDesc::make_view(void* obj, const char* name, uint32_t index) const
{
  const Member* m = own_named(name, true);
  if (!m) return nullptr;
  if (m->_kind == kindArray) {
    // Bounded by the capacity, not the count, so a view may be made of a slot that is not in use
    // yet.
    if (index >= m->_array->capacity()) return nullptr;
    return new ElementView(&m->_array->type(), m->_array->element(obj, index));
  }
  // The index is ignored for a struct. As with the element view, the object comes from new and the
  // caller has to delete it.
  return new MemberView(&m->_struct->type(), m->_struct->object(obj));
}

bool TypeDesc::erase_element(void* obj, const char* name, uint32_t index) const
{
  const Member* m = own_named(name, false);
  return m && m->_array->erase(obj, index);
}

bool TypeDesc::clear_array(void* obj, const char* name) const
{
  const Member* m = own_named(name, false);
  if (!m) return false;
  // Only the count is set here; no element is reset to its defaults.
  m->_array->set_count(obj, 0);
  return true;
}

bool TypeDesc::insert_element(void* obj, const char* name, uint32_t index) const
{
  const Member* m = own_named(name, false);
  return m && m->_array->insert(obj, index);
}

// Resets a single member without forcing unused array slots to be filled; a nested type's own
// _fill_slots still applies.
void TypeDesc::reset_one(const Member& m, void* obj) { reset_value(m, obj, false); }

// The fill flag asks for defaults in array slots beyond the count too. It passes down through
// structs and arrays, and a nested type can switch it on for its own part.
void TypeDesc::reset_value(const Member& m, void* obj, bool fill)
{
  switch (m._kind) {
  case kindInt:
  case kindFloat:
  // These kinds share four bytes of the default, so one copy serves them and a float keeps its
  // exact bits.
  case kindColor: *at<uint32_t>(obj, m._offset) = m._default.u; break;
  // Keeps the stored byte at 0 or 1 whatever default was given.
  case kindBool: *at<uint8_t>(obj, m._offset) = m._default.b & 1; break;
  case kindDate:
  case kindTimespan: *at<int64_t>(obj, m._offset) = m._default.i64; break;
  case kindString64: at<String64>(obj, m._offset)->set(safe(m._default.text)); break;
  case kindString256: at<String256>(obj, m._offset)->set(safe(m._default.text)); break;
  case kindString32: at<FixedName>(obj, m._offset)->assign(safe(m._default.text)); break;
  case kindWString256: at<WString256>(obj, m._offset)->assign(m._default.wtext ? m._default.wtext : u""); break;
  case kindWString2048: at<WString2048>(obj, m._offset)->assign(m._default.wtext ? m._default.wtext : u""); break;
  case kindEnum: {
    EnumValue* v = at<EnumValue>(obj, m._offset);
    v->set_type(calc_hash(safe(m._type_name)));
    // The set or enum type has to be chosen first, since the default is looked up by name within
    // it. Without a default item the value stays as set_type leaves it.
    if (m._default.text && *m._default.text) v->set(m._default.text);
    break;
  }
  case kindTagSet: {
    TagSetValue* v = at<TagSetValue>(obj, m._offset);
    v->set_type(calc_hash(safe(m._type_name)));
    // Set even when empty: set replaces the mask, so tags from before the reset do not survive.
    v->set(safe(m._default.text));
    break;
  }
  case kindStruct: {
    const TypeDesc& t = m._struct->type();
    t.reset_filling(m._struct->object(obj), fill || t._fill_slots);
    break;
  }
  case kindArray: {
    const ArrayHandler& h = *m._array;
    // With filling on, the loop covers the capacity: an array of 8 slots holding 2 elements gets
    // all 8 reset before the count drops to 0. Otherwise the slots keep their old contents, and
    // load resets the ones it uses.
    if (fill || h.type()._fill_slots)
      for (uint32_t k = 0; k < h.capacity(); ++k) h.type().reset_filling(h.element(obj, k), true);
    h.set_count(obj, 0);
    break;
  }
  default: break;
  }
}

void TypeDesc::reset(void* obj) const { reset_filling(obj, _fill_slots); }

void TypeDesc::reset_filling(void* obj, bool fill) const
{
  if (!obj) return;
  // The base's own flag affects only the base's members, while a flag passed in reaches both
  // parts.
  if (_base) base()->reset_filling(obj, fill || base()->_fill_slots);
  for (uint32_t i = 0; i < _members.count(); ++i) reset_value(_members[i], obj, fill);
}

// Overlays a node on the object. What the node lacks keeps its value, except for arrays, so a
// caller who wants defaults for missing attributes has to reset first. False comes back for a
// missing node or object, not for attributes that could not be used.
bool TypeDesc::load(const ::DataNode* node, void* obj) const
{
  if (!node || !obj) return false;
  // Base members are read from the same node, not from a child node.
  if (_base && !base()->load(node, obj)) return false;
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    if (m._kind == kindStruct) {
      if (const ::DataNode* child = node->find_child(m.name())) m._struct->type().load(child, m._struct->object(obj));
      continue;
    }
    if (m._kind == kindArray) {
      Array<::DataNode*> found(&mem::tmp_mem());
      node->find_children(m.name(), &found);
      const ArrayHandler& h = *m._array;
      // Surplus nodes are dropped: 5 nodes for a capacity of 4 load the first 4. No matching node
      // at all empties the array.
      uint32_t n = found.count() < h.capacity() ? found.count() : h.capacity();
      h.set_count(obj, n);
      for (uint32_t k = 0; k < n; ++k) {
        void* e = h.element(obj, k);
        // Slots are reused, so an attribute missing from this element's node must give the default
        // and not the value an earlier element left there.
        h.type().reset(e);
        h.type().load(found[k], e);
      }
      continue;
    }
    const Attribute* a = node->find_attribute(m.name());
    if (!a) continue;
    char colour_text[12];
    if (!accepts(m._kind, a)) {
      // A colour in another notation (0xAARRGGBB, a number) reads as text: it must not pass for loaded.
      if (m._kind == kindColor && a->type() == typeString)
        Log::error(_type_name, "attribute \"%s\" = \"%s\" is not a colour (#RRGGBB or #RRGGBBAA), kept the value\n",
                   m.name(), a->get_string() ? a->get_string() : "");
      else if (a->type() != typeNone)
        Log::warning(_type_name, "attribute \"%s\" has the wrong type, kept the value\n", m.name());
      continue;
    }
    switch (m._kind) {
    // The attribute holds a float, so the conversion to int has to be range-checked.
    case kindInt: *at<int32_t>(obj, m._offset) = int_member_value(a->get_number()); break;
    case kindFloat: *at<float>(obj, m._offset) = a->get_number(); break;
    case kindBool: *at<uint8_t>(obj, m._offset) = a->get_bool() ? 1 : 0; break;
    case kindColor: *at<uint32_t>(obj, m._offset) = a->get_color(); break;
    case kindDate:
    case kindTimespan: *at<int64_t>(obj, m._offset) = a->get_int64(); break;
    case kindString64: at<String64>(obj, m._offset)->set(member_text(a, colour_text)); break;
    case kindString256: at<String256>(obj, m._offset)->set(member_text(a, colour_text)); break;
    case kindString32: at<FixedName>(obj, m._offset)->assign(member_text(a, colour_text)); break;
    case kindWString256: at<WString256>(obj, m._offset)->assign(a->get_wstring()); break;
    case kindWString2048: at<WString2048>(obj, m._offset)->assign(a->get_wstring()); break;
    // The name is looked up in the enum type the value already has. That type is chosen at reset,
    // not by load.
    case kindEnum: at<EnumValue>(obj, m._offset)->set(a->get_string()); break;
    case kindTagSet: at<TagSetValue>(obj, m._offset)->set(a->get_string()); break;
    default: break;
    }
  }
  return true;
}

// Builds the tree that load reads back. A failed allocation of a node or attribute returns false
// and leaves what was added so far in the tree.
bool TypeDesc::store(const void* obj, uint32_t node, DataTree* tree) const
{
  if (!obj || !tree) return false;
  if (_base && !base()->store(obj, node, tree)) return false;
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    if (m._kind == kindStruct) {
      // Nodes are passed by index and a negative index means failure, hence the test before the
      // cast.
      int32_t child = tree->add_node(node, m.name());
      if (child < 0 || !m._struct->type().store(m._struct->object(const_cast<void*>(obj)), uint32_t(child), tree))
        return false;
      continue;
    }
    if (m._kind == kindArray) {
      const ArrayHandler& h = *m._array;
      void* o = const_cast<void*>(obj);
      for (uint32_t k = 0; k < h.count(o); ++k) {
        // Elements become sibling nodes with the same name. Their order in the tree is the only
        // record of their index.
        int32_t child = tree->add_node(node, h.type().name());
        if (child < 0 || !h.type().store(h.element(o, k), uint32_t(child), tree)) return false;
      }
      continue;
    }
    Attribute* a = tree->add_attribute(node, m.name());
    if (!a) return false;
    switch (m._kind) {
    case kindInt: a->set_number(float(*at<int32_t>(obj, m._offset))); break;
    case kindFloat:
      // Raw bits bring back exactly the same float, without a trip through decimal text.
      if (m.is_binary()) a->set_binary_float(*at<uint32_t>(obj, m._offset));
      else a->set_number(*at<float>(obj, m._offset));
      break;
    case kindBool: a->set_bool(*at<uint8_t>(obj, m._offset) != 0); break;
    case kindColor: a->set_color(*at<uint32_t>(obj, m._offset)); break;
    case kindDate: a->set_date(*at<int64_t>(obj, m._offset)); break;
    case kindTimespan: a->set_timespan(*at<int64_t>(obj, m._offset)); break;
    case kindString64: a->set_string(tree->alloc_string(at<String64>(obj, m._offset)->c_str())); break;
    case kindString256: a->set_string(tree->alloc_string(at<String256>(obj, m._offset)->c_str())); break;
    case kindString32: a->set_string(tree->alloc_string(at<FixedName>(obj, m._offset)->c_str())); break;
    case kindWString256: a->set_wstring(tree->alloc_wstring(at<WString256>(obj, m._offset)->c_str())); break;
    case kindWString2048: a->set_wstring(tree->alloc_wstring(at<WString2048>(obj, m._offset)->c_str())); break;
    case kindEnum: a->set_string(tree->alloc_string(at<EnumValue>(obj, m._offset)->name())); break;
    // to_string returns a shared buffer that the next tag member overwrites, so that pointer must
    // not go into the attribute directly.
    case kindTagSet: a->set_string(tree->alloc_string(at<TagSetValue>(obj, m._offset)->to_string())); break;
    default: break;
    }
  }
  return true;
}

bool TypeDesc::write_text(const void* obj, uint32_t level, io::OutStream& out) const
{
  if (!obj) return false;
  if (_base && !base()->write_text(obj, level, out)) return false;
  // Braces stand at the level's indentation and members four blanks further in, so a nested block
  // at level + 1 lines up with the members around it.
  const char* ind = indent(level * 4);
  void* o = const_cast<void*>(obj);
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    const char* name = m.name();
    switch (m._kind) {
    // The letter after the colon gives the value's type in the text: n for numbers, f for raw
    // float bits, b, c, s, d, t and w for the others.
    case kindInt: out.printf("%s    %s:n = %i\n", ind, name, *at<int32_t>(obj, m._offset)); break;
    case kindFloat:
      if (m.is_binary()) {
        // 1.0 is written as 0x3F800000 with 1.0000 beside it as a comment, which is for the human
        // reader only.
        out.printf("%s    %s:f = 0x%08X /* %.4f  */\n", ind, name, *at<uint32_t>(obj, m._offset),
                   double(*at<float>(obj, m._offset)));
      } else {
        char buf[64];
        float_text(*at<float>(obj, m._offset), buf);
        out.printf("%s    %s:n = %s\n", ind, name, buf);
      }
      break;
    case kindBool: out.printf("%s    %s:b = %s\n", ind, name, *at<uint8_t>(obj, m._offset) ? "true" : "false"); break;
    case kindColor: {
      uint32_t c = *at<uint32_t>(obj, m._offset);
      // Red comes first, from the lowest byte, in the same order as member_text.
      out.printf("%s    %s:c = #%02X%02X%02X%02X\n", ind, name, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
      break;
    }
    case kindString64:
    case kindString256:
    case kindString32: {
      // every string kind is escaped, so a quote or line feed cannot break the file
      char buf[520];
      const char* text = m._kind == kindString64    ? at<String64>(obj, m._offset)->c_str()
                         : m._kind == kindString256 ? at<String256>(obj, m._offset)->c_str()
                                                    : at<FixedName>(obj, m._offset)->c_str();
      StringUtil::escape_quotes(text, sizeof(buf), buf);
      out.printf("%s    %s:s = \"%s\"\n", ind, name, buf);
      break;
    }
    case kindDate:
    case kindTimespan: {
      char buf[64];
      int64_t v = *at<int64_t>(obj, m._offset);
      if (m._kind == kindDate) DateTime(v).format(sizeof(buf), buf);
      else Timespan(v).format(sizeof(buf), buf);
      // Trailing line ends are cut so that the closing quote stays on the same line as the value.
      size_t n = std::strlen(buf);
      while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
      out.printf("%s    %s:%c = \"%s\"\n", ind, name, m._kind == kindDate ? 'd' : 't', buf);
      break;
    }
    case kindWString256:
    case kindWString2048: {
      // A UTF-16 unit needs at most three bytes of UTF-8 (a surrogate pair takes four for its two
      // units), so this holds 1024 units and the closing zero.
      char buf[3 * 1024 + 4];
      const char16_t* w = m._kind == kindWString256 ? at<WString256>(obj, m._offset)->c_str()
                                                    : at<WString2048>(obj, m._offset)->c_str();
      utf16_to_utf8(w, sizeof(buf) - 1, buf);
      out.printf("%s    %s:w = [[%s]]\n", ind, name, buf);
      break;
    }
    case kindEnum: {
      // quoted: "<unknown>" holds characters a plain value may not
      char buf[260];
      StringUtil::escape_quotes(at<EnumValue>(obj, m._offset)->name(), sizeof(buf), buf);
      out.printf("%s    %s:s = \"%s\"\n", ind, name, buf);
      break;
    }
    // Printed at once, before another call can overwrite the shared buffer of to_string.
    case kindTagSet: out.printf("%s    %s:s = \"%s\"\n", ind, name, at<TagSetValue>(obj, m._offset)->to_string()); break;
    case kindStruct:
      out.printf("\n");
      write_block_begin(level + 1, name, out);
      m._struct->type().write_text(m._struct->object(o), level + 1, out);
      write_block_end(level + 1, out);
      break;
    case kindArray: {
      out.printf("\n");
      const ArrayHandler& h = *m._array;
      for (uint32_t k = 0; k < h.count(o); ++k) {
        // The header repeats the element type's name for each block, which is how load gathers the
        // elements again.
        write_block_begin(level + 1, h.type().name(), out);
        h.type().write_text(h.element(o, k), level + 1, out);
        write_block_end(level + 1, out);
      }
      break;
    }
    default: break;
    }
  }
  return true;
}

// Writes the object to the log for reading by people; unlike write_text, its output carries no
// type letters and is not escaped.
void TypeDesc::dump(const void* obj, uint32_t level) const
{
  if (!obj) return;
  if (_base) base()->dump(obj, level);
  const char* ind = indent(level * 2);
  void* o = const_cast<void*>(obj);
  for (uint32_t i = 0; i < _members.count(); ++i) {
    const Member& m = _members[i];
    const char* name = m.name();
    switch (m._kind) {
    case kindInt: Log::printf("%s%s = %i\n", ind, name, *at<int32_t>(obj, m._offset)); break;
    case kindFloat: Log::printf("%s%s = %f\n", ind, name, double(*at<float>(obj, m._offset))); break;
    case kindBool: Log::printf("%s%s = %s\n", ind, name, *at<uint8_t>(obj, m._offset) ? "true" : "false"); break;
    case kindColor: Log::printf("%s%s = %08X\n", ind, name, *at<uint32_t>(obj, m._offset)); break;
    case kindString64: Log::printf("%s%s = \"%s\"\n", ind, name, at<String64>(obj, m._offset)->c_str()); break;
    case kindString256: Log::printf("%s%s = \"%s\"\n", ind, name, at<String256>(obj, m._offset)->c_str()); break;
    case kindDate:
    case kindTimespan: {
      char buf[64];
      int64_t v = *at<int64_t>(obj, m._offset);
      if (m._kind == kindDate) DateTime(v).format(sizeof(buf), buf);
      else Timespan(v).format(sizeof(buf), buf);
      size_t n = std::strlen(buf);
      while (n > 0 && buf[n - 1] == '\n') buf[--n] = 0;
      Log::printf("%s%s = %s\n", ind, name, buf);
      break;
    }
    case kindWString256:
    case kindWString2048: {
      const char16_t* w;
      uint32_t bytes;
      if (m._kind == kindWString256) {
        w = at<WString256>(obj, m._offset)->c_str();
        bytes = at<WString256>(obj, m._offset)->byte_size();
      } else {
        w = at<WString2048>(obj, m._offset)->c_str();
        bytes = at<WString2048>(obj, m._offset)->byte_size();
      }
      Log::printf("%s%s = (UTF16)\n", ind, name);
      Log::print("%p =\n", static_cast<const void*>(w));
      // Wide text is shown as a hex dump of its bytes instead of being converted for the log.
      Log::dump_hex(w, bytes);
      break;
    }
    case kindString32: {
      const FixedName* f = at<FixedName>(obj, m._offset);
      Log::printf("%s%s = \"%s\" [%08X]\n", ind, name, f->c_str(), f->hash());
      break;
    }
    case kindEnum: {
      const EnumValue* v = at<EnumValue>(obj, m._offset);
      // The value appears twice, in decimal and in hex, which helps with enums used as flags.
      Log::printf("%s%s = %s (%u, %08X)\n", ind, name, v->name(), uint32_t(v->value()), uint32_t(v->value()));
      break;
    }
    case kindTagSet: {
      const TagSetValue* v = at<TagSetValue>(obj, m._offset);
      Log::printf("%s%s = %s (%08X)\n", ind, name, v->to_string(), v->mask());
      break;
    }
    case kindStruct:
      Log::printf("%s%s :\n", ind, m._struct->name());
      m._struct->type().dump(m._struct->object(o), level + 1);
      break;
    case kindArray: {
      const ArrayHandler& h = *m._array;
      Log::printf("%s%s (%u) :\n", ind, h.name(), h.count(o));
      for (uint32_t k = 0; k < h.count(o); ++k) {
        Log::printf("%s%s[%u] :\n", indent((level + 1) * 2), h.name(), k);
        // Two levels deeper, because the element's own label already takes the level in between.
        h.type().dump(h.element(o, k), level + 2);
      }
      break;
    }
    default: break;
    }
  }
}

// --- Accessor ---

void Accessor::parts(const char* path, PathParts* p) const
{
  // Whether dots separate parts is fixed when the accessor is built. The member and element views
  // switch it off, so "a.b" is looked up there as one name and their nested objects need a view of
  // their own.
  if (_split) {
    split_path(path, p);
    return;
  }
  // a view takes one member name and never splits it
  p->count = 0;
  if (!path || !*path) return;
  copy_text(path, p);
  p->part[0] = p->text;
  p->count = 1;
}

bool Accessor::is(uint32_t kind, const char* path) const { return find(kind, path) != nullptr; }

// Returns an address inside the object, or null when the path, the kind or the object is missing.
// The getters and setters below cast it without a further check, so the kind they pass has to
// match the type they cast to.
void* Accessor::find(uint32_t kind, const char* path) const
{
  PathParts p;
  parts(path, &p);
  return _desc->locate(_obj, kind, p);
}

bool Accessor::has_path(const char* path) const
{
  PathParts p;
  parts(path, &p);
  return _desc->has_path(_obj, p);
}

bool Accessor::reset_member(const char* path)
{
  PathParts p;
  parts(path, &p);
  return _desc->reset_member(_obj, p);
}

float Accessor::get_float(const char* path) const
{
  // No conversion between kinds: asking for a float at the path of an int member gives 0.
  const float* v = static_cast<const float*>(find(kindFloat, path));
  return v ? *v : 0.0f;
}
int32_t Accessor::get_int(const char* path) const
{
  const int32_t* v = static_cast<const int32_t*>(find(kindInt, path));
  return v ? *v : 0;
}
bool Accessor::get_bool(const char* path) const
{
  const uint8_t* v = static_cast<const uint8_t*>(find(kindBool, path));
  return v ? *v != 0 : false;
}
uint32_t Accessor::get_color(const char* path) const
{
  const uint32_t* v = static_cast<const uint32_t*>(find(kindColor, path));
  // A missing colour reads as 0xFFFFFFFF, opaque white, not as 0.
  return v ? *v : 0xFFFFFFFFu;
}
const char* Accessor::get_string64(const char* path) const
{
  const String64* v = static_cast<const String64*>(find(kindString64, path));
  // Null tells a missing member apart from an empty string; callers have to check for it before
  // using the text.
  return v ? v->c_str() : nullptr;
}
const char* Accessor::get_string256(const char* path) const
{
  const String256* v = static_cast<const String256*>(find(kindString256, path));
  return v ? v->c_str() : nullptr;
}
const char16_t* Accessor::get_wstring256(const char* path) const
{
  const WString256* v = static_cast<const WString256*>(find(kindWString256, path));
  return v ? v->c_str() : nullptr;
}
const char16_t* Accessor::get_wstring2048(const char* path) const
{
  const WString2048* v = static_cast<const WString2048*>(find(kindWString2048, path));
  return v ? v->c_str() : nullptr;
}
const FixedName& Accessor::get_string32(const char* path) const
{
  const FixedName* v = static_cast<const FixedName*>(find(kindString32, path));
  return v ? *v : dummy_name();
}
EnumValue Accessor::get_enum(const char* path) const
{
  const EnumValue* v = static_cast<const EnumValue*>(find(kindEnum, path));
  // Returned by value, so changing the result does not touch the object.
  return v ? *v : EnumValue();
}
int64_t Accessor::get_date(const char* path) const
{
  const int64_t* v = static_cast<const int64_t*>(find(kindDate, path));
  // A missing date reads as the current time, so two calls can differ; use is() to find out
  // whether the member exists.
  return v ? *v : DateTime::now().value();
}
int64_t Accessor::get_timespan(const char* path) const
{
  const int64_t* v = static_cast<const int64_t*>(find(kindTimespan, path));
  return v ? *v : 0;
}
TagSetValue Accessor::get_tagset(const char* path) const
{
  const TagSetValue* v = static_cast<const TagSetValue*>(find(kindTagSet, path));
  // The fallback is an empty mask of the "Default" set.
  return v ? *v : TagSetValue();
}

// Generates the plain setters: they return false and write nothing when no member of that kind is
// at the path. Serializable overrides the float, int, string64 and string256 ones to refuse paths
// with a text override.
#define TARNIS_SETTER(fn, kind, type, stmt)                 \
  bool Accessor::fn(const char* path, type value)           \
  {                                                         \
    void* p = find(kind, path);                             \
    if (!p) return false;                                   \
    stmt;                                                   \
    return true;                                            \
  }
// Null text is stored as an empty string, and for an enum or a tag set it is looked up as an empty
// name or list.
TARNIS_SETTER(set_float, kindFloat, float, *static_cast<float*>(p) = value)
TARNIS_SETTER(set_int, kindInt, int32_t, *static_cast<int32_t*>(p) = value)
TARNIS_SETTER(set_bool, kindBool, bool, *static_cast<uint8_t*>(p) = value ? 1 : 0)
TARNIS_SETTER(set_color, kindColor, uint32_t, *static_cast<uint32_t*>(p) = value)
TARNIS_SETTER(set_string64, kindString64, const char*, static_cast<String64*>(p)->set(value ? value : ""))
TARNIS_SETTER(set_string256, kindString256, const char*, static_cast<String256*>(p)->set(value ? value : ""))
TARNIS_SETTER(set_string32, kindString32, const char*, static_cast<FixedName*>(p)->assign(value ? value : ""))
TARNIS_SETTER(set_wstring256, kindWString256, const char16_t*,
              static_cast<WString256*>(p)->assign(value ? value : u""))
TARNIS_SETTER(set_wstring2048, kindWString2048, const char16_t*,
              static_cast<WString2048*>(p)->assign(value ? value : u""))
TARNIS_SETTER(set_enum, kindEnum, const char*, static_cast<EnumValue*>(p)->set(value ? value : ""))
TARNIS_SETTER(set_tagset, kindTagSet, const char*, static_cast<TagSetValue*>(p)->set(value ? value : ""))
TARNIS_SETTER(set_date, kindDate, int64_t, *static_cast<int64_t*>(p) = value)
TARNIS_SETTER(set_timespan, kindTimespan, int64_t, *static_cast<int64_t*>(p) = value)
#undef TARNIS_SETTER

} // namespace da
