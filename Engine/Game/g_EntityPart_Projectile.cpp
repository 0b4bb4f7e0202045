/*
 * Flies projectile parts, one step per update. fly runs a fixed sequence: take the entity's
 * transform if it was moved, steer, advance and spin, write the result back, test the path just
 * covered, then age the energy curve. Both the write and the contact event let other code end the
 * entity, so the step checks for that after the first and stops after the second. Timing lives in
 * countdowns and elapsed sums on the part, fed by dt.
 */
#include "Engine/Game/g_EntityPart_Projectile.h"

#include <cmath>

#include "Core/core_Array.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_PhysWorld.h"

namespace game {

void ProjectileMovement::da_describe(da::TypeDesc& d)
{
  d.add_float("velocity", DA_OFFSET(ProjectileMovement, velocity), da::float_default(1.0f));
}

void ProjectileTargeting::da_describe(da::TypeDesc& d)
{
  d.add_bool("enabled", DA_OFFSET(ProjectileTargeting, enabled), 0);
  d.add_float("activation_delay", DA_OFFSET(ProjectileTargeting, activation_delay), da::float_default(0.0f));
  d.add_float("lockon_range", DA_OFFSET(ProjectileTargeting, lockon_range), da::float_default(100.0f));
  d.add_float("lockon_angle", DA_OFFSET(ProjectileTargeting, lockon_angle), da::float_default(90.0f));
  d.add_float("lockon_lookahead", DA_OFFSET(ProjectileTargeting, lockon_lookahead), da::float_default(0.0f));
  d.add_float("cutoff_distance", DA_OFFSET(ProjectileTargeting, cutoff_distance), da::float_default(10.0f));
  d.add_float("target_selection_interval", DA_OFFSET(ProjectileTargeting, target_selection_interval),
              da::float_default(0.2f));
  d.add_float("course_correction_interval", DA_OFFSET(ProjectileTargeting, course_correction_interval),
              da::float_default(0.5f));
  d.add_tag("entity_tags", DA_OFFSET(ProjectileTargeting, entity_tags), EntityTagSet, "", "",
            "comma-separated list of tags");
}

void ProjectileRotation::da_describe(da::TypeDesc& d)
{
  d.add_bool("enabled", DA_OFFSET(ProjectileRotation, enabled), 0);
  d.add_float("speed", DA_OFFSET(ProjectileRotation, speed), da::float_default(20.0f), "", "degrees per second");
}

void ProjectilePoint::da_describe(da::TypeDesc& d)
{
  d.add_float("time", DA_OFFSET(ProjectilePoint, time), da::float_default(0.0f));
  d.add_float("energy", DA_OFFSET(ProjectilePoint, energy), da::float_default(0.0f));
}

void ProjectileDecay::da_describe(da::TypeDesc& d)
{
  d.add_bool("fade_by_energy", DA_OFFSET(ProjectileDecay, fade_by_energy), 1);
  d.add_array<ProjectilePoint, MaxPoints>(DA_OFFSET(ProjectileDecay, point));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ProjectilePartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_struct<phys::CollisionDesc>("collision", DA_OFFSET(ProjectilePartDesc, collision));
  d.add_float("length", DA_OFFSET(ProjectilePartDesc, length), da::float_default(0.5f));
  d.add_string32("contact_event", DA_OFFSET(ProjectilePartDesc, contact_event), "");
  d.add_bool("die_on_contact", DA_OFFSET(ProjectilePartDesc, die_on_contact), 1);
  d.add_struct<ProjectileMovement>(nullptr, DA_OFFSET(ProjectilePartDesc, movement));
  d.add_struct<ProjectileTargeting>(nullptr, DA_OFFSET(ProjectilePartDesc, targeting));
  d.add_struct<ProjectileRotation>(nullptr, DA_OFFSET(ProjectilePartDesc, rotation));
  d.add_struct<ProjectileDecay>(nullptr, DA_OFFSET(ProjectilePartDesc, decay));
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(ProjectileMovement, "movement", nullptr)
DA_DESCRIBE_TYPE(ProjectileTargeting, "targeting", nullptr)
DA_DESCRIBE_TYPE(ProjectileRotation, "rotation", nullptr)
DA_DESCRIBE_TYPE(ProjectilePoint, "point", nullptr)
DA_DESCRIBE_TYPE(ProjectileDecay, "decay", nullptr)
DA_DESCRIBE_TYPE(ProjectilePartDesc, "part_Projectile", "game.EntityPart.Projectile.Desc")

namespace projectile_math {

Quat arc(const Vector3& v)
{
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // v points almost straight along -Z, where the quaternion below shrinks to nothing and no longer
  // names an axis, so a half turn about Y is returned. A zero v does not enter here, as 0 < 0 is
  // false, and comes out as the zero quaternion.
  if (v.z + len < len * 1e-6f) return {0.0f, -1.0f, 0.0f, 0.0f};
  // The vector part is Z cross v and w is len plus the dot product, which after normalising is the
  // half-angle form without any trigonometry. For v = (1, 0, 0) this is (0, 1, 0, 1), scaled to
  // (0, 0.707, 0, 0.707): 90 degrees about Y.
  Quat q{-v.y, v.x, 0.0f, v.z + len};
  const float ql = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (ql > 1e-6f) q = {q.x / ql, q.y / ql, q.z / ql, q.w / ql};
  return q;
}

namespace {
Quat normalized_quat(const Quat& q)
{
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return l > 1e-6f ? Quat{q.x / l, q.y / l, q.z / l, q.w / l} : q;
}
} // namespace

Quat slerp(Quat q0, Quat q1, float t)
{
  q0 = normalized_quat(q0);
  q1 = normalized_quat(q1);
  if (t <= -0.001f) t = 0.0f;
  else if (t - 1.0f >= 0.001f) t = 1.0f;
  float dot = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
  // q and -q are the same rotation; negating one when the dot is negative makes the blend take the
  // shorter way round.
  if (dot < 0.0f) {
    q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
    dot = -dot;
  }
  float w0 = 1.0f - t, w1 = t;
  // For nearly equal rotations sin(theta) comes close to zero, so the plain linear weights set
  // above are kept.
  if (1.0f - dot > 1e-6f) {
    float theta = dot <= -1.0f ? 3.14159265f : dot >= 1.0f ? 0.0f : std::acos(dot);
    if (theta < 1e-6f) theta = 1e-6f;
    const float s = std::sin(theta);
    w0 = std::sin((1.0f - t) * theta) / s;
    w1 = std::sin(t * theta) / s;
  }
  return {w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w};
}

Vector3 rotate_z_axis(const Quat& q)
{
  // q (0, 0, 1, 0) q*, expanded.
  return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

} // namespace projectile_math

namespace {

const uint32_t kPoint = calc_hash("point");
const uint32_t kNormal = calc_hash("normal");
const uint32_t kPart = calc_hash("part");
const uint32_t kSelfPart = calc_hash("self_part");

// v / |v|, or v itself when it is (nearly) zero.
Vector3 unit_or_same(const Vector3& v)
{
  const float l = v.length();
  return l > 1e-6f ? v * (1.0f / l) : v;
}

// One candidate list for every projectile, reused from selection to selection.
Array<Handle>& targeting_candidates()
{
  static Array<Handle> candidates;
  return candidates;
}

// The hit object's part when its kind is one of the accepted, else none.
Handle hit_part(const phys::CollisionObject* o, bool colliders_too)
{
  if (!o) return InvalidHandle;
  // The ray test passes colliders_too as false, so a collider it hits still counts as a contact
  // but is reported with no part.
  const int32_t k = o->kind();
  return k == OwnerTrigger || k == OwnerRigidBody || (colliders_too && k == OwnerCollider) ? o->get_userdata(0)
                                                                                             : InvalidHandle;
}

} // namespace

namespace EntityPart {

Projectile* Projectile::get_class()
{
  static Projectile the_class;
  return &the_class;
}

void Projectile::init_desc(ProjectilePartDesc& d)
{
  ProjectilePartDesc::da_desc().reset(&d);
  phys::CollisionDesc::set_defaults(d.collision);
}

void Projectile::construct(ProjectilePart& p, const ProjectilePartDesc& d, const PartContext& ctx)
{
  p.self = ctx.part;
  Entity::from_part(&p.entity, ctx.part);
  p.group = d.collision.group.mask();
  p.mask = d.collision.mask.mask();
  p.length = d.length;
  p.velocity = d.movement.velocity;
  p.phys = make_part_object(d.collision, OwnerProjectile, ctx.part);
  // Only its shape is swept: left in the world it would sit at the origin and be met there.
  if (p.phys.object) p.phys.object->ensure_enabled(false);
  p.contact_event = d.contact_event;

  const ProjectileTargeting& t = d.targeting;
  p.targeting = t.enabled;
  p.activation_countdown = t.activation_delay;
  p.tag_mask = t.entity_tags.mask();
  p.lockon_range = t.lockon_range;
  // Kept as a cosine so that the cone test is one comparison with a dot product: 60 degrees gives
  // 0.5, and 90 degrees about 0, the whole half-space ahead.
  p.lockon_cos = std::cos(t.lockon_angle * PartDegToRad);
  p.lookahead = t.lockon_lookahead;
  p.cutoff = t.cutoff_distance;
  p.selection_countdown = t.target_selection_interval;
  p.selection_interval = t.target_selection_interval;
  p.correction_interval = t.course_correction_interval;

  p.rotating = d.rotation.enabled;
  p.spin_speed = d.rotation.speed * PartDegToRad;
  p.spin_angle = 0.0f;

  p.energy = 1.0f;
  p.decay_elapsed = 0.0f;
  // Starts with a resync pending, so the first flight step reads the entity's transform before
  // anything uses flight.
  p.flags = ProjectilePart::FlagResync;
  if (d.die_on_contact) p.flags |= ProjectilePart::FlagDieOnContact;
  const uint32_t n = d.decay.point.count();
  p.point_count = 0;
  p.current_point = 0;
  // No points leave the energy at 1, and a single point fixes it at that point's value. In both
  // cases point_count stays 0, so decay returns at once and time does not end the entity.
  if (n == 1) {
    p.energy = d.decay.point[0].energy;
  } else if (n >= 2) {
    p.point_count = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i) p.points[i] = d.decay.point[i];
    if (d.decay.fade_by_energy) p.flags |= ProjectilePart::FlagFade;
  }
}

void Projectile::teardown(ProjectilePart& p, Handle, viz3::Scene*)
{
  release_part_object(p.phys);
  p.entity = InvalidHandle;
  p.self = InvalidHandle;
  p.point_count = 0;
  p.flags = 0;
}

void Projectile::update(float dt)
{
  for_each_live([dt](Handle, ProjectilePart* p) { fly(*p, dt); });
}

void Projectile::fly(ProjectilePart& p, float dt)
{
  // Resync: the entity system tells this part of its own set_xform below, so this runs every update.
  if (p.flags & ProjectilePart::FlagResync) {
    Entity::get_world_xform(&p.flight, p.entity);
    p.flags &= uint8_t(~ProjectilePart::FlagResync);
    // Elapsed equal to duration marks the correction as finished, so without a new selection the
    // projectile holds the heading its entity has.
    if (p.targeting) {
      p.dir = p.start_dir = p.aim_dir = p.flight.column(2);
      p.correction_duration = p.correction_elapsed = p.correction_interval;
    }
  }
  if (p.targeting) {
    p.activation_countdown -= dt;
    if (p.activation_countdown < 0.0f) update_targeting(p, dt);
    const Vector3 at = p.flight.translation();
    make_basis_from_dir(&p.flight, p.dir);
    p.flight.set_translation(at);
  }
  const Vector3 from = p.flight.translation();
  const Vector3 z = p.flight.column(2);
  const Vector3 to = from + z * (p.velocity * dt);
  Matrix4 next = p.flight;
  next.set_translation(to);
  if (p.rotating) {
    // The whole angle on top of an orientation that already carries the earlier spin, as the
    // resync reads it back from the entity.
    p.spin_angle += p.spin_speed * dt;
    Matrix4::mul(next, next, Matrix4::rotation_z(p.spin_angle));
  }
  p.flight = next;
  // The move comes before the contact test: on a hit the entity already stands at the end of the
  // step, and the place of impact is found only in the event.
  Entity::set_xform(p.entity, next);
  // Another part may have ended the entity while it was told of the move.
  if (!Entity::is_valid(p.entity)) return;
  // After a hit the entity may be gone, through a receiver of the event or through die_on_contact,
  // so p is not used again in this update.
  if (test_contact(p, from, to, z)) return;
  decay(p, dt);
}

bool Projectile::test_contact(ProjectilePart& p, const Vector3& from, const Vector3& to, const Vector3& z)
{
  PhysWorld& world = PhysWorld::instance();
  Vector3 point, normal;
  Handle other = InvalidHandle;
  if (p.phys.object) {
    phys::SweepQuery q;
    q.from = Matrix4::translation_matrix(from);
    q.to = Matrix4::translation_matrix(to);
    q.mask = int32_t(p.mask);
    phys::SweepHit hit;
    if (!world.convex_sweep_test(p.phys.object, q, hit)) return false;
    point = hit.point;
    normal = hit.normal;
    other = hit_part(hit.object, true);
  } else {
    phys::RayQuery q;
    // The ray reaches half the length beyond the path at both ends. With length 0.5 and a step
    // from z = 10 to z = 11 it runs from 9.75 to 11.25, so the rays of successive steps overlap.
    q.from = from - z * (p.length * 0.5f);
    q.to = to + z * (p.length * 0.5f);
    q.mask = int32_t(p.mask);
    q.flags = phys::RayQuery::AcceptPhantoms | phys::RayQuery::AcceptObjects | phys::RayQuery::AcceptBodies;
    phys::RayHit hit;
    if (!world.ray_test_filtered(q, hit)) return false;
    point = q.from + unit_or_same(q.to - q.from) * hit.distance;
    normal = hit.normal;
    other = hit_part(hit.object, false);
  }
  Event e(p.contact_event.c_str());
  e.id = p.contact_event.hash();
  e.params.set_vector3f(kPoint, "point", point.x, point.y, point.z);
  e.params.set_vector3f(kNormal, "normal", normal.x, normal.y, normal.z);
  e.params.set_handle(kPart, "part", other);
  e.params.set_handle(kSelfPart, "self_part", p.self);
  // Taken before sending, since a receiver may destroy the entity and this part with it.
  const Handle entity = p.entity;
  const bool die = (p.flags & ProjectilePart::FlagDieOnContact) != 0;
  World::instance()->send_event(e);
  if (die) Entity::destroy(entity);
  return true;
}

void Projectile::decay(ProjectilePart& p, float dt)
{
  if (p.point_count < 2) return;
  p.decay_elapsed += dt;
  const ProjectilePoint& a = p.points[p.current_point];
  const ProjectilePoint& b = p.points[p.current_point + 1];
  // While the segment's end lies ahead, the energy is interpolated: from (time 0, energy 1) to
  // (time 2, energy 0) it is 0.75 at 0.5 seconds.
  if (b.time > p.decay_elapsed) {
    p.energy = a.energy + (p.decay_elapsed - a.time) / (b.time - a.time) * (b.energy - a.energy);
    if (!(p.flags & ProjectilePart::FlagFade)) return;
    static const uint32_t billboard = calc_hash("Billboard");
    static const uint32_t segment = calc_hash("SegmentBillboard");
    const uint32_t n = Entity::part_count(p.entity);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t cls = Entity::part_class_at(p.entity, i);
      if (cls != billboard && cls != segment) continue;
      Handle part = InvalidHandle;
      Entity::part_at(&part, p.entity, i);
      if (cls == billboard) Billboard::set_opacity(part, p.energy);
      else SegmentBillboard::set_opacity(part, p.energy);
    }
  } else if (p.current_point + 2 >= p.point_count) {
    // The end of the last segment is reached. With three points this happens once current_point is
    // 1, since that segment runs from point 1 to point 2; thus the read of current_point + 1 above
    // stays within the curve.
    p.energy = 0.0f;
    Entity::destroy(p.entity);
  } else {
    // At most one segment is passed per update, and the energy keeps its last value until the next
    // update works in the new one.
    ++p.current_point;
  }
}

void Projectile::update_targeting(ProjectilePart& p, float dt)
{
  using namespace projectile_math;
  const Vector3 P = p.flight.translation();
  const Vector3 Z = p.flight.column(2);
  // The countdown starts at a full interval and runs only here, so the first target is chosen
  // about one interval after homing becomes active.
  p.selection_countdown -= dt;
  if (p.selection_countdown < 0.0f) {
    Array<Handle>& found = targeting_candidates();
    Entity::find_in_radius(P.x, P.y, P.z, p.lockon_range, p.tag_mask, found);
    float nearest = 1e9f;
    bool have_target = false;
    Vector3 aim;
    for (uint32_t i = 0; i < found.count(); ++i) {
      // The own entity sits at distance 0 and passes any cone wider than 90 degrees.
      if (found[i] == p.entity) continue;
      Matrix4 m;
      Entity::get_world_xform(&m, found[i]);
      const Vector3 Q = m.translation(), G = m.column(2);
      const Vector3 D = Q - P;
      // Candidates are ranked by distance in the XZ plane, height left out: an offset of (0, 5,
      // 10) counts as 10 and beats (0, 0, 11).
      const float h = std::sqrt(D.x * D.x + D.z * D.z);
      const Vector3 u = unit_or_same(D);
      if (!(u.dot(Z) > p.lockon_cos)) continue;
      // D.dot(G) is how far the projectile trails the target along the target's own forward axis.
      // With a cutoff of 10, one trailing by 15 gets no lock, while one 15 ahead of the target
      // gives -15 and passes.
      if (!(D.dot(G) < p.cutoff)) continue;
      if (!(h < nearest)) continue;
      nearest = h;
      have_target = true;
      aim = Q + G * p.lookahead;
    }
    if (have_target) {
      p.start_dir = p.dir;
      const Vector3 to_aim = aim - P;
      if (to_aim.length() > 1e-6f) p.aim_dir = to_aim * (1.0f / to_aim.length());
      p.correction_elapsed = 0.0f;
    }
    p.selection_countdown = p.selection_interval;
  }
  p.correction_elapsed += dt;
  // Past the duration the aim is taken as it is. A duration of 0 also ends there, so the division
  // below has no zero divisor. With duration 0.5 and elapsed 0.1 the course lies a fifth of the
  // way along the arc.
  if (p.correction_duration > p.correction_elapsed) {
    const Quat q = slerp(arc(p.start_dir), arc(p.aim_dir), p.correction_elapsed / p.correction_duration);
    p.dir = unit_or_same(rotate_z_axis(q));
  } else {
    p.dir = p.aim_dir;
  }
}

void Projectile::set_activation_delay(Handle part, float seconds)
{
  // Replaces whatever is left of the countdown, so a positive value also pauses homing that has
  // already begun.
  get_class()->with_part(part, 0, [seconds](ProjectilePart& p) {
    p.activation_countdown = seconds;
    return 0;
  });
}

void Projectile::on_entity_xform(Handle part, const Matrix4&)
{
  // The matrix is not taken here: the next fly reads the entity's world transform, so several
  // moves between updates cost one read.
  if (ProjectilePart* p = get(part)) p->flags |= ProjectilePart::FlagResync;
}

void Projectile::dump(Handle part, uint32_t indent)
{
  if (const ProjectilePart* p = get(part)) dump_collision_filter(indent, p->group, p->mask);
}

} // namespace EntityPart
} // namespace game
