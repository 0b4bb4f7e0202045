/*
 * Registers effect classes and their presets under hashed names, then hands out systems from a
 * pool kept per class. A class must be registered before its presets, and both before spawn() can
 * serve them. spawn() reuses an idle instance or calls the factory, loads the preset's parsed tree
 * into it and marks the slot in use; update() clears that mark once the system has run out. While
 * autoreload is on, update() also lets reload_changed() re-read newer preset files and push them
 * into the instances carrying that preset.
 */
#include "Effect/ps_Manager.h"

#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Effect/ps_System.h"
#include "visual3d/v3_Scene.h"

namespace {

const char* const ManagerChannel = "viz3.ParticleSystem";
const char* const ManagerPresetChannel = "ParticleSystem";

io::FileSystem* manager_fs() { return io::get_file_system(io::FileSystem::kSlotArchive); }

// The file parsed into a new tree; null (the parser has said why) when it cannot be opened or parsed.
DataTree* manager_read_tree(const char* path)
{
  io::FileSystem* fs = manager_fs();
  io::InStream* in = fs->open_read(path);
  if (!in) return nullptr;
  DataTree* tree = mem::tmp_mem().make<DataTree>();
  DataParser parser;
  const bool ok = tree && parser.parse(*in, *tree);
  // The stream is closed for success and failure alike, before a half-filled tree is thrown away.
  fs->close(in);
  if (!ok && tree) {
    mem::tmp_mem().destroy(tree);
    tree = nullptr;
  }
  return tree;
}

char* manager_copy_name(const char* name)
{
  // The copy takes n + 1 bytes so that the terminator comes along. name must not be null, which
  // register_class() ensures by turning null into an empty name.
  const size_t n = std::strlen(name);
  char* s = static_cast<char*>(mem::str_mem().alloc(n + 1));
  if (s) std::memcpy(s, name, n + 1);
  return s;
}

} // namespace

namespace ps {

Manager::Manager() : _classes(&mem::tmp_mem()), _class_list(&mem::tmp_mem()) {}

Manager* Manager::instance()
{
  static Manager* manager = new (mem::tmp_mem().alloc(sizeof(Manager))) Manager();
  return manager;
}

void Manager::register_class(Factory factory, const char* name)
{
  if (!name) name = "";
  const uint32_t key = calc_hash(name);
  // Names count as equal when their hashes are equal; the check also keeps a class from getting a
  // second record in _class_list.
  if (_classes.find(key)) return;
  auto* entry = mem::tmp_mem().make<ClassEntry>();
  entry->name = FixedString<MaxNameLength>(name);
  entry->subclasses = mem::tmp_mem().make<HashTab<Subclass*>>(&mem::tmp_mem());
  // Without an entry in _classes there must be no record in _class_list either, because spawn()
  // expects a record's key to be found in both.
  if (_classes.insert(key, entry) == HashTab<ClassEntry*>::NoEntry) {
    mem::tmp_mem().destroy(entry->subclasses);
    mem::tmp_mem().destroy(entry);
    return;
  }
  ClassRecord r;
  r.factory = factory;
  r.key = key;
  r.name = manager_copy_name(name);
  // instances and in_use run in parallel: index i of one belongs to index i of the other, so they
  // must grow together.
  r.instances = mem::tmp_mem().make<Array<viz3::ParticleSystem*>>(&mem::tmp_mem());
  r.in_use = mem::tmp_mem().make<Array<uint8_t>>(&mem::tmp_mem());
  _class_list.add(1, &r);
  Log::trace(ManagerChannel, "\"%s\" class registered (%08X)\n", name, key);
}

void Manager::register_subclass(const char* class_name, const char* subclass_name, const char* path)
{
  if (!class_name) class_name = "";
  if (!subclass_name) subclass_name = "";
  auto* ce = _classes.find(calc_hash(class_name));
  if (!ce) {
    Log::error(ManagerPresetChannel, "can't add subclass to unknown class \"%s\", ignoring \"%s\"\n", class_name,
               subclass_name);
    return;
  }
  const uint32_t key = calc_hash(subclass_name);
  HashTab<Subclass*>& subs = *ce->value->subclasses;
  if (subs.find(key)) {
    Log::error(ManagerPresetChannel, "subclass \"%s\" of class \"%s\" already registered, ignoring\n", subclass_name,
               class_name);
    return;
  }
  DataTree* tree = path ? manager_read_tree(path) : nullptr;
  // Nothing has been entered yet, so after a failed read the same name can be registered again.
  if (!tree) return;
  auto* sub = mem::tmp_mem().make<Subclass>();
  sub->key = key;
  sub->name = FixedString<MaxNameLength>(subclass_name);
  sub->path = FixedString<255>(path);
  // This is the baseline for reload_changed(), which takes a file as changed when its time is
  // greater than the stored one.
  sub->file_time = manager_fs()->get_file_time(path, io::FileTime::LastWrite).value();
  sub->tree = tree;
  // The tree belongs to the preset, so when the table takes no entry both are freed here.
  if (subs.insert(key, sub) == HashTab<Subclass*>::NoEntry) {
    mem::tmp_mem().destroy(tree);
    mem::tmp_mem().destroy(sub);
    return;
  }
  Log::trace(ManagerChannel, "\"%s\".\"%s\" subclass registered ([%08X] \"%s\")\n", class_name, subclass_name, key, path);
}

const Manager::ClassRecord* Manager::find_class(uint32_t class_key) const
{
  // The result points into _class_list itself; do not keep it across a register_class() call,
  // which may move the records.
  for (const ClassRecord& r : _class_list)
    if (r.key == class_key) return &r;
  return nullptr;
}

const Manager::Subclass* Manager::find_subclass(uint32_t class_key, uint32_t subclass_key) const
{
  const auto* ce = class_key ? _classes.find(class_key) : nullptr;
  if (!ce || !subclass_key) return nullptr;
  const auto* se = ce->value->subclasses->find(subclass_key);
  return se ? se->value : nullptr;
}

// The system comes back inactive, so the caller has to activate or link it before the next
// update(), which would otherwise find it idle and return it to the pool.
viz3::ParticleSystem* Manager::spawn(uint32_t class_key, uint32_t subclass_key, const Matrix4& transform)
{
  ClassRecord* rec = nullptr;
  for (ClassRecord& r : _class_list)
    if (r.key == class_key) {
      rec = &r;
      break;
    }
  if (!rec) {
    Log::error(ManagerChannel, "can't spawn particle-system of unknown class [%08X]\n", class_key);
    return nullptr;
  }

  viz3::ParticleSystem* ps = nullptr;
  // The first free slot wins: with in_use 1, 0, 0 the instance at index 1 is taken and the factory
  // is not called.
  for (uint32_t i = 0; i < rec->instances->count(); ++i)
    if (!(*rec->in_use)[i] && (*rec->instances)[i]) {
      ps = (*rec->instances)[i];
      (*rec->in_use)[i] = 1;
      break;
    }
  if (!ps) {
    TASSERT_MSG(rec->factory, "creator");
    ps = rec->factory ? rec->factory() : nullptr;
    TASSERT_MSG(ps, "ps");
    // Returning before the two adds keeps null pointers out of the pool.
    if (!ps) return nullptr;
    const uint8_t one = 1;
    rec->instances->add(1, &ps);
    rec->in_use->add(1, &one);
  }
  ps->_class_key = class_key;
  // reload_changed() picks the systems to refresh by this key, so it has to name the preset loaded
  // below.
  ps->_preset_key = subclass_key;

  const Subclass* sub = nullptr;
  const auto* ce = _classes.find(class_key);
  TASSERT_MSG(ce, "cls");
  if (ce) {
    const auto* se = subclass_key ? ce->value->subclasses->find(subclass_key) : nullptr;
    sub = se ? se->value : nullptr;
  }
  if (!sub) {
    Log::error(ManagerChannel, "unknown subclass [%08X].[%08X] requested\n", class_key, subclass_key);
    Log::error(ManagerChannel, "can't spawn particle-system of unknown sub-class [%08X].[%08X]\n", class_key,
               subclass_key);
    // The slot keeps its in-use mark here; update() clears it once the system is inactive, empty
    // and unlinked.
    ps->set_dying();
    ps->kill_particles();
    return nullptr;
  }
  ps->load(*sub->tree);
  // A reused instance may still carry the dying mark of a failed spawn, and update_ms() would act
  // on it at once.
  ps->clear_dying();
  ps->set_local_xform(transform);
  ps->reset_emitter();
  return ps;
}

void Manager::update(float dt)
{
  for (ClassRecord& r : _class_list)
    for (uint32_t i = 0; i < r.instances->count(); ++i) {
      if (!(*r.in_use)[i]) continue;
      viz3::ParticleSystem* s = (*r.instances)[i];
      // A system still held through its link (an entity part's) stays out of the pool too.
      if (s && (s->is_active() || s->particle_count() != 0 || s->link() != 0)) continue;
      (*r.in_use)[i] = 0;
      // Back in the pool it leaves the scenes it was shown in, which would otherwise keep every
      // system ever spawned; the next user adds it where it wants it.
      if (s)
        while (s->scenes().count()) s->scenes()[0]->remove(s);
    }

  if (!Core::instance().autoreload()) return;
  _reload_countdown -= dt;
  // The countdown starts at 0, so the first update with autoreload on and a positive dt checks at
  // once. After that, steps of 0.5 s take it from 2.5 to 0.0 in five updates, and the sixth, at
  // -0.5, triggers the check.
  if (_reload_countdown >= 0.0f) return;
  reload_changed();
  _reload_countdown = _reload_interval;
}

void Manager::reload_changed()
{
  io::FileSystem* fs = manager_fs();
  for (uint32_t c = 0; c < _classes.slot_count(); ++c) {
    const auto& ce = _classes.slots()[c];
    if (hashtab_key::is_zero(ce.key) || !ce.value) continue;
    HashTab<Subclass*>& subs = *ce.value->subclasses;
    for (uint32_t i = 0; i < subs.slot_count(); ++i) {
      const auto& se = subs.slots()[i];
      if (hashtab_key::is_zero(se.key) || !se.value) continue;
      Subclass& sub = *se.value;
      const int64_t t = fs->get_file_time(sub.path.c_str(), io::FileTime::LastWrite).value();
      if (t <= sub.file_time) continue;
      DataTree* scratch = manager_read_tree(sub.path.c_str());
      if (!scratch) continue; // checked again next round
      const DataNode* node = scratch->get_node("/particle_system");
      if (!node) {
        Log::warning(ManagerPresetChannel, "\"%s\" has no \"/particle_system\", keeping the config of \"%s\".\"%s\"\n",
                     sub.path.c_str(), ce.value->name.c_str(), sub.name.c_str());
        // The time is stored although the file was refused, so the warning comes once per change
        // and not at each check.
        sub.file_time = t;
        mem::tmp_mem().destroy(scratch);
        continue;
      }
      // The tree is refilled in place so that sub.tree keeps its address. Its new root receives
      // the copied node, where load() looks for it as "/particle_system".
      sub.tree->clear();
      sub.tree->create_root();
      sub.tree->copy_node(node, uint32_t(sub.tree->root()), true);
      sub.file_time = t;
      mem::tmp_mem().destroy(scratch);
      const uint32_t class_key = calc_hash(ce.value->name.c_str());
      // in_use is not consulted, so idle pool members with this preset are refreshed too.
      for (ClassRecord& r : _class_list) {
        if (r.key != class_key) continue;
        for (viz3::ParticleSystem* s : *r.instances)
          if (s && s->_preset_key == sub.key) s->load(*sub.tree);
      }
      Log::note(ManagerPresetChannel, "re-loaded config for \"%s\".\"%s\"\n", ce.value->name.c_str(), sub.name.c_str());
    }
  }
}

void init() { init_statics(); }

} // namespace ps
