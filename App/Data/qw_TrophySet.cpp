/*
 * Keeps the table from trophy id to store achievement name and unlocks achievements through it.
 * on_initialize() fills the table from the configuration, with the hash of each name as its id,
 * and unlock() later turns an id back into the name the store expects. The table belongs to the
 * process and not to the instance, so the static unlock() works without one but finds only what
 * was registered before.
 */
#include "App/Data/qw_TrophySet.h"

#include <cstring>

#include "App/Data/steam_Steam.h"
#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Services/store/store_Client.h"

namespace {

const char* const TrophyStoreChannel = "steam";
TrophySet* g_trophy_set = nullptr;

TrophySet::Table& trophy_table()
{
  static TrophySet::Table table;
  return table;
}

} // namespace

TrophySet& TrophySet::instance()
{
  if (!g_trophy_set) g_trophy_set = new TrophySet;
  return *g_trophy_set;
}

TrophySet* TrophySet::existing() { return g_trophy_set; }

TrophySet::~TrophySet()
{
  if (g_trophy_set == this) g_trophy_set = nullptr;
}

const TrophySet::Table& TrophySet::table() { return trophy_table(); }

bool TrophySet::on_initialize(const DataNode* config)
{
  // No configuration node is no error: the table just gains nothing.
  if (!config) return true;
  Table& t = trophy_table();
  for (uint32_t i = 0; i < config->child_count(); ++i) {
    const DataNode* node = config->child(i);
    if (std::strcmp(node->name(), "trophy") != 0) continue;
    const da::Attribute* a = node->find_attribute("name");
    if (!a || a->type() != da::typeString || !a->get_string()) continue;
    const char* full = a->get_string();
    uint32_t id = calc_hash(full);
    Trophy value{FixedString<NameChars>(full), steam::name_check(full)};
    // The first name keeps the id. The same name listed twice is skipped silently, while a
    // different name with the same hash is logged and refused.
    if (const Table::Entry* e = t.find(id)) {
      if (e->value.check != value.check || !(e->value.name == value.name.c_str()))
        Log::error(name(), "trophy \"%s\" has the id %08X of \"%s\"; refused\n", full, id, e->value.name.c_str());
      continue;
    }
    if (id) t.insert(id, value); // a full table drops the surplus
  }
  return true;
}

bool TrophySet::on_uninitialize()
{
  trophy_table().clear();
  return true;
}

bool TrophySet::unlock(uint32_t trophy_id)
{
  if (!steam::is_initialized()) return false;
  const Table::Entry* e = trophy_table().find(trophy_id);
  if (!e) {
    Log::error(TrophyStoreChannel, "can't unlock unknown trophy %08X\n", trophy_id);
    return false;
  }
  const char* api_name = e->value.name.c_str();
  store::Client* c = steam::client();
  bool achieved = false;
  // The result of the query is not checked: achieved starts as false, so without a positive answer
  // the unlock is attempted.
  c->get_achievement(api_name, &achieved);
  if (achieved) return true;
  if (!c->set_achievement(api_name)) {
    Log::error(TrophyStoreChannel, "FAILED to unlock achievement \"%s\"\n", api_name);
    return false;
  }
  // a store that could not keep it left it unheld, so the next unlock tries again
  if (!c->store_stats()) {
    Log::error(TrophyStoreChannel, "FAILED to store achievement \"%s\"\n", api_name);
    return false;
  }
  Log::note(TrophyStoreChannel, "unlocked achievement \"%s\"\n", api_name);
  return true;
}

namespace qw {
TrophySet* trophy_set() { return TrophySet::existing(); }
} // namespace qw
