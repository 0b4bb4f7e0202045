/*
 * Turns trigger calls into timed shots and describes the configuration they read. A call to fire
 * shoots at once. For burst and automatic fire it also leaves the firing flag, shot index and
 * timer in the part, and update carries the series on from them. Both paths end in shoot, which
 * picks a deviation by mode and shot index, finds the muzzle and spawns the projectile and its
 * effect. The timer runs down only in update, so without regular updates a single shot is never
 * followed by a second and a series stops after its first.
 */
#include "App/Entities/vexil_EntityPart_Weapon.h"

#include <cmath>

#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Mesh.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The described types are not all standard layout, so taking member offsets would raise the
// warning silenced around these functions. The defaults given here also stand as member
// initialisers in the header; change both together, or a described and a plainly constructed
// object will differ.
void vexil_WeaponDeviation::da_describe(da::TypeDesc& d)
{
  d.add_float("deviation", DA_OFFSET(vexil_WeaponDeviation, deviation), da::float_default(0.0f), "", "in degrees");
}

void vexil_WeaponSingleMode::da_describe(da::TypeDesc& d)
{
  d.add_bool("available", DA_OFFSET(vexil_WeaponSingleMode, available), 1);
  d.add_float("min_interval", DA_OFFSET(vexil_WeaponSingleMode, min_interval), da::float_default(0.1f));
}

void vexil_WeaponBurstMode::da_describe(da::TypeDesc& d)
{
  d.add_bool("available", DA_OFFSET(vexil_WeaponBurstMode, available), 0);
  d.add_float("min_interval", DA_OFFSET(vexil_WeaponBurstMode, min_interval), da::float_default(0.1f));
  // The count includes the shot fired by the trigger itself: 3 means one at once and two from
  // update.
  d.add_int("count", DA_OFFSET(vexil_WeaponBurstMode, count), 3);
  d.add_array<vexil_WeaponDeviation, 4>(DA_OFFSET(vexil_WeaponBurstMode, shot));
}

void vexil_WeaponAutoMode::da_describe(da::TypeDesc& d)
{
  d.add_bool("available", DA_OFFSET(vexil_WeaponAutoMode, available), 0);
  d.add_float("min_interval", DA_OFFSET(vexil_WeaponAutoMode, min_interval), da::float_default(0.1f));
  d.add_array<vexil_WeaponDeviation, 4>(DA_OFFSET(vexil_WeaponAutoMode, shot));
}

void vexil_WeaponFiring::da_describe(da::TypeDesc& d)
{
  d.add_bool("fire_straight_forward", DA_OFFSET(vexil_WeaponFiring, fire_straight_forward), 1);
  d.add_struct<vexil_WeaponSingleMode>(nullptr, DA_OFFSET(vexil_WeaponFiring, single_mode));
  d.add_struct<vexil_WeaponBurstMode>(nullptr, DA_OFFSET(vexil_WeaponFiring, burst_mode));
  d.add_struct<vexil_WeaponAutoMode>(nullptr, DA_OFFSET(vexil_WeaponFiring, auto_mode));
}

void vexil_WeaponAttachPos::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(vexil_WeaponAttachPos, x), da::float_default(0.0f));
  d.add_float("y", DA_OFFSET(vexil_WeaponAttachPos, y), da::float_default(0.0f));
  d.add_float("z", DA_OFFSET(vexil_WeaponAttachPos, z), da::float_default(0.0f));
}

void vexil_WeaponAttachLocator::da_describe(da::TypeDesc& d)
{
  d.add_string64("name", DA_OFFSET(vexil_WeaponAttachLocator, name), "");
}

void vexil_WeaponMuzzle::da_describe(da::TypeDesc& d)
{
  d.add_string32("fx_type", DA_OFFSET(vexil_WeaponMuzzle, fx_type), "");
  d.add_struct<vexil_WeaponAttachPos>(nullptr, DA_OFFSET(vexil_WeaponMuzzle, attach_pos), "", "", "vector3f");
  d.add_struct<vexil_WeaponAttachLocator>(nullptr, DA_OFFSET(vexil_WeaponMuzzle, attach_locator));
}

void vexil_EntityPart_Weapon::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_string32("projectile_type", DA_OFFSET(vexil_EntityPart_Weapon, projectile_type), "");
  d.add_float("projectile_offset", DA_OFFSET(vexil_EntityPart_Weapon, projectile_offset), da::float_default(0.0f));
  d.add_struct<vexil_WeaponFiring>(nullptr, DA_OFFSET(vexil_EntityPart_Weapon, firing));
  d.add_struct<vexil_WeaponMuzzle>(nullptr, DA_OFFSET(vexil_EntityPart_Weapon, shot));
}
#pragma GCC diagnostic pop

// Two types carry the name "shot": an entry of a deviation list and the muzzle block. They sit
// under different parents, the first in burst_mode and auto_mode, the second in the weapon itself.
DA_DESCRIBE_TYPE(vexil_WeaponDeviation, "shot", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponSingleMode, "single_mode", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponBurstMode, "burst_mode", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponAutoMode, "auto_mode", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponFiring, "firing", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponAttachPos, "attach_pos", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponAttachLocator, "attach_locator", nullptr)
DA_DESCRIBE_TYPE(vexil_WeaponMuzzle, "shot", nullptr)
DA_DESCRIBE_TYPE(vexil_EntityPart_Weapon, "vexil_EntityPart_Weapon", "vexil.EntityPart.Weapon.Desc")

namespace vexil {
namespace EntityPart {

namespace {
constexpr float WeaponDegToRad = 0.017453289f;

// Picks the deviation for one shot of a series. Past the end of the list the last entry goes on
// applying, so with entries 0, 1 and 2 degrees the shot with index 5 gets 2 degrees. An empty list
// gives no deviation.
float series_deviation(const CArray<vexil_WeaponDeviation, 4>& list, uint32_t index)
{
  const uint32_t n = list.count();
  if (n == 0) return 0.0f;
  return list[index < n ? index : n - 1].deviation;
}
} // namespace

Weapon* Weapon::get_part_class()
{
  static Weapon c;
  return &c;
}

// The part keeps a pointer to the description, so d has to outlive it. A zero timer lets the first
// pull of the trigger fire at once.
void Weapon::construct(WeaponPart& p, const vexil_EntityPart_Weapon& d, const game::PartContext&)
{
  // The slot's generator is left as the previous weapon left it.
  p._cfg = &d;
  p._mode = Single;
  p._shot_index = 0;
  p._timer = 0.0f;
  p._firing = false;
}

void Weapon::dump(game::Handle part, uint32_t indent)
{
  get_part_class()->with_part(part, 0, [indent](WeaponPart& p) {
    Log::printf("%*sprj.type = \"%s\"\n", int(indent), "", p._cfg->projectile_type.c_str());
    return 0;
  });
}

// The mode is stored unchecked; with a value outside the three modes, fire shoots nothing. The
// timer and the firing flag carry over into the new mode.
void Weapon::set_firing_mode(game::Handle part, uint32_t mode)
{
  get_part_class()->with_part(part, 0, [mode](WeaponPart& p) {
    p._mode = mode;
    return 0;
  });
}

namespace {
// The first shot of a burst or an automatic series, at once; the timer runs to the next.
void start_series(WeaponPart& p, float interval, bool goes_on)
{
  // The shot comes before the index moves on, because shoot reads the index: fire has just set it
  // to 0, so the first shot uses the first deviation entry and update continues with entry 1.
  Weapon::shoot(p);
  p._shot_index = 1;
  p._timer = interval;
  p._firing = goes_on;
}
} // namespace

void Weapon::fire(game::Handle part)
{
  get_part_class()->with_part(part, 0, [](WeaponPart& p) {
    const vexil_WeaponFiring& f = p._cfg->firing;
    p._shot_index = 0;
    switch (p._mode) {
    case Single:
      TASSERT_MSG(f.single_mode.available, "inst->_cfg->firing.single_mode.available");
      // The timer holds back single shots: with an interval of 0.1 s, a pull 0.05 s after the last
      // shot does nothing and is not remembered. An idle weapon's timer runs on below zero, which
      // still counts as ready.
      if (p._timer < 0.000001f) {
        shoot(p);
        p._timer = f.single_mode.min_interval;
      }
      p._firing = false;
      break;
    case Burst:
      TASSERT_MSG(f.burst_mode.available, "inst->_cfg->firing.burst_mode.available");
      // A burst of fewer than two shots is over with its first.
      if (!p._firing) start_series(p, f.burst_mode.min_interval, f.burst_mode.count >= 2);
      break;
    case Auto:
      TASSERT_MSG(f.auto_mode.available, "inst->_cfg->firing.auto_mode.available");
      if (!p._firing) start_series(p, f.auto_mode.min_interval, true);
      break;
    default: break;
    }
    return 0;
  });
}

void Weapon::cease_fire(game::Handle part)
{
  get_part_class()->with_part(part, 0, [](WeaponPart& p) {
    // A running burst completes.
    if (p._mode == Single || p._mode == Auto) p._firing = false;
    return 0;
  });
}

// Fires at most one shot per weapon and call. The timer is set anew and not topped up, so
// overshoot is lost: with 0.1 s between shots and steps of 0.033 s, each following shot comes on
// the fourth step, after 0.132 s.
void Weapon::update(float dt)
{
  for_each_live([dt](game::Handle, WeaponPart* p) {
    p->_timer -= dt;
    if (!(p->_timer < 0.000001f) || !p->_firing) return;
    const vexil_WeaponFiring& f = p->_cfg->firing;
    if (p->_mode == Burst) {
      shoot(*p);
      ++p->_shot_index;
      // With a count of 3, the shots here have the indices 1 and 2; the index then reaches 3 and
      // the burst ends. Both sides are widened because the index is unsigned and the count signed.
      if (int64_t(p->_shot_index) >= int64_t(f.burst_mode.count)) p->_firing = false;
      else p->_timer = f.burst_mode.min_interval;
    } else if (p->_mode == Auto) {
      shoot(*p);
      ++p->_shot_index;
      p->_timer = f.auto_mode.min_interval;
    }
  });
}

void Weapon::shoot(WeaponPart& p)
{
  const vexil_EntityPart_Weapon& cfg = *p._cfg;
  // Single shots keep zero deviation and so draw nothing from the part's generator.
  float d = 0.0f;
  if (p._mode == Burst) d = series_deviation(cfg.firing.burst_mode.shot, p._shot_index);
  else if (p._mode == Auto) d = series_deviation(cfg.firing.auto_mode.shot, p._shot_index);

  game::Handle owner = game::InvalidHandle;
  game::Entity::from_part(&owner, get_part_class()->handle_of(&p));
  Matrix4 w;
  game::Entity::get_world_xform(&w, owner);

  // The muzzle: a socket of the owner's skeletal mesh, else the owner's place plus attach_pos in world
  // axes. A socket that cannot be found falls back to attach_pos.
  Matrix4 muzzle;
  bool on_socket = false;
  const char* socket = cfg.shot.attach_locator.name.c_str();
  if (socket && *socket) {
    game::Handle smesh = game::InvalidHandle;
    game::Entity::find_part_by_class(&smesh, owner, FixedName("SkeletalMesh"));
    if (smesh == game::InvalidHandle)
      Log::warning(Channel, "muzzle \"%s\": the owner has no skeletal mesh; attach_pos is used\n", socket);
    else on_socket = game::EntityPart::SkeletalMesh::get_socket_xform(smesh, socket, &muzzle);
  }
  if (!on_socket) {
    muzzle = Matrix4();
    const vexil_WeaponAttachPos& a = cfg.shot.attach_pos;
    muzzle.set_translation(w.translation() + Vector3{a.x, a.y, a.z});
  }

  Vector3 f = w.column(2);
  const Vector3 up = w.column(1), right = w.column(0);
  if (d > 0.000001f) {
    // Each angle lies within d on either side: for d = 5, a draw of 0 to 10 less 5 gives -5 to 5
    // degrees. The first draw turns about the up axis, the second about the right axis; swapping
    // them would change the shots of a given random sequence.
    const float a1 = (p._rng.rand_float(2.0f * d) - d) * WeaponDegToRad;
    const float a2 = (p._rng.rand_float(2.0f * d) - d) * WeaponDegToRad;
    TASSERT_MSG(std::fabs(up.length()) > 0.0f && std::fabs(right.length()) > 0.0f, "Mathf::abs(len) > 0.0f");
    Vector3 turned;
    Quaternion::rotate_vector(f, right, a2, &turned);
    Quaternion::rotate_vector(turned, up, a1, &f);
  }
  // Flattening follows the random turn, so only the sideways part of the deviation survives. A
  // direction of (0.6, 0.8, 0) becomes (0.6, 0, 0) and, brought back to length 1, (1, 0, 0).
  if (cfg.firing.fire_straight_forward) {
    // Straight up or down there is no compass direction to keep: the shot stays as it was.
    const Vector3 flat{f.x, 0.0f, f.z};
    const float len = flat.length();
    if (len > 0.000001f) f = flat * (1.0f / len);
  }
  Matrix4 s;
  make_basis(&s, f, up);
  s.set_translation(muzzle.translation() + f * cfg.projectile_offset);
  game::Handle projectile = game::InvalidHandle;
  game::Entity::spawn(&projectile, cfg.projectile_type, s);

  // The effect starts at the muzzle itself, without the projectile offset, and is attached to the
  // owner to move along with it. An empty fx_type means no effect.
  if (cfg.shot.fx_type.c_str() && *cfg.shot.fx_type.c_str()) {
    game::Handle fx = game::InvalidHandle;
    game::Entity::spawn(&fx, cfg.shot.fx_type, muzzle);
    if (fx != game::InvalidHandle) game::Entity::attach_keep_world(owner, fx);
  }
}

} // namespace EntityPart
} // namespace vexil
