#include "App/Game/qw_App.h"
#include "App/Game/qw_App_Mission.h"
#include "App/qw_InputScript.h"
#include "App/qw_Shell.h"
#include "Core/mem_Allocator.h"

namespace qw {

namespace {

App* g_probed_app = nullptr;

// A script's probe reads the mission while a level is under way; before the first level starts and
// after the mission ended there is no flight to report.
bool probe_mission(ProbeValues& v)
{
  if (!g_probed_app) return false;
  Stage* stage = g_probed_app->find_stage(StageMission);
  if (!stage || g_probed_app->current_stage() != stage) return false;
  const App_Mission& m = *static_cast<const App_Mission*>(stage);
  if (!m.has_flag(App_Mission::MissionRunning)) return false;
  v.fuel = m._ctrl.get_fuel();
  v.fuel_max = m._ctrl.get_max_fuel();
  v.score = m._score._points;
  v.mult = m._score.multiplier();
  v.chain = m._score._chain;
  v.dist = int32_t(m._total_distance);
  v.zone = m._zone_index;
  return true;
}

} // namespace

AppShell* App_Create()
{
  App* app = mem::tmp_mem().make<App>();
  g_probed_app = app;
  g_probe_source = &probe_mission;
  return app;
}

} // namespace qw
