/*
 * Binds a clip to an object and plays it. set_clip builds one record per object part, update moves
 * the channel state of each record forward and measures the travel of the motive node, and the
 * pose writers read the state that the last update left. The record array can hold one entry more
 * than the object has parts, for a motive node without a part, so pose loops stop at _part_count
 * while state loops run over the whole array.
 */
#include "animation/ani_Animation.h"

#include <cmath>

#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "animation/ani_Clip.h"
#include "visual3d/v3_MultiPartObject3D.h"

namespace ani2 {

namespace {

constexpr const char* AnimationLog = "ani2::Animation";

Vector3 animation_rest_translation(const Matrix4& m) { return {m(0, 3), m(1, 3), m(2, 3)}; }

} // namespace

Animation::Animation() = default;

Animation::~Animation() = default;

bool Animation::set_clip_by_name(MultiPartObject3D* obj, const char* name, float speed, bool mirrored)
{
  TASSERT(obj);
  if (!obj) return false;
  uint32_t h = Clip::find_handle(name);
  const Clip* clip = h ? static_cast<const Clip*>(HandleTable::global().get(h)) : nullptr;
  if (!clip) return false;
  return set_clip(obj, clip, speed, mirrored);
}

bool Animation::set_clip(MultiPartObject3D* obj, const Clip* clip, float speed, bool mirrored)
{
  TASSERT(obj);
  TASSERT(clip);
  if (!obj || !clip) return false;

  _motive_part = clip->motive_node();
  _channel_layout = clip->channel_layout();
  _speed = speed;
  _duration = 0.0f;

  const uint32_t n = obj->part_count();
  _part.clear();
  // Without memory the animation is left with no parts, yet the result is true, because false is
  // kept for null arguments.
  if (n && _part.add(n) == ArrayFailed) {
    Log::error(AnimationLog, "no memory for %u part records\n", n);
    _part_count = 0;
    return true;
  }
  // A clip without a motive node falls back to part 0.
  if (_motive_part == -1) _motive_part = 0;

  bool motive_matched = false;
  uint32_t matched = 0;
  for (uint32_t i = 0; i < n; ++i) {
    PartRecord& r = _part[i];
    int32_t node = clip->find_node(obj->part_node_name(i));
    // A mirrored part plays the node of its partner: if part 2 has mirror 3, it looks up the node
    // name of part 3. A mirror of -1 keeps the part's own node, and an index out of range leaves
    // the part unbound.
    if (mirrored && obj->part_mirror(i) != -1) {
      int32_t m = obj->part_mirror(i);
      node = m >= 0 && uint32_t(m) < n ? clip->find_node(obj->part_node_name(uint32_t(m))) : -1;
    }
    r.rest_xform = obj->part_rest_xform(i);
    Quaternion::from_matrix44(r.rest_xform, &r.rest_rotation);
    r.part_name = obj->part_name(i);
    r.parent = obj->part_parent(i);
    if (node < 0) {
      r.bound = 0;
      r.node = nullptr;
      continue;
    }
    r.bound = 1;
    // A bound record can still have a null node, so users of the record test both.
    r.node = uint32_t(node) < clip->node_count() ? &clip->node(uint32_t(node)) : nullptr;
    ++matched;
    if (r.node) {
      r.node->begin(&r.state);
      if (r.node->get_duration() > _duration) _duration = r.node->get_duration();
    }
    if (node == clip->motive_node()) {
      _motive_part = int32_t(i);
      motive_matched = true;
    }
  }

  // The motive node moves the entity even when the object has no part of that name.
  int32_t mn = clip->motive_node();
  if (mn >= 0 && !motive_matched && _part.add() != ArrayFailed) {
    PartRecord& r = *_part.last();
    r.bound = 1;
    r.parent = -1;
    bool exists = uint32_t(mn) < clip->node_count();
    r.part_name = exists ? (clip->node_name(uint32_t(mn)) ? clip->node_name(uint32_t(mn)) : "") : "<non-existing node>";
    r.node = exists ? &clip->node(uint32_t(mn)) : nullptr;
    // This record sits at index n, just past the object's parts. _part_count stays n, so the pose
    // writers do not take it for a part.
    _motive_part = int32_t(_part.count() - 1);
  }

  _part_count = n;
  _flags = uint8_t((_flags & ~flagMirrored) | (mirrored ? flagMirrored : 0));
  if (!matched) Log::error(AnimationLog, "there's no nodes in clip affecting obj\n");

  _motive_start = Vector3();
  _motive_end = Vector3();
  if (_motive_part >= 0 && uint32_t(_motive_part) < _part.count() && _part[uint32_t(_motive_part)].node) {
    const ChannelSet* set = _part[uint32_t(_motive_part)].node;
    // A temporary state runs from the start of the motive node to its end, which gives the travel
    // of one cycle without moving the state in the record.
    ChannelSet::State tmp;
    set->begin(&tmp);
    _motive_start = Clip::eval_position(*set, tmp, _channel_layout);
    set->advance(set->get_duration(), &tmp);
    _motive_end = Clip::eval_position(*set, tmp, _channel_layout);
  }

  // This also starts the record added for a motive node without a part, which the matching loop
  // never saw.
  for (PartRecord& r : _part)
    if (r.node) r.node->begin(&r.state);
  _time = 0.0f;
  _motion_flags |= motionRestart;
  return true;
}

void Animation::rewind()
{
  for (PartRecord& r : _part)
    if (r.bound && r.node) r.node->begin(&r.state);
  _time = 0.0f;
  _motion_flags |= motionRestart;
}

void Animation::set_looped(bool looped) { _flags = uint8_t((_flags & ~flagLooped) | (looped ? flagLooped : 0)); }

void Animation::update(float dt, Vector3* out_velocity, Vector3* out_delta)
{
  // An early return leaves both outputs unwritten, so the caller must set them beforehand.
  if (_duration < Mathf::Epsilon || dt < Mathf::Epsilon) return;
  float step = _speed * dt;
  _time += step;
  // On a wrap the states restart and advance by the wrapped time. With a duration of 2, a time of
  // 2.5 becomes 0.5, and a time of 4 becomes 2, which is the end of the cycle and not its start.
  if (looped() && _time > _duration) {
    // The remainder lies in (0, duration], as repeated subtraction would leave it, for any step.
    float t = std::fmod(_time, _duration);
    _time = t > 0.0f ? t : _duration;
    for (PartRecord& r : _part)
      if (r.node) r.node->begin(&r.state);
    step = _time;
  }
  for (PartRecord& r : _part)
    if (r.node) r.node->advance(step, &r.state);

  Vector3 p;
  if (_motive_part >= 0 && uint32_t(_motive_part) < _part.count()) {
    const PartRecord& m = _part[uint32_t(_motive_part)];
    if (m.node) p = Clip::eval_position(*m.node, m.state, _channel_layout);
  }
  // The first step after a restart has no earlier position, so travel is measured from the clip's
  // start and the velocity is zero.
  if (_motion_flags & motionRestart) {
    _motive_last = _motive_start;
    _motive_velocity = Vector3();
    _motion_flags &= uint8_t(~motionRestart);
  } else {
    _motive_velocity = (p - _motive_last) / dt;
  }
  if (out_delta) {
    Vector3 d = p - _motive_last;
    Vector3 cycle = _motive_end - _motive_start;
    // Travel against the cycle direction is taken as a wrap. With a cycle of 2 along x, going from
    // 1.8 to 0.1 gives -1.7, and adding the cycle gives the true 0.3.
    if (looped() && d.dot(cycle) < 0.0f) d += cycle;
    *out_delta = d;
  }
  _motive_last = p;
  if (out_velocity) *out_velocity = _motive_velocity;
}

bool Animation::writes_part(uint32_t i) const
{
  return i < _part_count && i < _part.count() && _part[i].bound && _part[i].node && int32_t(i) != _motive_part;
}

// The node is used without a check, so callers must first know that the part is bound and has one.
void Animation::sample(uint32_t i, Quaternion* rotation, Vector3* translation) const
{
  const PartRecord& r = _part[i];
  *rotation = Clip::eval_rotation(*r.node, r.state, _channel_layout);
  *translation = Clip::eval_position(*r.node, r.state, _channel_layout);
}

void Animation::write_pose(Pose& pose) const
{
  pose.resize(_part_count);
  for (uint32_t i = 0; i < _part_count && i < _part.count(); ++i) {
    const PartRecord& r = _part[i];
    // Parts without a node get their rest transform, so the whole pose is written, the motive part
    // included.
    if (!r.bound || !r.node) {
      pose.set_part(i, r.rest_rotation, animation_rest_translation(r.rest_xform));
      continue;
    }
    Quaternion q;
    Vector3 t;
    sample(i, &q, &t);
    if (mirrored()) {
      // A reflection through the y-z plane.
      q.x = -q.x;
      // Since q and -q are the same rotation, negating x and w equals negating y and z: turns
      // about y and z reverse, and a turn about x stays.
      q.w = -q.w;
      t.x = -t.x;
    }
    pose.set_part(i, q, t);
  }
}

void Animation::write_bound_parts(Pose& pose) const
{
  pose.resize(_part_count);
  for (uint32_t i = 0; i < _part_count; ++i) {
    if (!writes_part(i)) continue;
    Quaternion q;
    Vector3 t;
    sample(i, &q, &t);
    pose.set_part(i, q, t);
  }
}

// The pose is both the source and the target. Weight 0 keeps it and 1 replaces it with the clip:
// at 0.25, a translation of 4 blended towards 8 becomes 5.
void Animation::blend_into(float weight, Pose& pose) const
{
  pose.resize(_part_count);
  weight = clamp_blend_weight(weight);
  for (uint32_t i = 0; i < _part_count; ++i) {
    if (!writes_part(i)) continue;
    Quaternion q;
    Vector3 t;
    sample(i, &q, &t);
    const Vector3& from = pose.translation(i);
    pose.set_part(i, blend_rotation_slerp(pose.rotation(i), q, weight), from + (t - from) * weight);
  }
}

} // namespace ani2
