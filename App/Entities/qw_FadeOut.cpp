// The fade-out of a spent entity and the pose chosen per entity at spawn.
#include "App/Entities/qw_MonsterClasses.h"

#include "Core/core_FixedString.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"

namespace qw {

namespace {

// Calls f with every part of the class on the entity.
template <class F>
void for_each_part_of_class(game::Handle e, const char* part_class, F&& f)
{
  const uint32_t hash = FixedName(part_class).hash();
  const uint32_t n = game::Entity::part_count(e);
  for (uint32_t i = 0; i < n; ++i) {
    if (game::Entity::part_class_at(e, i) != hash) continue;
    game::Handle p = game::InvalidHandle;
    f(game::Entity::part_at(&p, e, i));
  }
}

} // namespace

// --- fade-out ---

void FadeOut::spawn(game::Handle e)
{
  entity = e;
  time = 0.0f;
  duration = behaviour_finite_var(e, "fadeout_duration", 0.5f);
  stripped = false;
  Vector3 at;
  game::Entity::get_position(&at, e);
  Log::note(BehaviourChannel, "qw.FadeOut: the entity at z %.0f fades over %g s\n", double(at.z), double(duration));
  for_each_part_of_class(e, "ParticleSystem",
                         [&](game::Handle p) { game::EntityPart::ParticleSystem::stop(p, duration); });
}

void FadeOut::update(float dt)
{
  if (!stripped) {
    // Harmless from the first frame: nothing left to hit or to push. An entity still being made
    // keeps its parts, so this waits for the first update, which comes before the physics step.
    game::Entity::remove_parts_of_class(entity, FixedName("Collider"));
    game::Entity::remove_parts_of_class(entity, FixedName("RigidBody"));
    stripped = true;
  }
  time += dt;
  if (!(duration > time)) {
    game::Entity::destroy(entity);
    return;
  }
  const float u = time / duration;
  const float v = 1.0f - (3.0f - 2.0f * u) * u * u;
  for_each_part_of_class(entity, "Billboard", [&](game::Handle p) { game::EntityPart::Billboard::set_opacity(p, v); });
  for_each_part_of_class(entity, "SegmentBillboard",
                         [&](game::Handle p) { game::EntityPart::SegmentBillboard::set_opacity(p, v); });
}

// --- random pose ---

void RandomSkeletalPose::spawn(game::Handle e)
{
  const game::Handle motion = behaviour_part_of_class(e, "KeyframedMotion");
  if (motion == game::InvalidHandle) return;
  const char* poses[MaxPoses];
  uint32_t n = 0;
  FixedString<27> name;
  for (uint32_t i = 0; i < MaxPoses; ++i)
    if (const char* t = behaviour_string_var(e, name.format("pose_%u", i))) poses[n++] = t;
  // Without candidates the prototype's own motion stays.
  if (!n) return;
  Random random;
  random.seed(e);
  game::EntityPart::KeyframedMotion::set_motion(motion, FixedName(poses[random.rand(int32_t(n))]), 0.0f);
}

} // namespace qw
