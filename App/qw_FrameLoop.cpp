#include "App/qw_FrameLoop.h"

#include "App/qw_InputScript.h"

#include "Core/core_AppServices.h"
#include "Core/core_AppShell.h"
#include "Core/core_CommandLine.h"
#include "Core/core_Core.h"
#include "Core/core_ProfilerEx.h"
#include "Core/core_StatCounters.h"
#include "Core/core_TimeLine.h"
#include "Core/core_Updatable.h"
#include "Core/da_Serializable.h"
#include "Core/dbg_Log.h"
#include "Platform/os/os_Time.h"

#include <cstdlib>

namespace qw {

void init_profiler()
{
  ProfilerEx::init(64, 100);
  ProfilerEx::set_name(ProfilerEx::Frame, "frame");
  ProfilerEx::set_name(ProfilerEx::AppUpdate, "app.update");
  ProfilerEx::set_name(ProfilerEx::ModuleUpdate, "module.update");
  ProfilerEx::set_name(ProfilerEx::AppDraw, "app.draw");
  ProfilerEx::set_name(ProfilerEx::Hotspot1, "hotspot1");
  ProfilerEx::set_name(ProfilerEx::Hotspot1 + 1, "hotspot2");
  ProfilerEx::set_name(ProfilerEx::Hotspot1 + 2, "hotspot3");
  ProfilerEx::set_name(ProfilerEx::Hotspot1 + 3, "hotspot4");
  // The application's overlays read both; the core zeroes the per-frame counters as each frame begins.
  app_services::set_profiler(&ProfilerEx::source());
  app_services::set_counters(&StatCounters::source());
}

void FrameLoop::start(const FrameTiming& timing)
{
  _timing = timing;
  _last_ticks = os::clock().ticks();
  // A limit of 0 means no limit: the countdown is always spent, so every update pass draws.
  _draw_period = timing.fps_limit ? 1.0f / float(timing.fps_limit) : 0.0f;
  _accumulator = 0.0f;
  _countdown = 0.0f;
  _fixed_updates = 0;
  if (_timing.draw_every == 0) _timing.draw_every = 1;
}

bool fixed_timing_from(CommandLine& cmd, FrameTiming& timing)
{
  auto number = [](const char* name, const char* text, double& out) {
    char* end = nullptr;
    double v = text ? std::strtod(text, &end) : 0.0;
    if (!text || end == text || *end || !(v > 0.0) || v > 1.0e6) {
      Log::error("main", "bad value \"%s\" for %s\n", text ? text : "", name);
      return false;
    }
    out = v;
    return true;
  };
  if (const char* v = cmd.get_option("fixed_step_ms")) {
    if (!number("fixed_step_ms", v, timing.fixed_step_ms)) return false;
  }
  if (const char* v = cmd.get_option("draw_every")) {
    double n = 0.0;
    if (!number("draw_every", v, n)) return false;
    if (n != double(uint32_t(n))) {
      Log::error("main", "bad value \"%s\" for draw_every\n", v);
      return false;
    }
    timing.draw_every = uint32_t(n);
  }
  return true;
}

float FrameLoop::tick_ms()
{
  os::Clock& c = os::clock();
  uint64_t now = c.ticks();
  uint64_t d = now - _last_ticks;
  _last_ticks = now;
  return float(double(d) * 1000.0 / double(c.frequency()));
}

bool FrameLoop::pass(bool had_message)
{
  if (!had_message && app && app->is_running() && started) {
    // The fixed step carries its fraction in the accumulator, so the whole updates add up to it.
    float e = _timing.fixed_step_ms > 0.0 ? float(_timing.fixed_step_ms) : tick_ms();
    _accumulator += e * TimeLine::instance().scale();
    if (_accumulator > _timing.max_update_ms) _accumulator = _timing.max_update_ms;
    if (!window_active) {
      if (_timing.sleep_when_inactive) (sleep ? sleep : os::sleep_ms)(100);
    } else {
      if (TimeLine::instance().frozen()) frozen_pass();
      else normal_pass();
      if (frame_stats_request) {
        Log::print("\nframe #%u stats:\n--------------------\n", _frame_counter);
        StatCounters::dump();
        Log::print("\n");
        frame_stats_request = false;
      }
    }
  }
  if (app && app->quit_requested()) return false;
  if (Core::instance().smoke_test() && _drawn_frames > 100) {
    Log::note("main", "SMOKETEST passed, exiting\n");
    return false;
  }
  return true;
}

void FrameLoop::frozen_pass()
{
  Core& core = Core::instance();
  TimeLine& tl = TimeLine::instance();
  if (_accumulator > _timing.min_update_ms) {
    uint32_t ms = uint32_t(_accumulator);
    if (script) script->before_update(*app, ms);
    core.begin_frame();
    Log::set_frame(_frame_counter);
    Updatable::update_all(float(ms));
    da::Serializable::update_bindings(float(ms) / 1000.0f);
    app->draw();
    core.end_frame(true);
    // A paused game still draws: the smoke test's frame count must see it, or a pause never ends it.
    ++_drawn_frames;
    _accumulator -= float(ms);
    ++_frame_counter;
  }
  if (tl.pending_step() > 1e-6f) {
    uint32_t ms = uint32_t(tl.pending_step() * 1000.0f);
    tl.set_frozen(false);
    core.begin_frame();
    Log::set_frame(_frame_counter);
    core.update(float(ms));
    da::Serializable::update_bindings(float(ms) / 1000.0f);
    app->update(int32_t(ms));
    app->draw();
    core.end_frame(true);
    ++_drawn_frames;
    ++_frame_counter;
    tl.clear_step();
    tl.set_frozen(true);
  }
}

void FrameLoop::normal_pass()
{
  if (!(_accumulator > _timing.min_update_ms) && !app->force_update()) return;
  Core& core = Core::instance();
  uint32_t ms = uint32_t(_accumulator);
  _countdown -= _accumulator / 1000.0f;
  if (script) script->before_update(*app, ms);
  bool draws = _countdown < 1e-6f || app->wants_draw();
  if (_timing.fixed_step_ms > 0.0) {
    // A script may thin the draws where nothing is looked at; the next update then draws, and a shot
    // that waits is served at once.
    if (const uint32_t n = script ? script->take_draw_every() : 0) _timing.draw_every = n, _fixed_updates = 0;
    draws = _fixed_updates++ % _timing.draw_every == 0 || app->wants_draw() || (script && script->shot_waiting());
  }

  core.begin_frame();
  Log::set_frame(_frame_counter);
  // A profiler without storage records nothing; its frame pair would only report misuse.
  bool profiled = ProfilerEx::is_initialized();
  if (profiled) ProfilerEx::begin_frame();
  ProfilerEx::begin(ProfilerEx::Frame);

  ProfilerEx::begin(ProfilerEx::ModuleUpdate);
  core.update(float(ms));
  ProfilerEx::end(ProfilerEx::ModuleUpdate);

  // The update time includes the bindings' reload checks that follow the application's update.
  _stopwatch.start();
  ProfilerEx::begin(ProfilerEx::AppUpdate);
  app->update(int32_t(ms));
  ProfilerEx::end(ProfilerEx::AppUpdate);
  da::Serializable::update_bindings(float(ms) / 1000.0f);
  _stopwatch.stop();
  _last_update_ms = _stopwatch.elapsed_ms();
  _accumulator -= float(ms);

  if (draws) {
    _stopwatch.start();
    ProfilerEx::begin(ProfilerEx::AppDraw);
    app->draw();
    ProfilerEx::end(ProfilerEx::AppDraw);
    _stopwatch.stop();
    _last_draw_ms = _stopwatch.elapsed_ms();
    _countdown = _draw_period;
    ++_drawn_frames;
  }
  core.end_frame(draws);
  ++_frame_counter;
  ProfilerEx::end(ProfilerEx::Frame);
  if (profiled) ProfilerEx::end_frame();
  app->end_of_frame();
}

} // namespace qw
