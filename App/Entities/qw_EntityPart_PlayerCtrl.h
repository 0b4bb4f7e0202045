#pragma once
// The player-control part "qw.PlayerCtrl": flies the player's ship. It reads the keyboard, the first
// mouse and raw gamepad 0 (listeners at priority 1000 and polling), steers and moves its entity every
// frame, sweeps the ship's shape through the physics world to stop it at walls, drives the entity's
// motion parts, keeps the fuel and tells the world about dodges, wall hits and an empty tank.
// The mission starts, pauses, tunes and releases it; the HUD and the camera read its state.
#include <cstdint>

#include "App/Entities/qw_PlayerCtrlDesc.h"
#include "App/Entities/qw_Tween.h"
#include "Core/core_FixedName.h"
#include "Core/core_InputListeners.h"
#include "Core/core_Matrix.h"
#include "Core/core_Random.h"
#include "Core/core_Vector.h"
#include "Engine/Game/g_EntityImpl.h"

namespace phys {
class CollisionObject;
class CollisionShape;
} // namespace phys

namespace qw {

// One steering axis: its angle (degrees), its rate (degrees per second) and the ease back to 0.
struct PlayerSteerAxis {
  float angle = 0.0f;
  float rate = 0.0f;
  bool resetting = false;
  float reset_from = 0.0f;
  float reset_time = 0.0f;
};

struct PlayerDetailSlot {
  FixedName motion{""};
  game::Handle motion_part = game::InvalidHandle;
  FadeEnvelope timing{0.1f, 1.0f, 0.1f, 0.0f, 0.0f, 0.0f};
  bool active = false;
};

// One pool entry. The default member values are the slot's first construction; create and start set
// up what a new ship needs, so a reused slot keeps only what the part leaves alone on purpose.
struct PlayerCtrlPart final : KeyboardListener, GamepadListener, MouseListener {
  enum State : int32_t { Flight = 10, HitResponse = 11, Dodge = 12, Brake = 13, HitFall = 30, OutFall = 31 };
  enum InputFlag : uint8_t { InvertY = 1u << 0, DodgeControls = 1u << 1, SwapSticks = 1u << 2 };
  enum CtrlFlag : uint8_t {
    ResetPending = 1u << 0,
    Paused = 1u << 1,
    AuxFlag = 1u << 2,
    DodgeHorzAllowed = 1u << 3,
    DodgeVertAllowed = 1u << 4,
    BrakeAllowed = 1u << 5,
    SpeedOverrideOn = 1u << 6,
  };
  static constexpr uint32_t MaxMeshes = 8;
  static constexpr uint32_t MaxTrail = 128;
  static constexpr uint32_t MaxDetails = PlayerMovement::MaxDetails;

  PlayerCtrlPart();

  void on_key_down(uint32_t vk) override;
  void on_button_down(uint32_t button, uint32_t pad) override;
  using MouseListener::on_button_down;
  void on_move(float dx, float dy, uint32_t ms) override;

  bool flag(uint8_t f) const { return (_ctrl_flags & f) != 0; }
  void set_flag(uint8_t f, bool on) { _ctrl_flags = uint8_t(on ? (_ctrl_flags | f) : (_ctrl_flags & ~f)); }
  bool input_flag(uint8_t f) const { return (_input_flags & f) != 0; }
  void set_input_flag(uint8_t f, bool on) { _input_flags = uint8_t(on ? (_input_flags | f) : (_input_flags & ~f)); }
  // Requests are heard only from a started, attached, unpaused part.
  bool hears_requests() const { return _started && _entity != game::InvalidHandle && !flag(Paused); }
  float full_speed() const;

  const qw_EntityPart_PlayerCtrl* _desc = nullptr;
  uint8_t _input_flags = DodgeControls;
  int32_t _state = 0;
  int32_t _prev_state = 0;
  float _ramp_time = 0.0f;
  float _ramp_from = 0.0f;
  game::Handle _self = game::InvalidHandle;
  game::Handle _entity = game::InvalidHandle;
  game::Handle _player_mesh[MaxMeshes] = {};
  Matrix4 _player_mesh_rest[MaxMeshes];
  uint32_t _player_mesh_count = 0;
  game::Handle _player_primary_motion = game::InvalidHandle;
  float _fuel = 500.0f;
  float _max_fuel = 500.0f;
  uint8_t _ctrl_flags = 0;
  float _speed_override = 0.0f;
  bool _fuel_rate_override_on = false;
  float _fuel_rate_override = 0.0f;
  float _limit_x_min = -1000.0f, _limit_x_max = 1000.0f, _limit_y_min = -1000.0f, _limit_y_max = 1000.0f;
  Vector3 _pos{0.0f, 0.0f, 0.0f};
  float _speed = 0.0f;
  Vector3 _trail[MaxTrail];
  uint32_t _trail_count = 0;
  float _trail_timer = 0.0f;
  float _agility = 1.0f;
  PlayerSteerAxis _horz, _vert;
  DirectionBlend _dir{0.1f, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, 0.0f};
  FloatTween _vert_ratio, _horz_ratio, _right, _left, _up, _down;
  Vector2 _mouse_step{0.0f, 0.0f};
  Vector2 _mouse_offset{0.0f, 0.0f};
  int32_t _mouse_ctrl_type = 0;
  Vector3 _hit_pos{0.0f, 0.0f, 0.0f};
  Vector3 _push_dir{0.0f, 0.0f, 0.0f};
  float _hit_time = 0.0f;
  Vector3 _dodge_dir{0.0f, 0.0f, 0.0f};
  float _dodge_time = 0.0f;
  float _dodge_time_before = 0.0f;
  bool _dodging = false;
  float _hit_fall_time = 0.0f;
  bool _hit_fall_pending = false;
  float _out_fall_time = 0.0f;
  float _brake_time = 0.0f;
  bool _braking = false;
  phys::CollisionShape* _shape = nullptr;
  phys::CollisionObject* _collider = nullptr;
  uint32_t _obstacle_mask = 0;
  uint32_t _world_mask = 0;
  PlayerDetailSlot _detail[MaxDetails];
  uint32_t _detail_count = 0;
  Random _detail_random;
  // start ran (and release_input did not end the part's flight for good).
  bool _started = false;
  // The listeners are in the devices' lists.
  bool _listening = false;
};

namespace EntityPart {

class PlayerCtrl final : public game::PartClassImpl<PlayerCtrl, PlayerCtrlPart, qw_EntityPart_PlayerCtrl, 0xD2> {
public:
  static constexpr const char* TypeName = "qw.PlayerCtrl";
  static constexpr int32_t ListenerPriority = 1000;
  static constexpr float StickDeadZone = 0.3f;

  PlayerCtrl() : PartClassImpl(TypeName) {}
  // The one class object, handed to the start-up for registration.
  static PlayerCtrl* get_class();

  void construct(PlayerCtrlPart& p, const qw_EntityPart_PlayerCtrl& d, const game::PartContext& ctx);
  void teardown(PlayerCtrlPart& p, game::Handle part, viz3::Scene* scene);
  void update(float dt) override;
  void dump(game::Handle part, uint32_t indent) override;

  // The mission's and the settings' operations; a bad handle does nothing and answers the neutral value.
  static void start(game::Handle part);
  static void release_input(game::Handle part);
  static void set_paused(game::Handle part, int32_t paused);
  static void set_aux_flag(game::Handle part, int32_t on);
  static void set_invert_y(game::Handle part, int32_t on);
  static void set_dodge_controls(game::Handle part, int32_t on);
  static void set_swap_sticks(game::Handle part, int32_t on);
  static void set_mouse_ctrl_type(game::Handle part, int32_t type);
  static void set_limits(game::Handle part, float x_min, float x_max, float y_min, float y_max);
  static void set_max_fuel(game::Handle part, float max_fuel);
  static void set_agility(game::Handle part, float agility);
  static void set_dodge_allowed(game::Handle part, int32_t horizontal, int32_t vertical);
  static void set_brake_allowed(game::Handle part, int32_t on);
  static void set_speed(game::Handle part, float speed);
  static void set_fuel_rate(game::Handle part, float rate);
  static float get_fuel(game::Handle part);
  static float get_max_fuel(game::Handle part);
  static void add_fuel(game::Handle part, float amount);
  static void consume_fuel(game::Handle part, float amount);
  static float get_horz_angle_ratio(game::Handle part);
  static bool is_steering_horz(game::Handle part);
  static float get_vert_angle_ratio(game::Handle part);
  static int32_t get_vert_steer_sign(game::Handle part);
  static Vector3 get_direction(game::Handle part);
  static float get_speed_ratio(game::Handle part);
  static bool is_hit_responding(game::Handle part);
  static void start_hit_fall(game::Handle part);
  static bool is_hit_fall_done(game::Handle part);
  static void start_out_fall(game::Handle part);
  static bool is_out_fall_done(game::Handle part);

  // What the keyboard, the gamepad and the right stick ask for.
  static void request_brake(PlayerCtrlPart& p);
  static void request_dodge(PlayerCtrlPart& p, const Vector3& dir);
  static void check_fuel(PlayerCtrlPart& p);

private:
  static void listen(PlayerCtrlPart& p, bool on);
  static void step(PlayerCtrlPart& p, float dt);
  static void begin_hit_fall(PlayerCtrlPart& p);
  // The hit fall's motion and state; _prev_state is the caller's.
  static void fall_now(PlayerCtrlPart& p);
};

} // namespace EntityPart
} // namespace qw
