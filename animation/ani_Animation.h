#pragma once
// One clip played on one multi-part object: clip nodes matched to the object's parts by name (or by
// their mirror partners' names), a channel-set state per matched part, speed and looping, the travel
// of the motive node (root motion), and the writers that put the sampled parts into a pose.
#include <cstdint>

#include "Core/core_DynArray.h"
#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"
#include "animation/ani_ChannelSet.h"
#include "animation/ani_PoseOps.h"

class MultiPartObject3D;

namespace ani2 {

class Clip;

class Animation {
public:
  struct PartRecord {
    const ChannelSet* node = nullptr;
    ChannelSet::State state;
    Matrix4 rest_xform;
    Quaternion rest_rotation;
    uint8_t bound = 0;
    const char* part_name = "";
    int32_t parent = -1;
  };

  Animation();
  virtual ~Animation();
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  // False when no loaded clip has that name.
  bool set_clip_by_name(MultiPartObject3D* obj, const char* name, float speed, bool mirrored);
  // The records point into the clip: it must outlive the binding. True (false only for a null argument).
  bool set_clip(MultiPartObject3D* obj, const Clip* clip, float speed, bool mirrored);
  void rewind();
  void set_looped(bool looped);
  // Advances by dt real seconds; the outputs (either may be null) get the motive node's velocity in
  // clip units per real second and its travel over this step.
  void update(float dt, Vector3* out_velocity, Vector3* out_delta);
  // The motive node's travel over one whole cycle.
  Vector3 get_motion_offset() const { return _motive_end - _motive_start; }

  void write_pose(Pose& pose) const;
  // Only the matched parts other than the motive part; the others keep what the pose held.
  void write_bound_parts(Pose& pose) const;
  void blend_into(float weight, Pose& pose) const;

  uint32_t channel_layout() const { return _channel_layout; }
  float speed() const { return _speed; }
  float duration() const { return _duration; }
  float time() const { return _time; }
  bool looped() const { return (_flags & flagLooped) != 0; }
  bool mirrored() const { return (_flags & flagMirrored) != 0; }
  uint32_t part_count() const { return _part_count; }
  uint32_t record_count() const { return _part.count(); }
  const PartRecord& record(uint32_t i) const { return _part[i]; }
  int32_t motive_part() const { return _motive_part; }
  const Vector3& motive_start() const { return _motive_start; }
  const Vector3& motive_end() const { return _motive_end; }
  const Vector3& motive_velocity() const { return _motive_velocity; }
  // True when part i is matched, has a channel set and is not the motive part.
  bool writes_part(uint32_t i) const;

private:
  enum : uint8_t { flagLooped = 1, flagMirrored = 2 };
  enum : uint8_t { motionRestart = 1 };

  void sample(uint32_t i, Quaternion* rotation, Vector3* translation) const;

  uint32_t _channel_layout = 1;
  float _speed = 1.0f;
  float _duration = 0.0f;
  DynArray<PartRecord> _part{&mem::tmp_mem()};
  uint32_t _part_count = 0;
  uint8_t _flags = 0;
  Vector3 _motive_start;
  Vector3 _motive_end;
  uint8_t _motion_flags = motionRestart;
  float _time = 0.0f;
  int32_t _motive_part = 0;
  Vector3 _motive_last;
  Vector3 _motive_velocity;
};

} // namespace ani2
