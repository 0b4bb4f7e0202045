#pragma once
// The particle-system registry: the configurations of particle systems by class and subclass, re-read
// when their files change.
#include <cstdint>

#include "Core/core_HashTab.h"
#include "Effect/ps_SystemParam.h"

namespace ps {

class Registry {
public:
  // One particle-system configuration the registry watches.
  class Config {
  public:
    virtual ~Config() = default;
    virtual const char* class_name() const = 0;
    virtual const char* sub_name() const = 0;
    // Re-reads the configuration when its file changed since the last read; true when it did.
    virtual bool reload_if_changed() = 0;
  };

  // The registry, made at the first call.
  static Registry* instance();

  // The particle statics (init_statics): the default camera and the orientation enum.
  void start();
  // Re-reads the configurations whose files changed.
  void update(float seconds);

  // Entered under (class, subclass); a configuration of the same names is replaced. Not owned.
  bool add(Config* config);
  void remove(Config* config);
  Config* find(const char* class_name, const char* sub_name) const;

  bool started() const { return _started; }

private:
  Registry();

  HashTab<Config*, HashKeyPair> _configs;
  bool _started = false;
};

} // namespace ps
