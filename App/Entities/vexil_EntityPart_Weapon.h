#pragma once
// The weapon part "vexil.Weapon": an entity that shoots. Its owner picks a firing mode, pulls the trigger
// (fire) and lets go (cease_fire); the class's update times bursts and automatic fire. Each shot spawns
// one projectile entity at the muzzle, its forward axis the owner's turned by a random deviation, and
// optionally a muzzle-effect entity attached to the owner. The projectile's flight is its own parts'.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_Random.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

// A shot of a burst or automatic series: "shot".
struct vexil_WeaponDeviation {
  float deviation = 0.0f; // degrees, half-width of the random turn
  DA_DESCRIBED(vexil_WeaponDeviation);
};

struct vexil_WeaponSingleMode {
  bool available = true;
  float min_interval = 0.1f;
  DA_DESCRIBED(vexil_WeaponSingleMode);
};

struct vexil_WeaponBurstMode {
  bool available = false;
  float min_interval = 0.1f;
  int32_t count = 3;
  CArray<vexil_WeaponDeviation, 4> shot;
  DA_DESCRIBED(vexil_WeaponBurstMode);
};

struct vexil_WeaponAutoMode {
  bool available = false;
  float min_interval = 0.1f;
  CArray<vexil_WeaponDeviation, 4> shot;
  DA_DESCRIBED(vexil_WeaponAutoMode);
};

struct vexil_WeaponFiring {
  bool fire_straight_forward = true;
  vexil_WeaponSingleMode single_mode;
  vexil_WeaponBurstMode burst_mode;
  vexil_WeaponAutoMode auto_mode;
  DA_DESCRIBED(vexil_WeaponFiring);
};

struct vexil_WeaponAttachPos {
  float x = 0.0f, y = 0.0f, z = 0.0f; // world axes
  DA_DESCRIBED(vexil_WeaponAttachPos);
};

struct vexil_WeaponAttachLocator {
  da::String64 name; // a socket of the owner's skeletal mesh; empty: attach_pos
  DA_DESCRIBED(vexil_WeaponAttachLocator);
};

// The muzzle: "shot".
struct vexil_WeaponMuzzle {
  FixedName fx_type;
  vexil_WeaponAttachPos attach_pos;
  vexil_WeaponAttachLocator attach_locator;
  DA_DESCRIBED(vexil_WeaponMuzzle);
};

// "vexil.EntityPart.Weapon.Desc" (`vexil_EntityPart_Weapon`).
struct vexil_EntityPart_Weapon : game::PartBaseDesc {
  FixedName projectile_type;
  float projectile_offset = 0.0f; // muzzle to the projectile, along the shot
  vexil_WeaponFiring firing;
  vexil_WeaponMuzzle shot;
  DA_DESCRIBED(vexil_EntityPart_Weapon);
};

namespace vexil {
namespace EntityPart {

class Weapon;

struct WeaponPart {
  enum FiringMode : uint32_t { Single = 1, Burst = 2, Auto = 3 };
  const vexil_EntityPart_Weapon* _cfg = nullptr;
  uint32_t _mode = Single;
  Random _rng; // per pool slot: a reused slot goes on with its sequence
  uint32_t _shot_index = 0;
  float _timer = 0.0f;
  bool _firing = false;
};

class Weapon final : public game::PartClassImpl<Weapon, WeaponPart, vexil_EntityPart_Weapon, 0xCA> {
public:
  using FiringMode = WeaponPart::FiringMode;
  using Instance = WeaponPart;
  static constexpr FiringMode Single = WeaponPart::Single, Burst = WeaponPart::Burst, Auto = WeaponPart::Auto;
  static constexpr const char* TypeName = "vexil.Weapon";
  static constexpr const char* Channel = "vexil.Weapon";

  Weapon() : PartClassImpl(TypeName) {}
  static Weapon* get_part_class();

  void construct(WeaponPart& p, const vexil_EntityPart_Weapon& d, const game::PartContext& ctx);
  void update(float dt) override;
  void dump(game::Handle part, uint32_t indent) override;

  static void set_firing_mode(game::Handle part, uint32_t mode);
  static void fire(game::Handle part);
  static void cease_fire(game::Handle part);
  // One shot of the part (its owner found from its handle).
  static void shoot(WeaponPart& p);
  static WeaponPart* instance(game::Handle part) { return get_part_class()->get(part); }
};

} // namespace EntityPart
} // namespace vexil
