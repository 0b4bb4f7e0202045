#pragma once
// The projectile part: the entity flies along its forward axis (the Z column of its transform), may
// home on tagged entities and spin about its course, tests the path of every update against the
// physics world and sends a world event on contact; an energy curve over time fades its billboards and
// ends the entity when it runs out.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"
#include "Core/da_TagSet.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "Engine/Game/g_EntityPart_Phys.h"
#include "Engine/Physics20/phys_CollisionDesc.h"

namespace game {

struct ProjectileMovement { // "movement"
  float velocity = 1.0f;
  DA_DESCRIBED(ProjectileMovement);
};
struct ProjectileTargeting { // "targeting"
  bool enabled = false;
  float activation_delay = 0.0f;
  float lockon_range = 100.0f;
  float lockon_angle = 90.0f; // half-angle of the cone, degrees
  float lockon_lookahead = 0.0f;
  float cutoff_distance = 10.0f;
  float target_selection_interval = 0.2f;
  float course_correction_interval = 0.5f;
  da::TagSetValue entity_tags; // "game.Entity.Tags"
  DA_DESCRIBED(ProjectileTargeting);
};
struct ProjectileRotation { // "rotation"
  bool enabled = false;
  float speed = 20.0f; // degrees per second
  DA_DESCRIBED(ProjectileRotation);
};
struct ProjectilePoint { // "point"
  float time = 0.0f;
  float energy = 0.0f;
  DA_DESCRIBED(ProjectilePoint);
};
struct ProjectileDecay { // "decay"
  static constexpr uint32_t MaxPoints = 4;
  bool fade_by_energy = true;
  CArray<ProjectilePoint, MaxPoints> point; // times rising from point to point
  DA_DESCRIBED(ProjectileDecay);
};

// "game.EntityPart.Projectile.Desc" ("part_Projectile"); the base members are read and not used.
struct ProjectilePartDesc : PartBaseDesc {
  phys::CollisionDesc collision; // swept shape; without one a ray of `length` is tested
  float length = 0.5f;
  FixedName contact_event;
  bool die_on_contact = true;
  ProjectileMovement movement;
  ProjectileTargeting targeting;
  ProjectileRotation rotation;
  ProjectileDecay decay;
  DA_DESCRIBED(ProjectilePartDesc);
};

struct ProjectilePart {
  static constexpr uint8_t FlagResync = 1u << 0;
  static constexpr uint8_t FlagFade = 1u << 1;
  static constexpr uint8_t FlagDieOnContact = 1u << 2;

  // Swept along the path; kept out of the world so nothing else meets it.
  PartPhysObject phys;
  uint32_t group = 0, mask = 0;
  float length = 0.5f;
  FixedName contact_event;
  float velocity = 1.0f;
  Handle entity = InvalidHandle;
  Handle self = InvalidHandle;

  bool targeting = false;
  uint32_t tag_mask = 0;
  float lockon_range = 0.0f;
  float lockon_cos = 0.0f;
  float lookahead = 0.0f;
  float cutoff = 0.0f;
  float selection_countdown = 0.0f;
  float activation_countdown = 0.0f;
  float selection_interval = 0.0f;
  float correction_interval = 0.0f;
  float correction_duration = 0.1f;
  Vector3 dir{0.0f, 0.0f, 1.0f};
  Vector3 start_dir{0.0f, 0.0f, 1.0f};
  Vector3 aim_dir{0.0f, 0.0f, 1.0f};
  float correction_elapsed = 0.1f;

  bool rotating = false;
  float spin_speed = 0.0f; // radians per second
  float spin_angle = 0.0f;

  Matrix4 flight;
  uint8_t flags = 0;
  float energy = 1.0f;
  float decay_elapsed = 0.0f;
  // The curve, copied at create so a reloaded Desc does not move it under a flying part.
  ProjectilePoint points[ProjectileDecay::MaxPoints];
  uint8_t point_count = 0; // 0 when the curve is not used
  uint8_t current_point = 0;
};

namespace EntityPart {

class Projectile final : public PartClassImpl<Projectile, ProjectilePart, ProjectilePartDesc, otProjectile> {
public:
  Projectile() : PartClassImpl("Projectile") {}
  static Projectile* get_class();

  // Homing (when enabled) starts once the countdown, lowered by each update, falls below zero.
  static void set_activation_delay(Handle part, float seconds);
  // The homing step of one flight update: target selection every selection interval and the course
  // correction towards the last aim.
  static void update_targeting(ProjectilePart& p, float dt);

  static void init_desc(ProjectilePartDesc& d);
  void construct(ProjectilePart& p, const ProjectilePartDesc& d, const PartContext& ctx);
  void teardown(ProjectilePart& p, Handle part, viz3::Scene* scene);

  void update(float dt) override;
  void on_entity_xform(Handle part, const Matrix4& xform) override;
  void dump(Handle part, uint32_t indent) override;

private:
  static void fly(ProjectilePart& p, float dt);
  // True when the path from `from` to `to` met something (the event is sent).
  static bool test_contact(ProjectilePart& p, const Vector3& from, const Vector3& to, const Vector3& z);
  // Energy along the curve, the billboards' opacity with it; the entity ends after the last point.
  static void decay(ProjectilePart& p, float dt);
};

} // namespace EntityPart

// The quaternion helpers of the course correction, (x, y, z, w).
namespace projectile_math {
struct Quat {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
// The shortest rotation from the Z axis to v; (0, -1, 0, 0) for v along -Z.
Quat arc(const Vector3& v);
// Spherical interpolation with t clamped at a 0.001 margin; the result is not normalised again.
Quat slerp(Quat q0, Quat q1, float t);
// The vector part of q (0, 0, 1) q*.
Vector3 rotate_z_axis(const Quat& q);
} // namespace projectile_math

} // namespace game
