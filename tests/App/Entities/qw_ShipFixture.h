#pragma once
// The player's ship over a kit course: the play harness with the content library's test ship (mesh,
// clips, motions, prototype), the player-control and trail classes registered, an offscreen window
// driven by the shell's own procedure and the input module on it, and frames in the game's order
// (events pumped, input update, world update with its queued events, physics, course, sweeps).
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/qw_WindowProc.h"
#include "Core/core_Core.h"
#include "Engine/Game/g_Event.h"
#include "tests/support/support_FakeClock.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_TestShip.h"

namespace ship_test {

// What reached the world's listeners, with the frame it reached them in.
struct ShipEvents : game::EventListener {
  struct Got {
    std::string name;
    uint32_t frame;
    game::Handle entity, obstacle, part;
    Vector3 normal;
  };
  ShipEvents() { set_listening(true); }
  ~ShipEvents() override { set_listening(false); }
  void on_event(const game::Event& e) override;
  uint32_t count(const char* name) const;
  const Got* first(const char* name) const;
  std::vector<Got> got;
  uint32_t frame = 0;
};

class ShipCase : public support::PlayCaseTest {
protected:
  static constexpr uint32_t WindowW = 320, WindowH = 240;

  void SetUp() override;
  void TearDown() override;

  // A kit course of straight tiles with walls at x = +-20 (from z = 0), laid before the ship spawns.
  void start_course();
  // The ship of the prototype members at the place; created, not started.
  game::Handle spawn_ship(const std::string& ctrl_members = "", const Vector3& at = {0, 10, 5});
  // start, and unpaused.
  void fly(game::Handle part);
  void frame(float dt);
  void frames(uint32_t n, float dt) { for (uint32_t i = 0; i < n; ++i) frame(dt); }
  Vector3 ship_pos() const;
  qw::PlayerCtrlPart* inst(game::Handle part) const { return qw::EntityPart::PlayerCtrl::get_class()->get(part); }

  void push(SDL_Event e);
  void key(SDL_Scancode sc, bool down, uint16_t mod = 0);
  void motion(int32_t dx, int32_t dy);
  // Starts the input module (pads attached before it are its raw gamepads).
  void start_input();

  // The devices' time stamps move with the frames.
  support::FakeClock clock;
  qw::Shell shell;
  ShipEvents events;
  support::ShipContent content;
  game::Handle ship = game::InvalidHandle, ctrl = game::InvalidHandle;
  std::vector<SDL_Joystick*> pads;
  bool input_started = false;
};

} // namespace ship_test
