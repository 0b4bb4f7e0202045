/*
 * Holds one process-wide pointer per subsystem, so the application base can use input, drawing,
 * counters and profiling without depending on whoever provides them. The object setters hand back
 * the pointer they displace, which lets a caller restore it later; nothing here deletes an
 * installed object.
 */
#include "Core/core_AppServices.h"

#include <utility>

namespace app_services {

namespace {
InputServices* g_input = nullptr;
DbgDrawSink* g_draw = nullptr;
CounterSource* g_counters = nullptr;
ProfilerSource* g_profiler = nullptr;
RegisterEnums g_visual_enums = nullptr;
} // namespace

InputServices* set_input(InputServices* s) { return std::exchange(g_input, s); }
InputServices* input() { return g_input; }
DbgDrawSink* set_dbg_draw(DbgDrawSink* s) { return std::exchange(g_draw, s); }
DbgDrawSink* dbg_draw() { return g_draw; }
CounterSource* set_counters(CounterSource* s) { return std::exchange(g_counters, s); }
CounterSource* counters() { return g_counters; }
ProfilerSource* set_profiler(ProfilerSource* s) { return std::exchange(g_profiler, s); }
ProfilerSource* profiler() { return g_profiler; }
void set_visual_enums(RegisterEnums fn) { g_visual_enums = fn; }
void register_visual_enums()
{
  // With no function installed the call does nothing.
  if (g_visual_enums) g_visual_enums();
}

} // namespace app_services
