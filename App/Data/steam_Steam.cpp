#include "App/Data/steam_Steam.h"

#include <cstdio>
#include <cstring>

#include "Core/core_FixedString.h"
#include "Core/core_HashTab.h"
#include "Core/core_Hash.h"
#include "Core/core_Stopwatch.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Platform/os/os_StateFolder.h"
#include "Platform/os/os_SystemInfo.h"
#include "Services/store/store_LocalClient.h"

namespace steam {

namespace {

const char* const SteamChannel = "steam";

struct StartState {
  store::NullClient none;
  store::Client* client = &none;
  bool started = false;
  uint32_t interfaces = 0;
  uint32_t achievement_count = 0;
  char user_name[UserNameChars + 1] = {};
  uint32_t user_name_length = 0;
  UserNameFn user_name_fn = nullptr;
  Stopwatch watch;
  int last_mark = 0;
};

StartState& start_state()
{
  static StartState s;
  return s;
}

struct BoardName {
  FixedString<BoardNameChars> text;
  uint32_t check; // name_check of the whole name
};

HashTab<BoardName>& board_names()
{
  // made before anyone registers and kept for the program's life
  static HashTab<BoardName> table(&mem::tmp_mem());
  return table;
}

void timing_line(const char* file, int line)
{
  StartState& s = start_state();
  int now = int(s.watch.running_ms());
  Log::print("  %-16s %-5i  +%-5i   %s : %i\n", "global", now, now - s.last_mark, file, line);
  s.last_mark = now;
}
#define STEAM_TIMING() steam::timing_line(__FILE__, __LINE__)

bool os_user_name(char* out, size_t size) { return os::user_name(out, size); }

} // namespace

uint32_t name_check(const char* name)
{
  // FNV-1a: independent of calc_hash, so one collision does not make the other
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p)
    h = (h ^ *p) * 16777619u;
  return h;
}

void set_client(store::Client* client)
{
  StartState& s = start_state();
  s.client = client ? client : &s.none;
}

store::Client* client() { return start_state().client; }

bool program_store_path(char* buf, size_t size)
{
  char folder[1024];
  if (!os::user_state_folder(folder, sizeof folder)) return false;
  int n = std::snprintf(buf, size, "%s/quillwind-store.tc", folder);
  return n > 0 && size_t(n) < size;
}

store::Client* make_program_client(const char* store_option, const DataNode* trophy_node)
{
  static store::NullClient none;
  if (store_option && std::strcmp(store_option, "none") == 0) return &none;
  static char path[1024];
  if (!program_store_path(path, sizeof path)) {
    Log::error(SteamChannel, "no state folder for the local store; running without a store\n");
    return &none;
  }
  static store::LocalClient* local = nullptr;
  if (!local) local = new store::LocalClient(store::local_user_settings(path));
  if (trophy_node) {
    for (uint32_t i = 0; i < trophy_node->child_count(); ++i) {
      const DataNode* t = trophy_node->child(i);
      if (std::strcmp(t->name(), "trophy") != 0) continue;
      const da::Attribute* a = t->find_attribute("name");
      if (a && a->type() == da::typeString) local->add_to_manifest(a->get_string());
    }
  }
  return local;
}

bool is_initialized() { return start_state().started; }

bool is_logged_on()
{
  StartState& s = start_state();
  if (!s.started || !(s.interfaces & store::InterfaceUser)) return false;
  return s.client->logged_on();
}

void set_user_name_fn(UserNameFn fn) { start_state().user_name_fn = fn; }

const char* get_user_name()
{
  StartState& s = start_state();
  if (s.user_name_length) return s.user_name;
  char buf[256] = {};
  UserNameFn fn = s.user_name_fn ? s.user_name_fn : &os_user_name;
  fn(buf, sizeof buf);
  FixedString<UserNameChars> cut(buf);
  std::memcpy(s.user_name, cut.c_str(), cut.length() + 1);
  s.user_name_length = cut.length();
  // nothing from the system: asked again next time
  return s.user_name_length ? s.user_name : "player";
}

uint32_t register_score_board(const char* name)
{
  if (!name) name = "";
  uint32_t id = calc_hash(name);
  uint32_t check = name_check(name);
  FixedString<BoardNameChars> cut(name);
  HashTab<BoardName>& table = board_names();
  if (const auto* e = table.find(id)) {
    if (e->value.check == check && e->value.text == cut.c_str()) return id;
    Log::error(SteamChannel, "score-board \"%s\" has the id %08X of \"%s\"; refused\n", name, id, e->value.text.c_str());
    return 0;
  }
  if (id == 0) {
    Log::error(SteamChannel, "score-board \"%s\" hashes to 0; refused\n", name);
    return 0;
  }
  BoardName value{cut, check};
  if (table.insert(id, value) == HashTab<BoardName>::NoEntry) {
    Log::error(SteamChannel, "no room for score-board \"%s\"\n", name);
    return 0;
  }
  Log::trace(SteamChannel, "registered score-board \"%s\" (%08X)\n", name, id);
  return id;
}

const char* score_board_name(uint32_t id)
{
  const auto* e = id ? board_names().find(id) : nullptr;
  if (!e) {
    Log::warning(SteamChannel, "name for unknown leaderboard-id %08X requested\n", id);
    return nullptr;
  }
  return e->value.text.c_str();
}

uint32_t score_board_count() { return board_names().used_count(); }

} // namespace steam

void Steam_Shutdown()
{
  steam::StartState& s = steam::start_state();
  s.started = false;
  s.interfaces = 0;
  s.achievement_count = 0;
  s.user_name[0] = 0;
  s.user_name_length = 0;
}

bool Steam_Init()
{
  steam::StartState& s = steam::start_state();
  if (s.started) {
    STEAM_TIMING();
    return true;
  }
  s.watch.start();
  s.last_mark = 0;
  Log::print("\nstart \"%s\"\n", "steam-init");
  STEAM_TIMING();
  bool ok = s.client->start();
  STEAM_TIMING();
  if (!ok) {
    Log::error(steam::SteamChannel, "FAILED to init API\n");
    STEAM_TIMING();
    return false;
  }
  s.started = true;
  s.interfaces = s.client->interfaces();
  STEAM_TIMING();

  store::Client& c = *s.client;
  int32_t build = (s.interfaces & store::InterfaceApps) ? c.build_id() : 0;
  const char* persona = (s.interfaces & store::InterfaceFriends) ? c.persona_name() : nullptr;
  bool connected = (s.interfaces & store::InterfaceUser) && c.logged_on();
  Log::note(steam::SteamChannel, "API inited\n  app-id    : %u\n  build     : %i\n  user      : \"%s\"\n  connected : %s\n",
            store::build_app_id(), build, persona ? persona : "", connected ? "yes" : "no");
  STEAM_TIMING();

  if (persona) {
    FixedString<steam::UserNameChars> cut(persona);
    std::memcpy(s.user_name, cut.c_str(), cut.length() + 1);
    s.user_name_length = cut.length();
  }
  STEAM_TIMING();

  s.achievement_count = (s.interfaces & store::InterfaceUserStats) ? c.achievement_count() : 0;
  Log::note(steam::SteamChannel, "achievements (%u) :\n", s.achievement_count);
  for (uint32_t i = 0; i < s.achievement_count; ++i) {
    const char* name = c.achievement_name(i);
    bool achieved = false;
    c.get_achievement(name, &achieved);
    Log::print("  %s  (%s)\n", name ? name : "", achieved ? "unlocked" : "locked");
  }
  STEAM_TIMING();
  return true;
}
