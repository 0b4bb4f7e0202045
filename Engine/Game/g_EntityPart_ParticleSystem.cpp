/*
 * Borrows a system from the particle manager for each part and drives it until the part is torn
 * down. construct spawns, links and places the system, and a failed spawn leaves a null pointer
 * that the other methods test before touching it. stop with a fade only arms the flag and timers
 * in the part; update, called with the frame's seconds, then lowers the intensity and ends
 * emission. start cancels such a fade, and teardown gives the system back.
 */
#include "Engine/Game/g_EntityPart_ParticleSystem.h"

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_System.h"
#include "visual3d/v3_Scene.h"

namespace game {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ParticleSystemPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("ps_class", DA_OFFSET(ParticleSystemPartDesc, ps_class), "", "", "PS class");
  d.add_string32("ps_subclass", DA_OFFSET(ParticleSystemPartDesc, ps_subclass), "default", "", "PS sub-class");
  d.add_bool("initially_active", DA_OFFSET(ParticleSystemPartDesc, initially_active), 1);
  d.add_float("initial_life_time", DA_OFFSET(ParticleSystemPartDesc, initial_life_time), da::float_default(0.0f), "",
              "zero means infinity");
  d.add_float("pre_update_duration", DA_OFFSET(ParticleSystemPartDesc, pre_update_duration), da::float_default(0.0f));
  d.add_float("bound_radius", DA_OFFSET(ParticleSystemPartDesc, bound_radius), da::float_default(10.0f));
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(ParticleSystemPartDesc, "part_ParticleSystem", "game.EntityPart.ParticleSystem.Desc")

uint32_t particle_life_ms(float seconds)
{
  // Written as a negated test so that NaN, like zero and negative values, counts as unlimited.
  if (!(seconds > 0.0f)) return ParticleUnlimitedLifeMs;
  // Clamped before the conversion: a huge life would overflow the whole milliseconds.
  const double ms = double(seconds) * 1000.0;
  // For example, 2.5 s gives 2500 ms, while 100000 s would be 100000000 ms and is cut to 86400000.
  return ms >= double(ParticleUnlimitedLifeMs) ? ParticleUnlimitedLifeMs : uint32_t(ms);
}

namespace EntityPart {

ParticleSystem::ParticleSystem() : PartClassImpl("ParticleSystem") {}

ParticleSystem* ParticleSystem::get_class()
{
  static ParticleSystem the_class;
  return &the_class;
}

void ParticleSystem::construct(ParticleSystemPart& p, const ParticleSystemPartDesc& d, const PartContext& ctx)
{
  // Reset before the spawn, so a failed one leaves a part without a system and with no fade
  // running.
  p.system = nullptr;
  p.flags = 0;
  p.fade_time = p.fade_length = 0.0f;
  const Matrix4 local = build_local_xform(d.local_xform);
  viz3::ParticleSystem* s = ps::Manager::instance()->spawn(d.ps_class.hash(), d.ps_subclass.hash(), local);
  if (!s) {
    Log::error("game", "can't spawn particle-system \"%s\".\"%s\"\n", d.ps_class.c_str(), d.ps_subclass.c_str());
    return;
  }
  // Held by the part: the manager hands out no system with a link, so no other user gets this one.
  s->set_link(ctx.part);
  p.system = s;
  place_part_node(ctx.part, s, ctx.entity_node, d, local);
  if (ctx.scene) ctx.scene->add(s);
  if (d.initially_active) s->set_active(true, particle_life_ms(d.initial_life_time));
  s->set_bound_radius(d.bound_radius);
  if (d.pre_update_duration > 0.000001f) {
    // Warms the effect up in fixed 100 ms steps, rounding up: 0.25 s runs at 250, 150 and 50 ms
    // remaining, so three steps. It comes after placement and activation, so the steps run with
    // both in effect.
    for (float m = d.pre_update_duration * 1000.0f; m > 0.0f; m -= 100.0f) s->update_ms(100.0f);
  }
  s->set_intensity(1.0f);
}

void ParticleSystem::teardown(ParticleSystemPart& p, Handle, viz3::Scene*)
{
  if (!p.system) return;
  // The remaining particles stay where the effect was and run out; the manager reclaims the system.
  detach_part_node(p.system);
  p.system->set_active(false, 0);
  // The link goes last: once it is cleared the manager may hand the system to another user, so
  // nothing may touch it afterwards.
  p.system->set_link(0);
  p.system = nullptr;
  p.flags = 0;
}

void ParticleSystem::update(float dt)
{
  for_each_live([dt](Handle, ParticleSystemPart* p) {
    if (!p->fading() || !p->system) return;
    const float e = p->fade_time + dt;
    // The strict comparison keeps t below 1; the step that reaches the full length takes the other
    // branch.
    if (p->fade_length > e) {
      const float t = e / p->fade_length;
      // Smoothstep falloff, flat at both ends: t = 0.25 gives 0.84375 and t = 0.5 gives 0.5.
      p->system->set_intensity(1.0f - (3.0f - 2.0f * t) * t * t);
      p->fade_time = e;
    } else {
      p->system->set_active(false, 0);
      // Without clearing the flag, every later update would deactivate the system again, even
      // after a restart.
      p->flags = uint8_t(p->flags & ~ParticleSystemPart::FlagFading);
    }
  });
}

void ParticleSystem::start(Handle part)
{
  get_class()->with_part(part, 0, [](ParticleSystemPart& p) {
    if (!p.system) return 0;
    p.system->set_active(true, ParticleUnlimitedLifeMs);
    p.system->set_intensity(1.0f);
    // A fade left armed would go on lowering the intensity and then switch the restarted effect
    // off.
    p.flags = uint8_t(p.flags & ~ParticleSystemPart::FlagFading);
    return 0;
  });
}

void ParticleSystem::stop(Handle part, float fade)
{
  get_class()->with_part(part, 0, [fade](ParticleSystemPart& p) {
    if (!p.system) return 0;
    if (fade > 0.0f) {
      p.flags = uint8_t(p.flags | ParticleSystemPart::FlagFading);
      p.fade_time = 0.0f;
      p.fade_length = fade;
    } else {
      p.system->set_active(false, 0);
    }
    return 0;
  });
}

void ParticleSystem::set_intensity(Handle part, float intensity)
{
  get_class()->with_part(part, 0, [intensity](ParticleSystemPart& p) {
    // While a fade runs, the next update overwrites this value with the one from its curve.
    if (p.system) p.system->set_intensity(intensity);
    return 0;
  });
}

viz3::ParticleSystem* ParticleSystem::system(Handle part)
{
  return get_class()->with_part(part, static_cast<viz3::ParticleSystem*>(nullptr),
                                [](ParticleSystemPart& p) { return p.system; });
}

} // namespace EntityPart
} // namespace game
