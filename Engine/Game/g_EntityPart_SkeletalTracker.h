#pragma once
// The skeletal-tracker part: turns one bone of a skeletal mesh of its entity toward a point. The part
// registers a tracker with the mesh's skeleton and hands it, every frame, a point moving linearly from
// where it was to where it was sent and a weight fading in or out with a smoothstep.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/core_Vector.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"

namespace viz3 {
class SkeletalMesh;
}

namespace game {

// "game.EntityPart.SkeletalTracker.Desc" ("part_SkeletalTracker"); no base members.
struct SkeletalTrackerPartDesc {
  FixedName target;
  FixedName bone_name;
  da::EnumValue axis; // the core's "Axis"
  float targetting_duration = 0.3f;
  float blend_duration = 0.3f;
  DA_DESCRIBED(SkeletalTrackerPartDesc);
};

struct SkeletalTrackerPart {
  const SkeletalTrackerPartDesc* _desc = nullptr;
  viz3::SkeletalMesh* _mesh = nullptr;
  // The mesh's part: a part that outlives it stops driving the tracker.
  Handle _target = InvalidHandle;
  int32_t _tracker_i = -1;
  float _weight = 1.0f;
  float _targetting_time = 0.0f;
  Vector3 _from;
  Vector3 _to;
  float _blend_clock = 0.0f;
  bool _blending = false;
  bool _blending_in = false;
  bool _active = false;
};

namespace EntityPart {

class SkeletalTracker final
    : public PartClassImpl<SkeletalTracker, SkeletalTrackerPart, SkeletalTrackerPartDesc, otSkeletalTracker> {
public:
  SkeletalTracker() : PartClassImpl("SkeletalTracker") {}
  static SkeletalTracker* get_class();

  void update(float dt) override;
  void construct(SkeletalTrackerPart& p, const SkeletalTrackerPartDesc& d, const PartContext& ctx);
  // The tracker is switched off, so the bone no longer follows a point nobody moves.
  void teardown(SkeletalTrackerPart& p, Handle part, viz3::Scene* scene);

  // Moves the point from where it is now to `point` over the Desc's targetting_duration.
  static void set_target(Handle part, const Vector3& point);
  // Fades the weight in (true) or out over the Desc's blend_duration.
  static void blend(Handle part, bool in);

  // The point and weight of one update: what the tracker is handed.
  static Vector3 current_point(const SkeletalTrackerPart& p);
  static float step_weight(SkeletalTrackerPart& p, float dt);
};

} // namespace EntityPart
} // namespace game
