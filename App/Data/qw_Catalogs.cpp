/*
 * Turns character and world files into two lists in memory and answers questions about the current
 * selection. load_characters and load_worlds find the files, read_catalog_file puts each record in
 * its place by uid, and the loaders then load packages, register score boards and set the starting
 * indices. Selections are positions in those lists, not uids, so they mean something only until
 * the next load or clear_catalogs. Before a load, the queries by index give null and the queries
 * for the current entry give a default record.
 */
#include "App/Data/qw_Catalogs.h"

#include <cstring>
#include <memory>

#include "App/Data/qw_MotionDescs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_RankTables.h"
#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/core_FixedWString.h"
#include "Core/core_Hash.h"
#include "Core/core_Path.h"
#include "Core/da_DataTree.h"
#include "Core/da_LoadTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Engine/Game/g_Entity.h"
#include "resources/rc_ResourceCache.h"

namespace qw {

namespace {

const char* const CatalogChannel = "qw_Common";

// A catalog entry with the file it came from, for the warning on equal uids.
template <class R>
struct CatalogEntry {
  R record;
  FixedString<251> file;
};

// One list per record type, built on first use. The loaders clear and refill it, so a reference or
// pointer to a record must not be held across a load.
template <class R>
Array<CatalogEntry<R>>& catalog()
{
  static Array<CatalogEntry<R>> list(&mem::std_mem());
  return list;
}

Array<FixedString<27>>& music_styles()
{
  static Array<FixedString<27>> list(&mem::std_mem());
  return list;
}

// Positions in the uid-ordered catalogs, with -1 for none. g_zone_world is found by load_worlds
// and does not follow the player's selection.
int32_t g_cur_char = -1;
int32_t g_cur_world = -1;
int32_t g_zone_world = -1;
int32_t g_game_mode = ModeArcade;
int32_t g_fadeout_proto = -1;

// Reads one catalog file into a fresh record and enters it by uid; false when the file yields none.
template <class R>
bool read_catalog_file(uint32_t slot, const char* path)
{
  io::FileSystem* fs = io::get_file_system(slot);
  io::InStream* in = fs->open_read(path);
  if (!in) return false;
  auto scratch = std::make_unique<CatalogEntry<R>>();
  // The reset has to come before the load below, which writes the file's values over the record;
  // the other way round they would be lost.
  R::da_desc().reset(&scratch->record);
  scratch->file.set(path);
  DataTree tree;
  bool taken = false;
  if (da::load_tree_stream(*in, tree) && tree.root_node()) {
    const DataNode* node = tree.root_node()->find_child(R::da_desc().name());
    if (!node) {
      Log::warning(R::da_desc().name(), "there's no root-node named \"%s\" in stream 0x%p\n", R::da_desc().name(),
                   static_cast<void*>(in));
    } else {
      R::da_desc().load(node, &scratch->record);
      taken = true;
    }
  }
  // Closed before the test of `taken`, so that a file without a usable node gives its stream back
  // too.
  fs->close(in);
  if (!taken) return false;
  Array<CatalogEntry<R>>& list = catalog<R>();
  // Starts at the end of the list, the place for a uid that no entry exceeds. The loop stops at
  // the first greater uid, so equal uids stay in reading order: with 1, 3, 3, 7 in the list, a new
  // 3 warns twice and goes in at index 3, before the 7.
  uint32_t at = list.count();
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (list[i].record.uid == scratch->record.uid)
      Log::warning(CatalogChannel, "uid %i is used by \"%s\" and \"%s\"; both are kept\n", scratch->record.uid,
                   list[i].file.c_str(), path);
    if (list[i].record.uid > scratch->record.uid) {
      at = i;
      break;
    }
  }
  list.insert(at, 1, scratch.get());
  return true;
}

// The working folder's catalog files, or the archive's when the folder holds none; the slot they are in.
uint32_t list_catalog_files(const char* pattern, io::PathList* files)
{
  // The disk comes first and the two are never mixed: a single matching file in the working folder
  // hides all those of the archive. When neither has any, the caller gets the disk slot and an
  // empty list.
  for (uint32_t slot : {uint32_t(io::FileSystem::kSlotDisk), uint32_t(io::FileSystem::kSlotArchive)}) {
    io::get_file_system(slot)->list_files(pattern, files);
    if (files->count()) return slot;
  }
  return io::FileSystem::kSlotDisk;
}

const char* path_of(const io::PathString& p) { return p.count() ? p.begin() : ""; }

void load_package_named(const char* name)
{
  if (name && *name) load_package_if_built(name);
}

// Style i is offered when every shown world (or zone) has an entry i whose tracks' files all exist.
bool music_style_offered(uint32_t i)
{
  for (const CatalogEntry<qw_World>& e : catalog<qw_World>()) {
    const qw_World& w = e.record;
    // Hidden worlds cannot veto a style, except a zone world, which Zone mode plays even when it
    // is hidden.
    if (w.is_hidden && !w.is_zone) continue;
    // A world with two music entries rules out styles 2 and 3 for the whole game. With no worlds
    // at all the loop never runs and each style counts as offered.
    if (w.music.count() <= i) return false;
    const a_MusicPlayerConfig& cfg = w.music[i].player_config;
    for (const track& t : cfg.tracks)
      if (io::data_file_slot(t.file.c_str()) == io::FileSystem::kSlotCount) return false;
  }
  return true;
}

// Empty text gives 0 instead of the hash of an empty string, so callers can tell that no text was
// set.
uint32_t text_id(const da::String64& s) { return s.c_str()[0] ? calc_hash(s.c_str()) : 0u; }

// Takes the signed selection indices as they are: -1 or an index past the end gives a default
// world, so callers need no check of their own. The sign is tested before the cast, which would
// turn -1 into a huge index.
const qw_World& world_at(int32_t i)
{
  static const qw_World none;
  const Array<CatalogEntry<qw_World>>& list = catalog<qw_World>();
  return i >= 0 && uint32_t(i) < list.count() ? list[uint32_t(i)].record : none;
}

void log_world_selected(const qw_World& w)
{
  Log::printf("dbg-select world {%u} \"%s\"\n", uint32_t(w.uid), w.display_name.c_str());
}

} // namespace

// True means the package is loaded, now or earlier. False covers two cases, a package with no file
// and one whose load failed; load_worlds looks for the file itself first to tell them apart.
bool load_package_if_built(const char* name)
{
  ResourceCache& cache = ResourceCache::instance();
  if (cache.is_package_loaded(name)) return true;
  FixedWString<4096> path;
  cache.find_package_file(name, &path);
  if (path.length() == 0) {
    Log::note(CatalogChannel, "package \"%s\" is not built yet, skipped\n", name);
    return false;
  }
  return cache.load_package(name);
}

bool load_characters()
{
  Array<CatalogEntry<qw_Character>>& list = catalog<qw_Character>();
  io::PathList files(&mem::tmp_mem());
  const uint32_t slot = list_catalog_files("char-*.tc*", &files);
  list.clear();
  for (const io::PathString& f : files) {
    // The result is not needed here: a file that yields no record is still searched for entity
    // types and motions below.
    read_catalog_file<qw_Character>(slot, path_of(f));
    // a character file may carry its entity types and motions beside its record
    game::Entity::load_prototypes(path_of(f));
    load_motion_descs(path_of(f));
  }
  Log::printf("characters (%u) :\n", list.count());
  // The boards are sized and registered by catalog index, so this waits until all files are in; a
  // later insertion would shift the indices.
  resize_character_boards(list.count());
  for (uint32_t i = 0; i < list.count(); ++i) {
    const qw_Character& c = list[i].record;
    register_character_board(i, c.uid);
    Log::printf("  {%03u} \"%s\"%s\n", uint32_t(c.uid), c.display_name.c_str(), c.is_hidden ? " (hidden)" : "");
  }
  for (const CatalogEntry<qw_Character>& e : list) load_package_named(e.record.package.c_str());
  if (!list.count()) {
    g_cur_char = -1;
    Log::error(CatalogChannel, "no character: no file \"char-*.tc*\" holds a \"qw_Character\" node\n");
    return false;
  }
  g_cur_char = 0;
  return true;
}

bool load_worlds()
{
  Array<CatalogEntry<qw_World>>& list = catalog<qw_World>();
  io::PathList files(&mem::tmp_mem());
  const uint32_t slot = list_catalog_files("world-*.tc*", &files);
  list.clear();
  for (const io::PathString& f : files) read_catalog_file<qw_World>(slot, path_of(f));
  // A world whose package is there but does not load (damaged) is not offered: its levels would start
  // without their data. One not built yet belongs to a build without content and stays.
  for (uint32_t i = list.count(); i-- > 0;) {
    // Runs from the last entry to the first, so that a removal only shifts entries already looked
    // at.
    const char* package = list[i].record.package.c_str();
    if (!package[0] || ResourceCache::instance().is_package_loaded(package)) continue;
    FixedWString<4096> path;
    ResourceCache::instance().find_package_file(package, &path);
    // No package file means not built, and the world stays. Otherwise the load is tried here, and
    // only its failure leads on to the removal.
    if (path.length() == 0 || load_package_if_built(package)) continue;
    Log::error(CatalogChannel, "world \"%s\" is not offered: its package \"%s\" is damaged; reinstall the game\n",
               list[i].record.display_name.c_str(), package);
    list.remove(i);
  }
  Log::printf("worlds (%u) :\n", list.count());
  // Comes after the removals, because board i and g_zone_world must refer to the final positions.
  resize_world_boards(list.count());
  g_zone_world = -1;
  for (uint32_t i = 0; i < list.count(); ++i) {
    const qw_World& w = list[i].record;
    register_world_boards(i, w.scoreboard.c_str());
    // The first zone world in uid order wins; later ones remain ordinary catalog entries.
    if (w.is_zone && g_zone_world < 0) g_zone_world = int32_t(i);
    Log::printf("  {%03u} \"%s\"%s%s\n", uint32_t(w.uid), w.display_name.c_str(), w.is_hidden ? " (hidden)" : "",
                w.is_zone ? " (zone)" : "");
  }
  // Packages loaded by the check above return at once, so what this pass adds is the note for each
  // one not built yet.
  for (const CatalogEntry<qw_World>& e : list) load_package_named(e.record.package.c_str());
  // Goes over the files, not the catalog, so prototypes and motions also come from files whose
  // world was not entered or was removed.
  for (const io::PathString& f : files) {
    game::Entity::load_prototypes(path_of(f));
    load_motion_descs(path_of(f));
  }
  g_cur_world = list.count() ? 0 : -1;
  Array<FixedString<27>>& styles = music_styles();
  styles.clear();
  static const char* const candidates[4] = {"Original", "Techno", "Alternative", ""};
  for (uint32_t i = 0; i < 4; ++i) {
    if (!music_style_offered(i)) continue;
    FixedString<27> name(candidates[i]);
    styles.add(1, &name);
  }
  bool ok = true;
  if (!list.count()) {
    Log::error(CatalogChannel, "no world: no file \"world-*.tc*\" holds a \"qw_World\" node\n");
    ok = false;
  }
  if (!styles.count()) {
    Log::error(CatalogChannel, "no music style: some shown world lacks an entry or one of its track files\n");
    ok = false;
  }
  // Reported only when there are worlds, since an empty catalog has already given its own error.
  if (list.count() && g_zone_world < 0) {
    Log::error(CatalogChannel, "no zone world: Zone mode cannot be played\n");
    ok = false;
  }
  Log::printf("music-styles (%u) :\n", styles.count());
  for (const FixedString<27>& s : styles) Log::printf("  %s\n", s.c_str());
  return ok;
}

void clear_catalogs()
{
  catalog<qw_Character>().clear();
  catalog<qw_World>().clear();
  music_styles().clear();
  g_cur_char = g_cur_world = g_zone_world = -1;
  g_game_mode = ModeArcade;
}

uint32_t char_count() { return catalog<qw_Character>().count(); }

// Null past the end. The pointer leads into the catalog itself and is good only until the next
// load or clear.
const qw_Character* character(uint32_t i)
{
  const Array<CatalogEntry<qw_Character>>& list = catalog<qw_Character>();
  return i < list.count() ? &list[i].record : nullptr;
}

int32_t cur_char_index() { return g_cur_char; }

// An index outside the catalog is ignored and the old selection stays.
void set_cur_char_index(int32_t i)
{
  if (i >= 0 && uint32_t(i) < char_count()) g_cur_char = i;
}

const qw_Character& cur_char()
{
  static const qw_Character none;
  const qw_Character* c = g_cur_char >= 0 ? character(uint32_t(g_cur_char)) : nullptr;
  return c ? *c : none;
}

const char* cur_char_entity_type() { return cur_char().entity_type.c_str(); }
const char* cur_char_display_name() { return cur_char().display_name.c_str(); }
const char* cur_char_ui_atlas() { return cur_char().ui_atlas.c_str(); }

// Wraps from the last entry to the first: with three characters, 2 leads to 0. From -1 it also
// arrives at 0. Hidden characters are not skipped, and the rank of the new selection is refreshed.
void next_char()
{
  uint32_t n = char_count();
  if (!n) return;
  g_cur_char = (g_cur_char + 1) % int32_t(n);
  refresh_character_rank(uint32_t(g_cur_char));
}

void prev_char()
{
  uint32_t n = char_count();
  if (!n) return;
  // The test for zero or less takes both the first entry and -1 to the last one; a plain remainder
  // would go negative in C++.
  g_cur_char = g_cur_char <= 0 ? int32_t(n) - 1 : g_cur_char - 1;
  refresh_character_rank(uint32_t(g_cur_char));
}

uint32_t world_count() { return catalog<qw_World>().count(); }

const qw_World* world(uint32_t i)
{
  const Array<CatalogEntry<qw_World>>& list = catalog<qw_World>();
  return i < list.count() ? &list[i].record : nullptr;
}

int32_t cur_world_index() { return g_cur_world; }

void set_cur_world_index(int32_t i)
{
  if (i >= 0 && uint32_t(i) < world_count()) g_cur_world = i;
}

int32_t zone_world_index() { return g_zone_world; }

const qw_World& cur_world()
{
  if (g_game_mode == ModeZone) {
    if (g_zone_world >= 0) return world_at(g_zone_world);
    Log::error(CatalogChannel, "Zone mode without a zone world, the current world stands in\n");
  }
  return world_at(g_cur_world);
}

// The modes with a level of their own fall back to the arcade level when the world leaves that
// field empty. Zone mode takes its path from the tuning database by segment instead, and a segment
// past the end of that table also ends at the selected world's arcade level.
const char* cur_level_path(uint32_t zone_segment)
{
  const qw_World& w = world_at(g_cur_world);
  switch (g_game_mode) {
  case ModeChallenge:
    if (w.challenge_level.c_str()[0]) return w.challenge_level.c_str();
    break;
  case ModeZen:
    if (w.zen_level.c_str()[0]) return w.zen_level.c_str();
    break;
  case ModeZone:
    if (zone_segment < ParamDB.gameplay.zone.segment.count())
      return ParamDB.gameplay.zone.segment[zone_segment].level_cfg.c_str();
    break;
  case ModeDarkFlight:
    if (w.darkflight_level.c_str()[0]) return w.darkflight_level.c_str();
    break;
  default: break;
  }
  return w.arcade_level.c_str();
}

// The trophies go through cur_world, so in Zone mode they are the zone world's. The level path,
// score color and atlas read the selected world in any mode.
uint32_t cur_world_trophy() { return text_id(cur_world().trophy); }
uint32_t cur_world_darkflight_trophy1() { return text_id(cur_world().darkflight_trophy1); }
uint32_t cur_world_darkflight_trophy2() { return text_id(cur_world().darkflight_trophy2); }

float* cur_world_score_color(float out[4])
{
  unpack_color(world_at(g_cur_world).ui.score_color, out);
  return out;
}

const char* cur_world_ui_atlas() { return world_at(g_cur_world).ui.atlas.c_str(); }

// Steps forward to the next shown world, at most once round. With three worlds and number 1
// hidden, 0 leads to 2. If all are hidden, n steps end on the world it started from, so the loop
// always finishes.
void next_world()
{
  int32_t n = int32_t(world_count());
  if (!n) return;
  for (int32_t step = 0; step < n; ++step) {
    g_cur_world = (g_cur_world + 1) % n;
    if (!world_at(g_cur_world).is_hidden) break;
  }
}

void prev_world()
{
  int32_t n = int32_t(world_count());
  if (!n) return;
  for (int32_t step = 0; step < n; ++step) {
    g_cur_world = g_cur_world <= 0 ? n - 1 : g_cur_world - 1;
    if (!world_at(g_cur_world).is_hidden) break;
  }
}

// Takes the first match in uid order, hidden worlds included; without a match the selection stays
// as it was.
void dbg_select_world_by_level(const char* level_path)
{
  if (!level_path) return;
  for (uint32_t i = 0; i < world_count(); ++i) {
    const qw_World& w = *world(i);
    if (StringUtil::path_equal(w.arcade_level.c_str(), level_path) ||
        StringUtil::path_equal(w.challenge_level.c_str(), level_path) ||
        StringUtil::path_equal(w.zen_level.c_str(), level_path)) {
      g_cur_world = int32_t(i);
      log_world_selected(w);
      return;
    }
  }
}

void dbg_select_world_by_uid(int32_t uid)
{
  for (uint32_t i = 0; i < world_count(); ++i) {
    if (world(i)->uid != uid) continue;
    g_cur_world = int32_t(i);
    log_world_selected(*world(i));
    return;
  }
}

uint32_t music_style_count() { return music_styles().count(); }

const char* music_style_name(uint32_t i)
{
  const Array<FixedString<27>>& styles = music_styles();
  // Must come before the clamp below, where count() - 1 would wrap around on an empty list. With
  // two styles, index 5 gives the second.
  if (!styles.count()) return "";
  return styles[i < styles.count() ? i : styles.count() - 1].c_str();
}

void set_game_mode(int32_t mode) { g_game_mode = mode; }
int32_t get_game_mode() { return g_game_mode; }

const char* game_mode_name(int32_t mode)
{
  // In the order of GameMode; a new mode needs its name here and a higher bound in the test below.
  static const char* const names[] = {"Arcade", "Challenge", "Zen", "Zone", "Dark Flight"};
  return mode >= 0 && mode < 5 ? names[mode] : "<unknown>";
}

int32_t fadeout_part_prototype()
{
  // Loaded on first request and kept. While the value is -1, the next call tries the load again.
  if (g_fadeout_proto == -1) g_fadeout_proto = game::Entity::load_part_prototype("config/part/bhv--fadeout.tc");
  return g_fadeout_proto;
}

} // namespace qw
