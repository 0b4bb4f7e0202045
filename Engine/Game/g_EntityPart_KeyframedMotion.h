#pragma once
// The keyframed-motion part: plays motion trees, described in motion files and kept in one registry for
// the process, on a skeletal-mesh part of its entity. The part owns one motion, registers it once as a
// source of the target's mixer and hands the mixer its weight every step; time points go to the world's
// listeners, Animation motions move the entity by their root displacement and Physics motions are driven
// by the entity's own movement.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "animation/ani_KeyframedMotionDesc.h"
#include "animation/ani_Motion.h"
#include "animation/ani_MotionMixer.h"

class MeshSkeletonInst;

namespace game {

struct KeyframedMotionVelocityLimit { // "velocity_limit"
  bool enabled = false;
  float value = 10.0f;
  DA_DESCRIBED(KeyframedMotionVelocityLimit);
};

// "game.EntityPart.KeyframedMotion.Desc" ("part_KeyframedMotion"). The base members are read but not
// applied.
struct KeyframedMotionPartDesc : PartBaseDesc {
  FixedName target;
  da::EnumValue blend_type; // "game.MotionBlend"
  FixedName default_motion;
  bool use_target_orientation = false;
  KeyframedMotionVelocityLimit velocity_limit;
  DA_DESCRIBED(KeyframedMotionPartDesc);
};

struct KeyframedMotionPart {
  static constexpr uint32_t MaxNodes = rc_KeyframedMotionDesc::MaxNodes;

  const KeyframedMotionPartDesc* _desc = nullptr;
  const rc_KeyframedMotionDesc* _motion_desc = nullptr;
  ani2::Motion _motion;
  float _rate = 1.0f;
  FixedName _motion_name;
  CArray<ani2::Motion::Node*, MaxNodes> _motion_node_id;
  int32_t _motion_type = rc_KeyframedMotionDesc::motionNone;
  int32_t _blend_type = ani2::blendOverride;
  float _length = 0.0f;
  float _blend_time = 0.0f;
  float _blend_duration = 0.0f;
  MeshSkeletonInst* _hierarchy = nullptr;
  ani2::MotionMixer* _mixer = nullptr;
  int32_t _source_i = -1;
  Handle _entity = InvalidHandle;
  // The target whose mixer holds the source: a step that finds it gone drops the binding.
  Handle _target = InvalidHandle;
  Vector3 _prev_pos;
  bool _blend_in = false;
  bool _single_pose = false;
  bool _continuous = false;
  // The unbound part said once that it has no target skeleton.
  bool _told_unbound = false;
};

namespace EntityPart {

class KeyframedMotion final
    : public PartClassImpl<KeyframedMotion, KeyframedMotionPart, KeyframedMotionPartDesc, otKeyframedMotion> {
public:
  static constexpr const char* Channel = "game.KeyframedMotion";
  static constexpr const char* ActionChannel = "Action";
  static constexpr uint32_t MaxMotionDescs = 128;
  // The pattern text is split in a buffer of this size; a longer text is refused.
  static constexpr uint32_t PatternBufferSize = 892;
  static constexpr float MaxStep = 0.06666667f;

  KeyframedMotion();
  static KeyframedMotion* get_class();

  void set_pool_size(uint32_t max_cnt) override;
  void update(float dt) override;
  void construct(KeyframedMotionPart& p, const KeyframedMotionPartDesc& d, const PartContext& ctx);
  void teardown(KeyframedMotionPart& p, Handle part, viz3::Scene* scene);

  // Patterns separated by ',' or ';' (at most 32); each is listed in the archive, and on the disk only
  // when the archive lists nothing. A description of a known uid replaces the earlier one.
  static void load_descs(const char* patterns);
  // The registered description of the name, or null.
  static const rc_KeyframedMotionDesc* find_desc(const char* name);
  // The registry empties (tests and tools); parts playing a description must be gone.
  static void reset_descs();

  // InvalidHandle and dead handles: nothing done, the neutral value returned.
  static void set_motion(Handle part, const FixedName& name, float blend_time);
  static void switch_motion(Handle part, const FixedName& name, float blend_time);
  static void advance(Handle part, float dt);
  static void stop(Handle part);
  static void set_rate(Handle part, float rate);
  static void set_node_param(Handle part, uint32_t node_i, float value);
  static bool is_finished(Handle part);
  static float get_duration(Handle part);
  // The motion's own length in seconds, whatever the rate.
  static float get_length(Handle part);
  // The motion playing starts again from its beginning, without a blend and at the rate it had.
  static void restart(Handle part);
  static int32_t find_node(Handle part, const FixedName& name);

private:
  void step(KeyframedMotionPart& p, float dt);
  void bind(KeyframedMotionPart& p);
  void start(KeyframedMotionPart& p, const rc_KeyframedMotionDesc& d, float blend_time);
  void start_by_name(KeyframedMotionPart& p, const FixedName& name, float blend_time);
  float weight(KeyframedMotionPart& p, float dt) const;
  void send_time_points(KeyframedMotionPart& p, float p0, float p1);
};

} // namespace EntityPart
} // namespace game
