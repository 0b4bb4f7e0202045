/*
 * Steers a bone tracker of a target mesh by giving it a point and a weight every frame. set_target
 * and blend only restart a move or a fade on the part; update advances the two separate clocks,
 * works out both values and hands them to the mesh. A part becomes active only if construct found
 * the mesh and got a tracker, and it goes inactive once the mesh's part is gone.
 */
#include "Engine/Game/g_EntityPart_SkeletalTracker.h"

#include "Core/core_Core.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace game {

DA_DESCRIBE_TYPE(SkeletalTrackerPartDesc, "part_SkeletalTracker", "game.EntityPart.SkeletalTracker.Desc")

void SkeletalTrackerPartDesc::da_describe(da::TypeDesc& d)
{
  // The core's "Axis" must be known before the member's default is looked up.
  Core::register_builtin_enums();
  d.add_string32("target", DA_OFFSET(SkeletalTrackerPartDesc, target), "", "", "SkeletalMesh part-ID");
  d.add_string32("bone_name", DA_OFFSET(SkeletalTrackerPartDesc, bone_name), "");
  d.add_enum("axis", DA_OFFSET(SkeletalTrackerPartDesc, axis), "Axis", "none");
  d.add_float("targetting_duration", DA_OFFSET(SkeletalTrackerPartDesc, targetting_duration), da::float_default(0.3f));
  d.add_float("blend_duration", DA_OFFSET(SkeletalTrackerPartDesc, blend_duration), da::float_default(0.3f));
}

namespace EntityPart {

namespace {
// An overshoot smaller than this is left in the clock: at a duration of 0.3, 0.3005 stays for that
// frame, while 0.302 is set back to 0.3.
constexpr float TrackerClockSlack = 0.001f;
constexpr float TrackerMinWeight = 1e-6f;

bool tracker_mesh_alive(const SkeletalTrackerPart& p)
{
  return p._mesh && p._target != InvalidHandle && Entity::_part_owner.find(p._target);
}
} // namespace

SkeletalTracker* SkeletalTracker::get_class()
{
  static SkeletalTracker the_class;
  return &the_class;
}

void SkeletalTracker::construct(SkeletalTrackerPart& p, const SkeletalTrackerPartDesc& d, const PartContext& ctx)
{
  p = SkeletalTrackerPart{};
  // The desc is kept by pointer and read on every update, so it must outlive the part.
  p._desc = &d;
  Handle entity = InvalidHandle, target = InvalidHandle;
  Entity::from_part(&entity, ctx.part);
  Entity::find_part(&target, entity, d.target);
  p._mesh = query_part<viz3::SkeletalMesh>(target, Request::GetSkeletalMesh);
  if (!p._mesh) return;
  p._target = target;
  p._tracker_i = p._mesh->add_tracker(d.bone_name.c_str(), uint32_t(d.axis.value()));
  if (p._tracker_i < 0) return;
  // Both ends start at the tracker's present target, so the point stands still until set_target is
  // called.
  p._from = p._to = p._mesh->tracker_target(uint32_t(p._tracker_i));
  p._active = true;
  p._mesh->enable_tracker(uint32_t(p._tracker_i), true);
}

void SkeletalTracker::teardown(SkeletalTrackerPart& p, Handle, viz3::Scene*)
{
  if (p._active && tracker_mesh_alive(p)) p._mesh->enable_tracker(uint32_t(p._tracker_i), false);
  p._active = false;
  p._mesh = nullptr;
}

Vector3 SkeletalTracker::current_point(const SkeletalTrackerPart& p)
{
  const float d = p._desc->targetting_duration;
  // A move of no length is there at once.
  if (d <= 0.0f) return p._to;
  // No clamp here, as update bounds the clock. Going from 0 to 10 in 0.3, a clock of 0.15 gives 5.
  return p._from + (p._to - p._from) * (p._targetting_time / d);
}

float SkeletalTracker::step_weight(SkeletalTrackerPart& p, float dt)
{
  const float d = p._desc->blend_duration;
  // Outside a fade the weight rests at the end last faded to. A new part has _blending_in false,
  // so its weight is 0 until blend is called with true.
  float m = p._blending_in ? 1.0f : 0.0f;
  if (p._blending && d <= 0.0f) {
    // A blend of no length completes at once.
    p._blend_clock += dt;
    p._blending = false;
  } else if (p._blending) {
    p._blend_clock += dt;
    const float f = p._blend_clock / d;
    if (p._blending_in) {
      m = f;
      if (m > 1.0f) {
        m = 1.0f;
        p._blending = false;
      }
    } else {
      m = 1.0f - f;
      if (m < TrackerMinWeight) {
        if (m < 0.0f) m = 0.0f;
        p._blending = false;
      }
    }
  }
  // Smoothstep: 0.075 into a fade-in of 0.3, m is 0.25 and the factor is 2.5 * 0.0625 = 0.15625.
  return (3.0f - 2.0f * m) * m * m * p._weight;
}

void SkeletalTracker::update(float dt)
{
  for_each_live([&](Handle, SkeletalTrackerPart* p) {
    const float d = p->_desc->targetting_duration;
    const float a = p->_targetting_time + dt;
    // The clock is held between 0 and the duration, within the slack, and it runs for inactive
    // parts too.
    if (a <= -TrackerClockSlack) p->_targetting_time = 0.0f;
    else if (a - d >= TrackerClockSlack) p->_targetting_time = d;
    else p->_targetting_time = a;
    if (!p->_active) return;
    if (!tracker_mesh_alive(*p)) {
      p->_active = false;
      p->_mesh = nullptr;
      return;
    }
    const Vector3 point = current_point(*p);
    const float w = step_weight(*p, dt);
    p->_mesh->update_tracker(uint32_t(p->_tracker_i), point, w);
  });
}

void SkeletalTracker::set_target(Handle part, const Vector3& point)
{
  get_class()->with_part(part, 0, [&](SkeletalTrackerPart& p) {
    // Must be taken before _to and the clock change. Sent to 20 when halfway from 0 to 10, the
    // point goes from 5 to 20 over a full duration.
    p._from = current_point(p);
    p._to = point;
    p._targetting_time = 0.0f;
    return 0;
  });
}

void SkeletalTracker::blend(Handle part, bool in)
{
  get_class()->with_part(part, 0, [&](SkeletalTrackerPart& p) {
    p._blending = true;
    p._blending_in = in;
    // Each call starts a whole fade: in from 0, or out from full weight, whatever the weight was
    // before.
    p._blend_clock = 0.0f;
    return 0;
  });
}

} // namespace EntityPart
} // namespace game
