// The mission's keys and pad buttons: the tutorial's dismissal, the pause and its menu.
#include "App/Game/qw_App.h"
#include "App/Game/qw_App_Mission.h"
#include "Core/core_AppServices.h"
#include "Engine/Render2D/gui_GameUI.h"

namespace qw {

namespace {
constexpr uint32_t VkEscape = 0x1B;
} // namespace

void App_Mission::on_key_down(uint32_t key)
{
  if (_tutorial_shown) {
    dismiss_tutorial();
    return;
  }
  if (key == VkEscape) {
    if (!has_flag(MissionRunning) || falling() || _settings_open) return;
    if (_app && _app->dev().bypass_menu) {
      stop_level();
      end_mission(EndAborted);
      _app->quit();
      return;
    }
    GameUI::reset();
    if (_mission_paused) resume();
    else pause();
  }
}

void App_Mission::on_key_up(uint32_t key) { (void)key; }

void App_Mission::on_pad_button_down(uint32_t pad, uint32_t button)
{
  // Pads report their own button numbers: Start is the one the pad's profile gives the logical button.
  InputServices* in = app_services::input();
  RawGamepad* raw = in ? in->get_raw_gamepad(pad) : nullptr;
  const uint32_t start = raw ? raw->button_code(PadStart) : PadStart;
  if (button == start && has_flag(MissionRunning) && !falling()) {
    GameUI::reset();
    if (_mission_paused) resume();
    else pause();
    return;
  }
  if (_tutorial_shown) {
    dismiss_tutorial();
    return;
  }
}

} // namespace qw
