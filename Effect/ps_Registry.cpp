/*
 * Maps a (class, subclass) pair of names to a configuration owned elsewhere and polls the entries
 * for changed files. add(), remove() and find() build the same hashed key, and update() walks the
 * table's slots and asks each configuration to reload itself. A configuration has to be removed
 * before it is destroyed, because the table keeps the bare pointer.
 */
#include "Effect/ps_Registry.h"

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"

namespace {

const char* const RegistryChannel = "viz3.ParticleSystem";

HashKeyPair ps_config_key(const char* class_name, const char* sub_name)
{
  // A null name hashes as the empty one, so both reach the same entry.
  return HashKeyPair{calc_hash(class_name ? class_name : ""), calc_hash(sub_name ? sub_name : "")};
}

} // namespace

namespace ps {

Registry::Registry() : _configs(&mem::tmp_mem()) {}

Registry* Registry::instance()
{
  // Never freed: particle systems may still reach it while statics are torn down at exit.
  static Registry* registry = new Registry();
  return registry;
}

void Registry::start()
{
  init_statics();
  _started = true;
}

void Registry::update(float)
{
  for (uint32_t i = 0; i < _configs.slot_count(); ++i) {
    const auto& e = _configs.slots()[i];
    if (hashtab_key::is_zero(e.key) || !e.value) continue;
    if (e.value->reload_if_changed())
      Log::trace(RegistryChannel, "re-loaded config for \"%s\".\"%s\"\n", e.value->class_name(), e.value->sub_name());
  }
}

bool Registry::add(Config* config)
{
  if (!config) return false;
  return _configs.insert(ps_config_key(config->class_name(), config->sub_name()), config) != decltype(_configs)::NoEntry;
}

void Registry::remove(Config* config)
{
  if (!config) return;
  const HashKeyPair key = ps_config_key(config->class_name(), config->sub_name());
  const auto* e = _configs.find(key);
  // A later add() under the same names may have replaced this configuration; the comparison keeps
  // the newcomer in place.
  if (e && e->value == config) _configs.remove(key);
}

Registry::Config* Registry::find(const char* class_name, const char* sub_name) const
{
  const auto* e = _configs.find(ps_config_key(class_name, sub_name));
  return e ? e->value : nullptr;
}

} // namespace ps
