#pragma once
// Base of the engine services that live for the whole run: an updatable with a name, a start-up that
// receives its own configuration node, a shutdown and a timed per-frame update. The life cycle speaks
// in fixed words on the module's own channel (its name).
#include <cstdint>

#include "Core/core_Updatable.h"
#include "Core/mt_CriticalSection.h"

class DataNode;

class Module : public Updatable {
public:
  Module();
  ~Module() override;

  // Times on_update; modules override on_update, not this.
  void update(float elapsed_ms) final;

  virtual const char* name() const = 0;
  // Reserved places in the interface; the core never calls them.
  virtual void reserved_hook_1() {}
  virtual void reserved_hook_2() {}
  virtual bool wants_updates() const { return true; }
  virtual bool on_initialize(const DataNode* config);
  virtual void reserved_hook_3(uintptr_t) {}
  virtual bool on_uninitialize();
  virtual void on_update(float elapsed_ms);

  // Registration by the core: enables updates when the module wants them.
  void on_registered();
  bool initialize(const DataNode* config);
  bool uninitialize();

  bool initialized() const { return (_flags & FlagInitialized) != 0; }
  void set_updates_disabled(bool on) { _flags = on ? (_flags | FlagUpdatesDisabled) : (_flags & ~FlagUpdatesDisabled); }
  bool updates_disabled() const { return (_flags & FlagUpdatesDisabled) != 0; }
  float last_update_ms() const { return _last_update_ms; }

protected:
  enum : uint8_t {
    FlagInitialized = 1u << 0,
    FlagUpdatesDisabled = 1u << 1,
    FlagInitFailed = 1u << 2, // updates held back until an initialization succeeds
  };

  CriticalSection _lock;
  float _last_update_ms = 0.0f;
  uint8_t _flags = 0;
};
