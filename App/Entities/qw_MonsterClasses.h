#pragma once
// The behaviour classes of the monsters, the flyers, the spire shooters and turrets, the fade-out and
// the random pose. Each reads its parameters from its entity when it spawns and acts in its updates;
// members follow the order of their data, defaults as initialisers. Declared here for the
// registration, the tests and the bench.
#include <cstdint>

#include "App/Entities/qw_BehaviourClasses.h"
#include "App/Entities/vexil_Common.h"
#include "Engine/Game/g_Event.h"

namespace qw {

// Walks along its forward axis until the player comes within reach, then punches once and idles. Its
// motions' time points (steps, swings) come back as world events and are answered at its own feet.
class Golem : public game::Behaviour, public game::EventListener {
public:
  float walk_speed = 10.0f;
  float attack_distance = 100.0f;
  game::Handle entity = game::InvalidHandle;
  game::Handle motion = game::InvalidHandle;
  bool attacking = false;
  // In the world's listener table (false when the table was full at spawn).
  bool listening = false;

  const char* class_name() const override { return "qw.Golem"; }
  void spawn(game::Handle e) override;
  void despawn() override;
  void update(float dt) override;
  void on_event(const game::Event& event) override;

private:
  void step_effect(const char* socket);
};

// Drops from above onto its spot (raised by a random amount) once the player is about to reach it.
class Dolem : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  float activation_time = 1.0f;
  float descend_duration = 1.0f;
  Matrix4 xform;
  bool started = false;
  ani2::Channel height_channel;
  ani2::Channel::State channel_state;
  Random random;

  const char* class_name() const override { return "qw.Dolem"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
  float height() const { return channel_state._value[0]; }
};

// Hidden until the player is about to reach it, then descends, shoots in automatic fire, follows the
// player's height and turns towards where the player will be, until the player is too close or dead.
class Demon19 : public game::Behaviour {
public:
  enum State : int32_t { Hidden = 0, Descending = 1, LockedOn = 2, PlayerDead = 3 };

  game::Handle entity = game::InvalidHandle;
  game::Handle weapon = game::InvalidHandle;
  game::Handle mesh = game::InvalidHandle;
  game::Handle motion = game::InvalidHandle;
  Vector3 home;
  float activation_time = 1.0f;
  float cutoff_distance = 1.0f;
  float descend_duration = 1.0f;
  float lockon_rate = 1.0f;
  int32_t state = Hidden;
  DirectionBlend aim;
  ani2::Channel height_channel;
  ani2::Channel::State channel_state;
  float time = 0.0f;

  const char* class_name() const override { return "qw.Demon19"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Waits until the player is about to reach it, then flies along its forward axis, bobbing, and looks
// ahead with a sweep every half second; a look-ahead that hits the world stops it for good.
class Bot : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  float velocity = 10.0f;
  FloatTween speed{FloatTween::Linear, 0.1f, 0.0f, 0.0f, 0.0f, 0.1f};
  FloatTween bob{FloatTween::Linear, 0.1f, 0.0f, 0.0f, 0.0f, 0.1f};
  uint32_t world_mask = 0;
  float probe_interval = 0.5f;
  float activation_time = 3.0f;
  Random random;
  float probe_timer = 0.5f;
  Matrix4 xform;
  bool waiting = false;
  bool moving = false;
  vexil::SweepTestRequest look_ahead;
  bool look_ahead_pending = false;

  const char* class_name() const override { return "qw.Bot"; }
  void spawn(game::Handle e) override;
  void despawn() override;
  void update(float dt) override;
};

// Tumbles in place about a random axis.
class Drift : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  float velocity = 10.0f;
  Vector3 axis{0.0f, 1.0f, 0.0f};
  Vector3 position;
  float angle = 0.0f;
  Random random;

  const char* class_name() const override { return "qw.Drift"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Shoots spires from a random one of ten bones in a steady rhythm once the player approaches, until
// the player has passed ("qw.Bog") or has passed or died ("qw.BogTurret").
class BogShooter : public game::Behaviour {
public:
  enum State : int32_t { Waiting = 0, Shooting = 1, Done = 2 };
  static constexpr uint32_t BoneCount = 10;

  game::Handle entity = game::InvalidHandle;
  game::Handle mesh = game::InvalidHandle;
  float activation_time = 1.0f;
  float interval = 0.1f;
  int32_t state = Waiting;
  FadeEnvelope cycle{0.1f, 1.0f, 0.1f, 0.0f, 0.0f, 0.0f};
  Random random;
  // Shots fired (for the dump and the tests).
  uint32_t shots = 0;

  void spawn(game::Handle e) override;
  void update(float dt) override;

  static const char* bone_name(uint32_t index);

protected:
  virtual bool stops() const = 0;
  virtual void shoot(const Matrix4& at) = 0;

private:
  void start_cycle();
};

class Bog final : public BogShooter {
public:
  const char* class_name() const override { return "qw.Bog"; }

protected:
  bool stops() const override;
  void shoot(const Matrix4& at) override;
};

class BogTurret final : public BogShooter {
public:
  const char* class_name() const override { return "qw.BogTurret"; }

protected:
  bool stops() const override;
  void shoot(const Matrix4& at) override;
};

// Puts out a bog 15 above itself with its fire rate, then takes its own part off.
class BogBase : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;

  const char* class_name() const override { return "qw.BogBase"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Sits on the ground, fires its projectiles upwards once the player is ahead of it within range, then
// goes quiet; the action "turret_destroy" ends it.
class Turret : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  float range = 20.0f;
  uint32_t count = 1;
  float interval = 0.5f;
  const char* projectile_type = "Missile0";
  float delay = 0.15f;
  const char* launch_fx = nullptr;
  Random random;
  bool active = false;
  uint32_t shots = 0;
  float timer = 0.0f;

  const char* class_name() const override { return "qw.Turret"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
  uint32_t on_action(const FixedName* action) override;

private:
  void shoot();
};

// Makes its entity harmless at once and fades it away over the duration, then destroys it.
class FadeOut : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  float time = 0.0f;
  float duration = 0.5f;
  // The colliders and rigid bodies are off.
  bool stripped = false;

  const char* class_name() const override { return "qw.FadeOut"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Starts one of the entity's "pose_0".."pose_7" motions, chosen by the entity's handle, at spawn.
class RandomSkeletalPose : public game::Behaviour {
public:
  static constexpr uint32_t MaxPoses = 8;

  const char* class_name() const override { return "qw.RandomSkeletalPose"; }
  void spawn(game::Handle e) override;
};

} // namespace qw
