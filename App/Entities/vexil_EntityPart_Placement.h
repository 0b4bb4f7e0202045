#pragma once
// The placement part "vexil.Placement": settles and varies an entity once, right after its spawn. It
// can drop the entity onto the level's ground, turn it by a random (optionally snapped) heading and a
// random bank and scale it by random factors, so copies of one prototype differ. One generator for all
// placements, never reseeded: levels played one after the other place their props differently.
#include <cstdint>

#include "Core/core_Random.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

struct vexil_PlacementOrientation {
  float heading_deviation = 0.0f; // degrees about the entity's up axis; 0: no heading change
  float heading_snap = 0.0f;      // degrees; 0: no snapping
  float bank_deviation = 0.0f;    // degrees about the entity's forward axis
  DA_DESCRIBED(vexil_PlacementOrientation);
};

struct vexil_PlacementScale {
  bool uniform = true;
  float horz_deviation = 0.0f;
  float vert_deviation = 0.0f;
  DA_DESCRIBED(vexil_PlacementScale);
};

// "vexil.EntityPart.Placement.Desc" (`vexil_EntityPart_Placement`).
struct vexil_EntityPart_Placement : game::PartBaseDesc {
  bool snap_to_ground = false;
  vexil_PlacementOrientation orientation;
  vexil_PlacementScale scale;
  DA_DESCRIBED(vexil_EntityPart_Placement);
};

namespace vexil {
namespace EntityPart {

struct PlacementPart {
  const vexil_EntityPart_Placement* _cfg = nullptr;
};

class Placement final : public game::PartClassImpl<Placement, PlacementPart, vexil_EntityPart_Placement, 0xCD> {
public:
  static constexpr const char* TypeName = "vexil.Placement";

  Placement() : PartClassImpl(TypeName) {}
  static Placement* get_part_class();

  void construct(PlacementPart& p, const vexil_EntityPart_Placement& d, const game::PartContext& ctx);
  void on_spawned(game::Handle entity, game::Handle part) override;
  void dump(game::Handle part, uint32_t indent) override;

  // The generator every placement draws from, unseeded until its first draw.
  static Random& random();
};

} // namespace EntityPart
} // namespace vexil
