/*
 * Turns entity nodes of configuration files into prototypes held in one table keyed by type hash,
 * and keeps them current while the program runs. load_prototypes lists and parses the files and
 * hands each entity node to add_prototype, which gives the part descriptions to their part classes
 * and stores the uids it gets back. Files found through the archive file system are remembered
 * with their write time. check_prototype_files compares those times about once a second and sends
 * the nodes of changed files to reload_prototype, which edits the stored records in place. Table,
 * watch list and countdown live in one shared state object.
 */
#include "Engine/Game/g_EntityPrototype.h"

#include <cctype>
#include <cstring>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

namespace game {

namespace {

constexpr const char* PrototypeChannel = "game.Entity";

struct PrototypeState {
  PrototypeTable table;
  Array<WatchedFile> watched{&mem::tmp_mem()};
  // Seconds left until the next look at the watched files; set back to one after each look, so the
  // file system is not queried every frame.
  float countdown = 1.0f;
};

// Built on the first call, so its users do not depend on the order in which static objects of
// different source files are constructed.
PrototypeState& proto_state()
{
  static PrototypeState state;
  return state;
}

// Breaks only when assert_failed returns true; otherwise it returns, and the caller goes on with
// its own fallback or refusal.
void prototype_report(const char* expression, const char* message, int line)
{
  if (assert_failed(expression, message, __FILE__, line, false)) TARNIS_BREAK();
}

// The text of a string attribute; a missing attribute gives null, another kind is reported.
const char* prototype_string_attr(const DataNode* node, const char* name)
{
  const da::Attribute* a = node->find_attribute(name);
  if (!a) return nullptr;
  if (a->type() != da::typeString) {
    prototype_report("_type == typeString", "", __LINE__);
    return nullptr;
  }
  return a->get_string();
}

// A number attribute's value, or the fallback when it is absent or not a number (reported).
float prototype_number_attr(const DataNode* node, const char* name, float fallback)
{
  const da::Attribute* a = node->find_attribute(name);
  if (!a) return fallback;
  if (a->type() != da::typeNumber && a->type() != da::typeBinaryFloat) {
    prototype_report("_type == typeNumber || _type == typeBinaryFloat", "", __LINE__);
    return fallback;
  }
  return a->get_number();
}

// Case-insensitive, with '/' and '\' alike.
bool prototype_path_begins_with(const char* path, const char* prefix)
{
  for (; *prefix; ++path, ++prefix) {
    // The cast keeps bytes above 127 from turning negative, which std::tolower does not accept.
    char a = *path == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*path)));
    char b = *prefix == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*prefix)));
    // A path that ends before the prefix does is no match: "a/b" against "a/bc" stops at the
    // terminator after the b.
    if (!*path || a != b) return false;
  }
  return true;
}

// Through the archive file system when the file was found there, else from the disk.
bool parse_prototype_file(const char* path, uint32_t slot, DataTree& tree)
{
  DataParser parser;
  if (slot != io::FileSystem::kSlotArchive) return parser.parse_file(path, tree);
  parser.set_use_archive(true);
  io::FileSystem* fs = io::get_file_system(slot);
  io::InStream* in = fs->open_read(path);
  if (!in) {
    Log::error("DataParser", "failed to open config file \"%s\" for reading\n", path);
    return false;
  }
  // The result is held back so that the stream is closed whether or not the parse succeeded, and
  // by the file system that opened it.
  bool ok = parser.parse(*in, tree);
  fs->close(in);
  return ok;
}

// Calls fn for the "entity" nodes found from the root; a tree without a root is passed over. fn is
// a plain function pointer, so a lambda given here cannot capture anything.
void prototype_for_each_entity(DataTree& tree, void (*fn)(const DataNode*))
{
  const DataNode* root = tree.root_node();
  if (!root) return;
  Array<DataNode*> nodes(&mem::tmp_mem());
  root->find_children("entity", &nodes);
  for (DataNode* n : nodes) fn(n);
}

// Null counts as empty text, so a part without an id attribute equals a stored part whose id is
// empty.
bool prototype_same_text(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

} // namespace

EntityPrototype::EntityPrototype() : tags(calc_hash(EntityTagSet)) {}

PrototypeTable& prototype_table() { return proto_state().table; }

// Key 0 marks a free slot, so hash 0 is turned away before the lookup. The pointer leads into the
// table itself: a reload changes the record behind it, and it must not be kept across
// reset_prototypes.
const EntityPrototype* find_prototype(uint32_t type_hash)
{
  if (type_hash == 0) return nullptr;
  auto* e = proto_state().table.find(type_hash);
  return e ? &e->value : nullptr;
}

// Goes straight to insert, without the check for an existing type that add_prototype makes, so it
// can be called repeatedly.
void enter_empty_prototype()
{
  EntityPrototype empty;
  empty.type.assign(EmptyPrototypeName);
  proto_state().table.insert(empty.type.hash(), empty);
}

const Array<WatchedFile>& watched_prototype_files() { return proto_state().watched; }
float prototype_check_countdown() { return proto_state().countdown; }

void reset_prototypes()
{
  PrototypeState& s = proto_state();
  // Clearing the key is what frees a slot; the old record stays in memory there until another one
  // is written over it.
  for (uint32_t i = 0; i < PrototypeTable::slot_count(); ++i) s.table.slots()[i].key = 0;
  s.watched.clear();
  s.countdown = 1.0f;
}

// Asks the archive file system first and the disk only when the archive lists nothing for the
// pattern. The first source with matching files is used alone, even if some of them fail to parse;
// such a file is skipped and the next one is tried.
void Entity::load_prototypes(const char* pattern)
{
  if (!pattern) return;
  PrototypeState& s = proto_state();
  const uint32_t slots[2] = {io::FileSystem::kSlotArchive, io::FileSystem::kSlotDisk};
  for (uint32_t slot : slots) {
    io::FileSystem* fs = io::get_file_system(slot);
    io::PathList files(&mem::tmp_mem());
    fs->list_files(pattern, &files);
    if (!files.count()) continue;
    for (const io::PathString& f : files) {
      const char* path = f.count() ? f.begin() : "";
      DataTree tree;
      if (!parse_prototype_file(path, slot, tree)) continue;
      prototype_for_each_entity(tree, [](const DataNode* n) { Entity::add_prototype(n); });
      // Only archive files are watched, because check_prototype_files asks the archive file system
      // for their times.
      if (slot != io::FileSystem::kSlotArchive) continue;
      // Loading the same file again must not enter it twice; a path that differs only in letter
      // case or slash direction counts as known.
      bool known = false;
      for (const WatchedFile& w : s.watched)
        if (prototype_path_begins_with(w.path.c_str(), path)) known = true;
      if (known) continue;
      WatchedFile w;
      w.path.set(path);
      w.last_write = fs->get_file_time(path, io::FileTime::LastWrite);
      s.watched.add(1, &w);
    }
    return;
  }
}

// Builds the record in a local variable and inserts it as the last step, so a refused prototype
// gets no table entry. The first prototype of a type wins: a later one with the same hash is
// reported and dropped, and changes to an existing type go through reload_prototype instead.
bool Entity::add_prototype(const DataNode* node)
{
  if (!node) return false;
  if (!node->find_attribute("type")) {
    Log::error(PrototypeChannel, "missign type-name, ignoring prototype\n");
    prototype_report("", "bla!", __LINE__);
    return false;
  }
  const char* type = prototype_string_attr(node, "type");
  if (!type) return false;
  EntityPrototype proto;
  proto.type.assign(type);
  // Zero is the key of a free slot, so a name with that hash could not be found again.
  if (proto.type.hash() == 0) return false;
  PrototypeState& s = proto_state();
  if (s.table.find(proto.type.hash())) {
    Log::error(PrototypeChannel, "type \"%s\" already registered\n", proto.type.c_str());
    prototype_report("", "bla!", __LINE__);
    return false;
  }

  Array<DataNode*> parts(&mem::tmp_mem());
  node->find_children("part", &parts);
  // Bad parts set this flag instead of returning at once, so a single pass reports all of them.
  bool refused = false;
  if (parts.count() > EntityPrototype::MaxParts) {
    // The record holds 24 parts: more cannot be kept, so the prototype is refused whole.
    prototype_report("count <= MaxSize", "", __LINE__);
    refused = true;
  }
  for (uint32_t i = 0; i < parts.count(); ++i) {
    const DataNode* pn = parts[i];
    if (!pn->find_attribute("type")) {
      prototype_report("pt", "", __LINE__);
      Log::error(PrototypeChannel, "unknown Part-type \"%s\"\n", "");
      refused = true;
      continue;
    }
    const char* class_name = prototype_string_attr(pn, "type");
    FixedName cls(class_name);
    PartClassEntry* entry = class_name ? find_part_class(cls.hash()) : nullptr;
    if (!entry) {
      Log::error(PrototypeChannel, "unknown Part-type \"%s\"\n", cls.c_str());
      refused = true;
      continue;
    }
    // The prototype keeps only the uid of the description; reload_prototype later hands it to
    // reload_desc to refresh the same description.
    int32_t uid = entry->part_class->add_desc(pn);
    // With 25 parts, i = 24 stops here, before a write past parts[23].
    if (i >= EntityPrototype::MaxParts) continue;
    PrototypePart& part = proto.parts[i];
    part.part_class = cls;
    part.desc_uid = uid;
    if (pn->find_attribute("id")) part.id.assign(prototype_string_attr(pn, "id"));
  }
  if (refused) {
    Log::warning(PrototypeChannel, "ignored \"%s\" prototype\n", proto.type.c_str());
    return false;
  }
  // Set only once no part was refused, so the count is at most 24 and each element below it has a
  // class and a uid.
  proto.part_count = parts.count();

  if (const char* tags = node->find_attribute("tags") ? prototype_string_attr(node, "tags") : nullptr)
    proto.tags.set(tags);
  proto.life_duration = prototype_number_attr(node, "life_duration", 0.0f);
  if (const char* ev = node->find_attribute("spawn_event") ? prototype_string_attr(node, "spawn_event") : nullptr)
    proto.spawn_event.assign(ev);
  if (const DataNode* vars = node->find_child("var")) read_prototype_vars(vars, &proto);

  // A negative result means the record was not stored, so the trace line below appears only for
  // prototypes that are in the table.
  if (s.table.insert(proto.type.hash(), proto) < 0) return false;
  Log::trace(PrototypeChannel, "added \"%s\" prototype\n", proto.type.c_str());
  return true;
}

// Makes one variable from each number or string attribute of the node, named after the attribute;
// other kinds are passed over without a report. Shared by add_prototype and reload_prototype.
void Entity::read_prototype_vars(const DataNode* vars, EntityPrototype* proto)
{
  if (!vars || !proto) return;
  EntityVarTable& table = EntityVarTable::instance();
  for (uint32_t i = 0; i < vars->attribute_count(); ++i) {
    const da::Attribute* a = vars->attribute(i);
    if (a->type() == da::typeNumber) {
      // Registering the name lets EntityVarTable::var_name turn the hash back into text, which
      // dump uses for readable output.
      table.register_number_var(a->name());
      proto->vars.set_float_by_name(a->name(), a->get_number());
    } else if (a->type() == da::typeString) {
      table.register_number_var(a->name());
      proto->vars.set_string_by_name(a->name(), a->get_string());
    }
  }
}

bool Entity::has_prototype(const char* type_name)
{
  return find_prototype(calc_hash(type_name ? type_name : "")) != nullptr;
}

// Adds a single part description that belongs to no entity prototype. The archive file needs a
// "/part" node whose type names a registered part class. Returns the uid from add_desc, or -1 when
// the file, node, type or class is missing; the file is not put on the watch list.
int32_t Entity::load_part_prototype(const char* file_name)
{
  const char* name = file_name ? file_name : "";
  DataTree tree;
  if (!parse_prototype_file(name, io::FileSystem::kSlotArchive, tree)) return -1;
  const DataNode* part = tree.get_node("/part");
  if (!part) {
    Log::warning(PrototypeChannel, "config has no 'part' node, ignoring part-prototype adding from \"%s\"\n", name);
    return -1;
  }
  const char* type = part->find_attribute("type") ? prototype_string_attr(part, "type") : nullptr;
  if (!type) {
    Log::warning(PrototypeChannel, "part has no 'type' attribute, ignoring part-prototype adding from \"%s\"\n", name);
    return -1;
  }
  PartClassEntry* entry = find_part_class(calc_hash(type));
  if (!entry) {
    Log::warning(PrototypeChannel, "unknown part-class \"%s\", ignoring part-prototype adding from \"%s\"\n", type, name);
    return -1;
  }
  return entry->part_class->add_desc(part);
}

// Entity::update calls this with the frame's seconds. The look happens only when the countdown
// drops below zero, not at zero: with frames of 0.25 s it runs 0.75, 0.5, 0.25, 0, and the fifth
// frame, at -0.25, checks the files.
void Entity::check_prototype_files(float seconds)
{
  PrototypeState& s = proto_state();
  s.countdown -= seconds;
  if (!(s.countdown < 0.0f)) return;
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  for (uint32_t i = 0; i < s.watched.count(); ++i) {
    DateTime now = fs->get_file_time(s.watched[i].path.c_str(), io::FileTime::LastWrite);
    if (!(s.watched[i].last_write < now)) continue;
    DataTree tree;
    if (parse_prototype_file(s.watched[i].path.c_str(), io::FileSystem::kSlotArchive, tree))
      prototype_for_each_entity(tree, [](const DataNode* n) { Entity::reload_prototype(n); });
    // Stored even when the parse failed, so a broken file is not parsed again every second but
    // only after its write time moves on.
    s.watched[i].last_write = now;
  }
  // Restarts at a full second instead of adding one, so a single long frame does not cause checks
  // on several frames in a row.
  s.countdown = 1.0f;
}

// Edits the stored record in place; a type that is not in the table is ignored, not added. When
// count, order, classes and ids of the parts are unchanged, the existing descriptions are
// refreshed under their old uids. Otherwise the parts are described anew and get new uids.
void Entity::reload_prototype(const DataNode* node)
{
  if (!node || !node->find_attribute("type")) return;
  const char* type = prototype_string_attr(node, "type");
  if (!type) return;
  auto* slot = proto_state().table.find(calc_hash(type));
  if (!slot) return;
  EntityPrototype& proto = slot->value;

  Array<DataNode*> parts(&mem::tmp_mem());
  node->find_children("part", &parts);
  // A different count makes the loop below end before its first step, which also keeps its index
  // within the parts the record holds.
  bool same = parts.count() == proto.part_count;
  for (uint32_t i = 0; same && i < parts.count(); ++i) {
    if (!parts[i]->find_attribute("type")) {
      prototype_report("pt", "", __LINE__);
      same = false;
      break;
    }
    const char* id = parts[i]->find_attribute("id") ? prototype_string_attr(parts[i], "id") : nullptr;
    // Compared position by position, so swapping two parts of different classes counts as a new
    // layout.
    same = prototype_same_text(prototype_string_attr(parts[i], "type"), proto.parts[i].part_class.c_str()) &&
           prototype_same_text(id, proto.parts[i].id.c_str());
  }

  if (same) {
    // The part records stay untouched here, since the uids are reused; a part whose class is not
    // found in the registry is skipped.
    for (uint32_t i = 0; i < proto.part_count; ++i)
      if (PartClassEntry* e = find_part_class(proto.parts[i].part_class.hash()))
        e->part_class->reload_desc(proto.parts[i].desc_uid, parts[i]);
  } else if (parts.count() > EntityPrototype::MaxParts) {
    // More parts than the record holds: the layout is left as it was.
    prototype_report("count <= MaxSize", "", __LINE__);
  } else {
    proto.part_count = parts.count();
    for (uint32_t i = 0; i < parts.count(); ++i) {
      const DataNode* pn = parts[i];
      const char* class_name = pn->find_attribute("type") ? prototype_string_attr(pn, "type") : nullptr;
      FixedName cls(class_name);
      PartClassEntry* e = class_name ? find_part_class(cls.hash()) : nullptr;
      if (!e) {
        if (!pn->find_attribute("type")) prototype_report("pt", "", __LINE__);
        Log::error(PrototypeChannel, "unknown Part-type \"%s\"\n", cls.c_str());
        continue;
      }
      PrototypePart& part = proto.parts[i];
      part.part_class = cls;
      part.desc_uid = e->part_class->add_desc(pn);
      if (pn->find_attribute("id")) part.id.assign(prototype_string_attr(pn, "id"));
    }
  }

  if (const char* tags = node->find_attribute("tags") ? prototype_string_attr(node, "tags") : nullptr)
    proto.tags.set(tags);
  if (const DataNode* vars = node->find_child("var")) read_prototype_vars(vars, &proto);
  // An attribute taken out of the file sets the lifetime back to 0, the default add_prototype uses
  // as well.
  proto.life_duration = prototype_number_attr(node, "life_duration", 0.0f);
}

} // namespace game
