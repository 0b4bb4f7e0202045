#pragma once
// The behaviour classes of the spawners, the floating tech bases and the hazards. Each reads its
// parameters from its entity when it spawns and acts in its updates; members follow the order of
// their data, defaults as initialisers. Declared here for the registration, the tests and the bench.
#include <cstdint>

#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_Tween.h"
#include "Core/core_FixedName.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "animation/ani_Channel.h"

namespace qw {

// Puts out a letter pickup of the keyword (or a decoy) above itself, once.
class KeySpawner : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  bool armed = false;

  const char* class_name() const override { return "qw.KeySpawner"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Puts out the level's portal when the keyword is complete (always in Zone mode), then ends its entity.
class PortalSpawner : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  bool armed = false;

  const char* class_name() const override { return "qw.PortalSpawner"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Puts out intact and broken tech in turn across the level, then ends its entity.
class TechSpawner : public game::Behaviour {
public:
  const char* tech_type = nullptr;
  const char* broken_type = nullptr;
  game::Handle entity = game::InvalidHandle;
  bool armed = false;

  const char* class_name() const override { return "qw.TechSpawner"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// A tech cube above the marker that bobs over one period and spins about the vertical.
class TechBase01 : public game::Behaviour {
public:
  static constexpr float DefaultPeriod = 4.5f;

  game::Handle entity = game::InvalidHandle;
  game::Handle cube = game::InvalidHandle;
  float angle = 0.0f;
  float spin_speed = 0.0f;
  ani2::Channel height_channel;
  ani2::Channel::State channel_state;
  float time = 0.0f;
  float period = 1.0f;

  const char* class_name() const override { return "qw.TechBase01"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
  float height() const { return channel_state._value[0]; }
};

// A tower of sixteen debris pieces, each orbiting the tower's axis, tumbling and bobbing on its own.
class TechBase02 : public game::Behaviour {
public:
  static constexpr uint32_t PieceCount = 16;
  struct Piece {
    Vector3 centre;
    Vector3 axis{0.0f, 1.0f, 0.0f};
    float radius = 0.0f;
    float orbit_period = 1.0f;
    float spin_x = 0.0f;
    float spin_z = 0.0f;
    float bob_period = 1.0f;
    float bob_amplitude = 0.0f;
    game::Handle entity = game::InvalidHandle;
    float time = 0.0f;
  };
  Piece pieces[PieceCount];

  const char* class_name() const override { return "qw.TechBase02"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
  // The piece's transform at its current time.
  static Matrix4 piece_xform(const Piece& p);
};

// Drops a shard from high above onto the ground once the player comes near in depth.
class ShardFall : public game::Behaviour {
public:
  game::Handle entity = game::InvalidHandle;
  game::Handle sound = game::InvalidHandle;
  game::Handle mesh = game::InvalidHandle;
  Vector3 start;
  Vector3 end;
  Matrix4 base_xform;
  ani2::Channel height_channel;
  ani2::Channel::State channel_state;
  float threshold = 0.0f;
  float fall_duration = 0.0f;
  float time = 0.0f;
  bool falling = false;
  bool landed = false;

  const char* class_name() const override { return "qw.ShardFall"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Lifts a rigid-body stone to its height and pushes it along its forward axis once the player is near.
class RollingStone : public game::Behaviour {
public:
  game::Handle body = game::InvalidHandle;
  Vector3 position;
  Vector3 forward;
  float activation_distance = 100.0f;
  float impulse = 10.0f;
  bool launched = false;

  const char* class_name() const override { return "qw.RollingStone"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;
};

// Throws its rocks one per cycle along its forward axis once the player is about to reach it, then
// ends its entity.
class RockLauncher : public game::Behaviour {
public:
  static constexpr uint32_t MaxRockTypes = 8;

  Matrix4 launcher_xform;
  float activation_time = 1.0f;
  int32_t rocks_left = 1;
  float interval = 1.0f;
  float back_offset = 0.0f;
  float impulse = 10.0f;
  float deviation = 0.0f;
  FixedName rock_types[MaxRockTypes];
  uint32_t rock_type_count = 0;
  Random random;
  FadeEnvelope cycle{0.1f, 1.0f, 0.1f, 0.0f, 0.0f, 0.0f};
  bool active = false;
  // Refused parameters: the launcher takes itself off at its first update.
  bool broken = false;

  const char* class_name() const override { return "qw.RockLauncher"; }
  void spawn(game::Handle e) override;
  void update(float dt) override;

private:
  void start_cycle(float tail);
  void throw_rock();
};

// Shared by the classes above: parameters from the entity's variables over their defaults.
float behaviour_number_var(game::Handle entity, const char* name, float fallback);
// The same, with a value that is not finite (NaN, infinity from data) refused with a warning.
float behaviour_finite_var(game::Handle entity, const char* name, float fallback);
int32_t behaviour_int_var(game::Handle entity, const char* name, int32_t fallback);
// The variable's text, or null without one.
const char* behaviour_string_var(game::Handle entity, const char* name);
// The entity's world transform (identity for a stale handle).
Matrix4 behaviour_world_xform(game::Handle entity);
// The first part of the class on the entity, or InvalidHandle.
game::Handle behaviour_part_of_class(game::Handle entity, const char* part_class);
// The note a hazard or monster leaves when the ship's approach sets it going (the flight logs show
// what woke where).
void behaviour_woke(const game::Behaviour& b, const Vector3& at);
// Takes the behaviour's own part off its entity; the entity lives on.
void behaviour_remove_self(game::Behaviour& b);

} // namespace qw
