#pragma once
// The described form of a motion tree as motion configuration files hold it: up to 16 typed nodes with
// their clips, parents and sync partners, a blend-in from the motion before, and named phase ranges and
// points for the keyframed-motion entity part.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"
#include "animation/ani_Motion.h"

struct rc_KeyframedMotionBlendIn {
  DA_DESCRIBED(rc_KeyframedMotionBlendIn);
  uint8_t is_enabled = 0;
  float duration = 0.15f;
};

struct rc_KeyframedMotionNode {
  DA_DESCRIBED(rc_KeyframedMotionNode);
  // The items of "game.MotionNode".
  enum : int32_t {
    nodeAnimation = 1,
    nodeAnimationByVelocity = 2,
    nodeAnimationByParam1 = 3,
    nodeDirectionalBlendXZ = 4,
    nodeVelocityBlendXZ = 5,
    nodeParam1Blend = 6,
    nodeParamXBlend = 7,
  };
  rc_KeyframedMotionNode() { type.set_value(nodeAnimation); }
  da::EnumValue type;
  int32_t index = 0;
  FixedName name{""};
  int32_t parent_i = -1;
  int32_t sync_i = -1;
  da::String64 rc_name;
};

struct rc_KeyframedMotionTimeRange {
  DA_DESCRIBED(rc_KeyframedMotionTimeRange);
  FixedName name{""};
  float begin = 0.0f;
  float end = 1.0f;
};

struct rc_KeyframedMotionTimePoint {
  DA_DESCRIBED(rc_KeyframedMotionTimePoint);
  FixedName event{""};
  float time = 1.0f;
};

struct rc_KeyframedMotionDesc {
  DA_DESCRIBED(rc_KeyframedMotionDesc);
  static constexpr uint32_t MaxNodes = 16;
  static constexpr uint32_t MaxTimeRanges = 8;
  static constexpr uint32_t MaxTimePoints = 8;
  // The items of "game.MotionType".
  enum : int32_t { motionNone = 0, motionAnimation = 1, motionPhysics = 2 };

  FixedName uid{""};
  da::EnumValue motion_type;
  uint8_t is_continuous = 0;
  uint8_t is_single_pose = 0;
  rc_KeyframedMotionBlendIn blend_in;
  CArray<rc_KeyframedMotionNode, MaxNodes> node;
  CArray<rc_KeyframedMotionTimeRange, MaxTimeRanges> time_range;
  CArray<rc_KeyframedMotionTimePoint, MaxTimePoints> time_point;
};

namespace ani2 {

// The items of "game.MotionBlend", the blend kinds of the motion mixer.
enum MotionBlend : int32_t { blendOverride = 1, blendPartial = 2, blendAdditive = 3, blendObjspaceAdditive = 4 };

// "game.MotionType", "game.MotionNode" and "game.MotionBlend"; a second call changes nothing.
void register_motion_enums();

// Builds the tree the description names into motion, which must be started on its object. With the
// description's blend-in enabled and a tree running, the running tree is frozen and a transition of the
// blend duration fades from it to the new root; otherwise the motion starts over. Nodes, links and sync
// partners that cannot be made are reported on "ani.Motion" and left out. Returns the new tree's root
// (not the transition above it), or null when the description gave none.
Motion::Node* build_keyframed_motion(Motion& motion, const rc_KeyframedMotionDesc& desc);

} // namespace ani2
