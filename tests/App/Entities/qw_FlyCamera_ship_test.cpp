// The flight camera behind the player's own ship: the player-control part flies a bent kit course
// steered by real key presses for 30 s while the camera follows the ship's node as the mission drives it.
#include "App/Entities/qw_FlyCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_Game.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "tests/App/Entities/qw_FlyCameraChase.h"
#include "tests/App/Entities/qw_ShipFixture.h"
#include "visual3d/cam_Camera.h"

namespace {

using PC = qw::EntityPart::PlayerCtrl;

constexpr float ShipCamDt = 1.0f / 60.0f;
constexpr float ShipCamDeg = 0.017453289f;

float ship_cam_angle_deg(const Vector3& a, const Vector3& b)
{
  float c = a.dot(b) / (a.length() * b.length());
  c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
  return std::acos(c) / ShipCamDeg;
}

class FlyCameraShip : public ship_test::ShipCase {
protected:
  // Bent tiles in turn with a rising floor every other tile, walls at x = +-20.
  void start_bent_course()
  {
    for (int i = 0; i < 2; ++i) {
      support::KitPrefab p;
      p.name = "bent" + std::to_string(i);
      p.depth = 40.0f;
      p.half_width = 20.0f;
      p.wall_height = 40.0f;
      p.bend = i ? -6.0f : 6.0f;
      p.floor_rise = i ? 3.0f : 0.0f;
      kit.add(p);
    }
    ASSERT_TRUE(start_level("section { environment { prefab = bent0 ; weight = 1 } environment { prefab = bent1 ; weight = 1 } }", 3));
    play->place_player(0, 10, 0);
    vexil::Game::instance().build_next_section(play->camera, play->player, play->look_ahead);
    PhysWorld::instance().on_update(0.0f);
  }

  qw::FlyCamera flycam;
};

TEST_F(FlyCameraShip, ThirtySecondsBehindTheShipOnABentCourse)
{
  start_input();
  start_bent_course();
  spawn_ship();
  ASSERT_NE(ctrl, game::InvalidHandle);
  fly(ctrl);
  PC::set_limits(ctrl, -17.0f, 17.0f, 2.0f, 30.0f);
  Node3D* node = game::Entity::get_node(ship);
  ASSERT_NE(node, nullptr);

  // What the mission does at the start of a level.
  const Config setup = fly_test::chase_setup();
  qw::FlyCamera& cam = flycam;
  cam._camera = &play->camera;
  cam.release_targets();
  cam.set_target(node);
  cam.set_state(setup);
  cam.set_active(true);
  cam._active = 1;
  cam.set_enabled(true);

  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  ASSERT_GT(w, 0);
  const float max_turn = setup.angular_motion.max_speed * ShipCamDt * 1.005f;
  const SDL_Scancode keys[2] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT};
  Vector3 last_dir = play->camera.dir();
  float largest_turn = 0.0f, lowest_clearance = 1e9f, lowest_margin = 1e9f, widest_x = 0.0f, largest_ratio = 0.0f;
  for (int i = 0; i < 30 * 60; ++i) {
    // Scripted steering: a key held for 0.8 s, then the other one.
    if (i % 48 == 0) {
      const int k = (i / 48) % 2;
      if (i) key(keys[1 - k], false);
      key(keys[k], true);
    }
    frame(ShipCamDt);
    // The mission's part of the frame, then the core's per-frame update of the controller.
    cam.set_state(setup);
    const float steer = PC::get_horz_angle_ratio(ctrl);
    cam.set_heading_factor(steer);
    cam.set_strafe_factor(steer);
    cam.set_pitch_factor(PC::get_vert_angle_ratio(ctrl));
    cam.update(ShipCamDt * 1000.0f);

    const cam::Camera& c = play->camera;
    if (i > 0) largest_turn = std::max(largest_turn, ship_cam_angle_deg(last_dir, c.dir()));
    last_dir = c.dir();
    largest_ratio = std::max(largest_ratio, std::fabs(steer));
    // The eye keeps its place behind and above the ship, moved off it only by the strafe offset.
    const Matrix4& m = node->get_world_xform();
    const Vector3 f = m.column(2) / m.column(2).length();
    Vector3 eye = m.translation() - f * setup.back_offset;
    eye.y += setup.height - cam._pitch_factor * setup.pitch_offset;
    ASSERT_LT((cam._pos - eye).length(), 1e-3f) << "frame " << i;
    ASSERT_LT((c.position() - cam._pos).length(), std::fabs(cam._strafe_offset) + 1e-3f) << "frame " << i;
    // The look point never below the ground.
    Vector3 g;
    vexil::Game::instance().find_ground(cam._look.x, cam._look.y, cam._look.z, 50.0f, &g);
    lowest_clearance = std::min(lowest_clearance, cam._look.y - g.y);
    // The ship inside the view.
    Vector2 px;
    ASSERT_TRUE(play->camera.project(m.translation(), w, h, &px)) << "frame " << i;
    lowest_margin = std::min({lowest_margin, px.x, px.y, float(w) - px.x, float(h) - px.y});
    widest_x = std::max(widest_x, std::fabs(m.translation().x));
  }
  key(keys[(30 * 60 / 48) % 2], false);
  EXPECT_LE(largest_turn, max_turn);
  // The ship slides sideways with its nose ahead: the view turns only by the heading offset.
  EXPECT_GT(largest_turn, 0.01f);
  EXPECT_GT(largest_ratio, 0.5f) << "the ship was steered";
  EXPECT_GT(widest_x, 3.0f) << "the ship weaved";
  EXPECT_GE(lowest_clearance, -1e-3f);
  EXPECT_GT(lowest_margin, 5.0f);
  EXPECT_GT(ship_pos().z, 500.0f) << "30 s of flight";
}

} // namespace
