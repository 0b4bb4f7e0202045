#pragma once
// "qw.EntityPart.PlayerCtrl.Desc" (`qw_EntityPart_PlayerCtrl`): the player's ship as entity files
// describe it: the swept collision shape, steering, speed, dodge and brake tuning, the secondary
// detail animations, the push-back after a wall hit and the two death falls. Seconds, degrees, metres.
#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "Engine/Physics20/phys_CollisionDesc.h"

namespace qw {

struct PlayerHorz { // "horz": sideways steering
  float max_angle = 30.0f;
  float rotation_speed = 50.0f;
  float angle_reset_duration = 0.5f;
  float ani_blend_duration = 0.15f;
  float ani_blend_speedup_k = 2.0f;
  DA_DESCRIBED(PlayerHorz);
};

struct PlayerVert { // "vert": up and down steering
  float min_angle = -30.0f;
  float max_angle = 30.0f;
  float up_rotation_speed = 50.0f;
  float down_rotation_speed = 50.0f;
  float angle_reset_duration = 0.5f;
  float ani_blend_duration = 0.15f;
  float ani_blend_speedup_k = 2.0f;
  DA_DESCRIBED(PlayerVert);
};

struct PlayerDodge { // "dodge"
  float duration = 0.5f;
  float offset = 5.0f;
  float fuel_cost = 50.0f;
  FixedName motion_left{""};
  FixedName motion_right{""};
  FixedName motion_up{""};
  FixedName motion_down{""};
  DA_DESCRIBED(PlayerDodge);
};

struct PlayerBrake { // "brake"
  float duration = 0.5f;
  float speed_k = 0.2f;
  float fuel_cost = 50.0f;
  DA_DESCRIBED(PlayerBrake);
};

// "detail": a motion played now and then on another part of the player's entity.
struct PlayerDetail {
  FixedName motion{""};
  FixedName target_part{""};
  float duration_min = 0.3f;
  float duration_max = 0.5f;
  float pause_min = 0.1f;
  float pause_max = 0.2f;
  DA_DESCRIBED(PlayerDetail);
};

struct PlayerMovement { // "movement"
  static constexpr uint32_t MaxDetails = 8;

  FixedName motion{"run"};
  FixedName freefall_motion{"idle"};
  float acceleration_duration = 0.1f;
  float deceleration_duration = 0.1f; // carried, read by nothing
  float direction_change_duration = 0.1f;
  float speed = 20.0f;
  float min_speed = 5.0f;              // carried, read by nothing
  float freefall_acceleration = 10.0f; // carried, read by nothing
  float fuel_consumption = 10.0f;
  PlayerHorz horz;
  PlayerVert vert;
  PlayerDodge dodge;
  PlayerBrake brake;
  CArray<PlayerDetail, MaxDetails> detail;
  DA_DESCRIBED(PlayerMovement);
};

struct PlayerHitResponse { // "hit_response": the push-back after a wall hit
  FixedName motion{"damage"};
  float duration = 0.8f;
  float impact_duration = 0.4f;
  float pause_duration = 0.01f;
  float offset = 8.0f;
  DA_DESCRIBED(PlayerHitResponse);
};

struct PlayerFall { // "hit" and "out"
  FixedName motion{"idle"};
  float duration = 0.8f;
  DA_DESCRIBED(PlayerFall);
};

struct PlayerDeathFall { // "death_fall"
  PlayerFall hit;
  PlayerFall out;
  DA_DESCRIBED(PlayerDeathFall);
};

} // namespace qw

struct qw_EntityPart_PlayerCtrl : game::PartBaseDesc {
  phys::CollisionDesc collision; // only the shapes count: the ship is always in the group "player"
  qw::PlayerMovement movement;
  qw::PlayerHitResponse hit_response;
  qw::PlayerDeathFall death_fall;
  DA_DESCRIBED(qw_EntityPart_PlayerCtrl);
};
