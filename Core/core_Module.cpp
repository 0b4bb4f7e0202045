/*
 * Runs each module through a fixed life cycle around its own hooks. initialize() and
 * uninitialize() call the matching hook and record the outcome in _flags, while update() times
 * on_update(). One stopwatch serves the start-ups of all modules and another their updates, so
 * elapsed time is read right after stop().
 */
#include "Core/core_Module.h"

#include "Core/core_Core.h"
#include "Core/core_Stopwatch.h"
#include "Core/dbg_Log.h"

namespace {

Stopwatch& init_watch()
{
  static Stopwatch w;
  return w;
}

Stopwatch& update_watch()
{
  static Stopwatch w;
  return w;
}

} // namespace

Module::Module() = default;

Module::~Module() { Core::instance().forget_module(this); }

bool Module::on_initialize(const DataNode*) { return true; }

bool Module::on_uninitialize() { return true; }

void Module::on_update(float) {}

void Module::on_registered()
{
  if (wants_updates()) _enabled = true;
}

bool Module::initialize(const DataNode* config)
{
  if (initialized()) {
    Log::warning(name(), "already initialized, ignoring second initialize()\n");
    return true;
  }
  Log::note(name(), "initializing...\n");
  Stopwatch& w = init_watch();
  w.start();
  bool ok = on_initialize(config);
  w.stop();
  if (!ok) {
    Log::error(name(), "initialization FAILED\n");
    // A module that could not start must not run its per-frame work on half-made state.
    _flags |= FlagInitFailed;
    _enabled = false;
    return false;
  }
  Log::note(name(), "initialized in %3.2fms\n", w.elapsed_ms());
  // Set here only when an earlier attempt failed; that attempt switched updates off, so this
  // success restores them. A first-time success leaves _enabled alone.
  if (_flags & FlagInitFailed) {
    _flags &= uint8_t(~FlagInitFailed);
    _enabled = wants_updates();
  }
  _lock.lock();
  _flags |= FlagInitialized;
  _lock.unlock();
  return true;
}

bool Module::uninitialize()
{
  if (!initialized()) {
    Log::warning(name(), "not initialized, ignoring uninitialize()\n");
    return true;
  }
  Log::note(name(), "un-initializing...\n");
  // A refusal returns before any state changes, so the module stays initialized and the call can
  // be repeated.
  if (!on_uninitialize()) {
    Log::error(name(), "un-initialization FAILED\n");
    return false;
  }
  _enabled = false;
  Log::note(name(), "un-initialized\n");
  _lock.lock();
  _flags &= uint8_t(~FlagInitialized);
  _lock.unlock();
  return true;
}

void Module::update(float elapsed_ms)
{
  // _last_update_ms keeps its previous value while updates are disabled.
  if (updates_disabled()) return;
  Stopwatch& w = update_watch();
  w.start();
  on_update(elapsed_ms);
  w.stop();
  _last_update_ms = float(w.elapsed_ms());
}
