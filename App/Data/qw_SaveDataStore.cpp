/*
 * Owns the single save record and moves it between memory and disk. Loading resets the record,
 * reads the file, sets an unusable file aside, then fits the result to the catalogs and the tuning
 * database and clamps it, so both must be loaded before. Saving writes the same record as text or
 * binary, and is refused while the cheat room is on or when the run has not loaded its save. The
 * rest of the game reaches the record through cur_profile() and save_data(), which return
 * references into it, so changes take effect without a further call.
 */
#include "App/Data/qw_SaveDataStore.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Switches.h"
#include "Core/da_DataTree.h"
#include "Core/da_LoadTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_MemStream.h"

namespace qw {

namespace {

const char* const SaveChannel = "qw_SaveData";
qw_SaveData g_save;
bool g_text_form = false;
int32_t g_loaded_version = 0;
// Permission to write the file: true after a good load, after a start without a file, or once an
// unusable file has been moved aside.
bool g_loaded = false;

// Why a present file could not be used, or null when it was.
const char* read_save_file(const char* name, io::FileSystem* fs)
{
  io::InStream* in = fs->open_read(name);
  if (!in) return "cannot be opened";
  DataTree tree;
  const char* why = nullptr;
  if (!da::load_tree_stream(*in, tree) || !tree.root_node()) {
    why = "does not parse";
  } else if (const DataNode* node = tree.root_node()->find_child("qw_SaveData")) {
    // Loads over the defaults that SaveData_Load has just put in place.
    qw_SaveData::da_desc().load(node, &g_save);
  } else {
    // "%p" already writes the "0x" here.
    Log::warning(SaveChannel, "there's no root-node named \"%s\" in stream 0x%llx\n", "qw_SaveData",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(in)));
    why = "has no \"qw_SaveData\" node";
  }
  // Reached on all paths once the stream is open, so a parse error does not leak it.
  fs->close(in);
  return why;
}

// Kept beside, so the next save cannot destroy what a newer program or a repair might still read.
bool move_aside(const char* name, const char* why, io::FileSystem* fs)
{
  // For "savedata.tcb" this gives "savedata.tcb.bad". If that exists it is renamed to
  // "savedata.tcb.bad.1", or the next free number, so the plain ".bad" is normally the latest.
  std::string bad = std::string(name) + ".bad";
  if (fs->exists(bad.c_str())) {
    // An earlier damaged save is kept too, under the first free number: no damaged bytes are lost.
    // Should it not move, this one takes the number instead.
    std::string earlier;
    for (uint32_t n = 1;; ++n) {
      earlier = bad + "." + std::to_string(n);
      if (!fs->exists(earlier.c_str())) break;
    }
    if (!fs->move_file(bad.c_str(), earlier.c_str())) bad = earlier;
  }
  if (fs->move_file(name, bad.c_str())) {
    Log::error(SaveChannel, "\"%s\" %s; kept as \"%s\", starting from defaults\n", name, why, bad.c_str());
    return true;
  }
  Log::error(SaveChannel, "\"%s\" %s and could not be moved to \"%s\"; it is not written over\n", name, why,
             bad.c_str());
  return false;
}

// Writes the index only when it returns true, so callers must test the result before using it.
bool profile_of(int32_t char_uid, uint32_t* out)
{
  for (uint32_t i = 0; i < g_save.profile.count(); ++i) {
    if (g_save.profile[i].char_uid != char_uid) continue;
    *out = i;
    return true;
  }
  return false;
}

bool in_catalog(int32_t char_uid)
{
  for (uint32_t i = 0; i < char_count(); ++i)
    if (character(i)->uid == char_uid) return true;
  return false;
}

// A profile for the character: a free slot, else the first whose character left the catalog.
save::Profile* profile_slot_for(int32_t char_uid)
{
  if (save::Profile* p = g_save.profile.push()) return p;
  // A reused slot still holds the old character's progress; the caller has to run init_profile on
  // it, which resets it.
  for (save::Profile& p : g_save.profile) {
    if (in_catalog(p.char_uid)) continue;
    Log::warning(SaveChannel, "the profile of character %i (no longer in the catalog) goes to character %i\n",
                 p.char_uid, char_uid);
    return &p;
  }
  Log::error(SaveChannel, "no profile slot left for character %i\n", char_uid);
  return nullptr;
}

void unlock_world(save::Profile& p, int32_t world_uid)
{
  for (save::World& w : p.world) {
    if (w.uid != world_uid) continue;
    w.is_unlocked = 1;
    return;
  }
  if (save::World* w = p.world.push()) {
    w->uid = world_uid;
    w->is_unlocked = 1;
  }
}

const param::PlayerAbility* param_ability(const FixedName& uid)
{
  for (const param::PlayerAbility& a : ParamDB.gameplay.player_ability)
    if (a.uid.hash() == uid.hash()) return &a;
  return nullptr;
}

// Gives each catalog character a profile as far as slots allow, restores the current character,
// and adds abilities and the first world where a profile lacks them. Existing entries keep their
// levels, so it can run on any loaded save.
void align_with_catalogs()
{
  bool current_found = false;
  for (uint32_t i = 0; i < char_count(); ++i) {
    int32_t uid = character(i)->uid;
    uint32_t at;
    if (!profile_of(uid, &at))
      if (save::Profile* p = profile_slot_for(uid)) init_profile(p, uid);
    if (!current_found && g_save.cur_char_uid == uid) {
      set_cur_char_index(int32_t(i));
      current_found = true;
    }
  }
  if (!current_found && char_count()) set_cur_char_index(0);
  // Reached with an empty catalog, where the loop above made nothing; the list then still gets one
  // profile.
  if (!g_save.profile.count()) init_profile(g_save.profile.push(), cur_char().uid);
  for (save::Profile& p : g_save.profile) {
    for (const param::PlayerAbility& a : ParamDB.gameplay.player_ability) {
      bool has = false;
      for (const save::Ability& own : p.ability) has |= own.uid.hash() == a.uid.hash();
      if (has) continue;
      save::Ability* added = p.ability.push();
      if (!added) break;
      *added = save::Ability();
      added->uid = a.uid;
      added->cur_level = a.min_level;
      // For older saves an added ability starts out equipped at its minimum level; for later ones
      // it is owned but not equipped.
      added->cur_eq_level = g_save.version < EquipAddedAbilitiesBefore ? a.min_level : 0;
    }
    if (world_count()) unlock_world(p, world(0)->uid);
  }
}

// With 3 entries, 7 becomes 2 and -1 becomes 0. An empty list also gives 0, which is then not a
// valid index.
int32_t clamp_index(int32_t v, uint32_t count)
{
  if (v < 0 || count == 0) return 0;
  return v >= int32_t(count) ? int32_t(count) - 1 : v;
}

// Values the game indexes with or divides by are kept in range, whatever the file held.
void clamp_loaded_values()
{
  g_save.settings.audio.music_style = clamp_index(g_save.settings.audio.music_style, music_style_count());
  for (save::Profile& p : g_save.profile) {
    p.cur_speedclass_i = clamp_index(p.cur_speedclass_i, ParamDB.gameplay.speed_class.count());
    // The level has to be right before the next line computes a cost from it.
    if (p.cur_char_level < 1) p.cur_char_level = 1;
    if (p.experience_tnl <= 0) p.experience_tnl = experience_to_next_level(p.cur_char_level);
    for (save::Ability& a : p.ability) {
      const param::PlayerAbility* pa = param_ability(a.uid);
      // An ability missing from the database has 0 levels, so both its values drop to 0 below.
      int32_t levels = pa ? int32_t(pa->level.count()) : 0;
      if (a.cur_level < 0) a.cur_level = 0;
      if (a.cur_level > levels) a.cur_level = levels;
      if (a.cur_eq_level < 0) a.cur_eq_level = 0;
      // Comes after the bought level is clamped, since that is its limit. Bought 5 and equipped 4
      // with 3 levels in the database become 3 and 3.
      if (a.cur_eq_level > a.cur_level) a.cur_eq_level = a.cur_level;
    }
  }
}

} // namespace

qw_SaveData& save_data() { return g_save; }
// Selects the file name as well as the format, so choose before SaveData_Load; otherwise g_loaded
// speaks for the other file.
void use_text_save_data(bool on) { g_text_form = on; }
bool is_text_save_data() { return g_text_form; }
const char* save_file_name() { return g_text_form ? "savedata.tc" : "savedata.tcb"; }
bool save_data_loaded() { return g_loaded; }
int32_t loaded_save_version() { return g_loaded_version; }

// Searches by the current character's uid on each call. The fallback is one shared profile outside
// the save record, so changes made to it are not written to disk.
save::Profile& cur_profile()
{
  uint32_t at;
  if (profile_of(cur_char().uid, &at)) return g_save.profile[at];
  // only before the first load: the load gives every character a profile
  static save::Profile none;
  return none;
}

// Multiplies step by step and cuts to a whole number each time. With 100 and a factor of 1.5 the
// levels cost 100, 150, 225, 337 and 505. A single power formula would differ, as the cut
// fractions (337.5, 505.5) are not carried on.
int32_t experience_to_next_level(int32_t level)
{
  int32_t amount = ParamDB.gameplay.level_up.level1_tnl;
  if (amount < 1) amount = 1;
  float k = ParamDB.gameplay.level_up.tnl_k;
  for (int32_t l = 1; l < level; ++l) {
    float next = float(amount) * k;
    // single precision, cut toward zero, and kept within 1..INT32_MAX so the level loop always ends
    if (!(next < 2147483520.0f)) return INT32_MAX;
    amount = int32_t(next);
    if (amount < 1) amount = 1;
  }
  return amount;
}

// Builds a starting profile in a slot of any content. It relies on the reset leaving the arrays
// empty: the pushes for world, skin and parts are not tested for null.
void init_profile(save::Profile* profile, int32_t char_uid)
{
  if (!profile) return;
  save::Profile::da_desc().reset(profile);
  profile->char_uid = char_uid;
  profile->cur_char_level = 1;
  profile->experience_tnl = experience_to_next_level(1);
  for (const param::PlayerAbility& a : ParamDB.gameplay.player_ability) {
    save::Ability* own = profile->ability.push();
    // The database may list more abilities than a profile has slots; the rest are left out.
    if (!own) break;
    *own = save::Ability();
    own->uid = a.uid;
    own->cur_level = a.min_level;
  }
  if (world_count()) {
    save::World* w = profile->world.push();
    *w = save::World();
    w->uid = cur_world().uid;
    w->is_unlocked = 1;
  }
  save::CharSkin* skin = profile->char_skin.push();
  *skin = save::CharSkin();
  skin->char_uid = char_uid;
  // These names are not checked against the catalog. For a part or variant the character lacks,
  // the skin lookups return an empty string.
  static const char* const defaults[3][2] = {{"hair", "blond"}, {"suite", "white"}, {"frame", "white"}};
  for (const auto& d : defaults) {
    save::SkinPart* part = skin->part.push();
    part->uid.assign(d[0]);
    part->variant_uid.assign(d[1]);
  }
}

} // namespace qw

void SaveData_Load()
{
  using namespace qw;
  qw_SaveData::da_desc().reset(&g_save);
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotDisk);
  const char* name = save_file_name();
  const char* why = nullptr;
  bool present = fs->exists(name);
  if (present) why = read_save_file(name, fs);
  // Taken before the second reset below, which would wipe the version the file held.
  g_loaded_version = g_save.version;
  if (g_save.version < OldestSaveVersion) {
    // An earlier read error is kept as the reason, and a missing file is no error at all.
    if (present && !why) why = "is older than version 308";
    qw_SaveData::da_desc().reset(&g_save);
  }
  // move_aside runs only if there is a reason. With no file, why is null, so the first save may
  // create one.
  g_loaded = !why || move_aside(name, why, fs);
  // Alignment comes first, so that the clamping also covers the profiles and abilities it adds.
  align_with_catalogs();
  clamp_loaded_values();
}

bool SaveData_Save()
{
  using namespace qw;
  // Tested before anything is stamped or written, so cheat-room progress does not reach the file.
  if (is_cheat_room_enabled()) {
    Log::note(SaveChannel, "aborting save-data saving due to cheat-room enabled\n");
    return false;
  }
  const char* name = save_file_name();
  if (!g_loaded) {
    // Defaults written now would replace a save this run never read.
    Log::note(SaveChannel, "save data was not loaded in this run; \"%s\" is left as it is\n", name);
    return false;
  }
  g_save.version = SaveVersion;
  g_save.cur_char_uid = cur_char().uid;
  // Both forms put the record under a "qw_SaveData" node, the one read_save_file looks for.
  bool ok;
  if (g_text_form) {
    OutMemStream text;
    da::write_block_begin(0, "qw_SaveData", text);
    qw_SaveData::da_desc().write_text(&g_save, 0, text);
    da::write_block_end(0, text);
    ok = da::save_file_replacing(name, text.data(), text.size());
  } else {
    DataTree tree;
    tree.create_root();
    int32_t node = tree.add_node(uint32_t(tree.root()), "qw_SaveData");
    // The chain stops at the first failure, so an incomplete tree is not written over the previous
    // file.
    ok = node >= 0 && qw_SaveData::da_desc().store(&g_save, uint32_t(node), &tree) && tree.save_binary(name);
  }
  if (!ok) Log::error(SaveChannel, "\"%s\" could not be written; the previous file stays\n", name);
  return ok;
}

// Settings and statistics belong to the whole save, not to a character's profile: they stay the
// same when the character changes.
qw_Settings& CurProfile_Settings() { return qw::save_data().settings; }
qw_GameStat& CurProfile_GameStat() { return qw::save_data().game_stat; }
