/*
 * Holds one constant table that ties each effect kind to its factory and preset names, and feeds
 * it to the manager. The factories share one template and differ only in the class they create.
 * register_effects() walks the table, so a kind or preset added there is registered without
 * further code.
 */
#include "Effect/ps_Kinds.h"

#include <cstdio>

#include "Effect/ps_Manager.h"

namespace {

// T must derive from viz3::ParticleSystem and be default-constructible. Each call creates a
// separate object, and nothing here keeps the pointer.
template <class T>
viz3::ParticleSystem* kinds_make()
{
  return new T(); // null when the engine's allocator has no memory
}

const char* const KindsAir[] = {"cave1", "cave2", "dark", "default", "desert", "desert2",
                                "desert4", "forest2", "redbox", "ruins1", "whitebox"};
const char* const KindsDustRing[] = {"c2-shard-hit", "golem-step", "shard-hit", "smoke-hit", "spire-hit", "spire-shot"};
const char* const KindsEnergy[] = {"dark", "default", "large", "loss", "portal-orbs", "portal-rays", "small"};
const char* const KindsGlow[] = {"fuel-giant", "fuel-large", "fuel-small", "fuel-tiny", "portal"};
const char* const KindsHit[] = {"lightning-giant", "lightning-large", "lightning-portal", "lightning-small",
                                "lightning-tiny", "plasma-shot", "plasma", "player-wall"};
const char* const KindsJet[] = {"colibri-large", "colibri-small", "main"};
const char* const KindsProximity[] = {"default"};
const char* const KindsSmoke[] = {"missile", "spire"};

// Takes the length from the array's type, so a preset list can grow without a count to update;
// passing a plain pointer does not compile.
template <size_t N>
constexpr uint32_t kinds_count(const char* const (&)[N])
{
  return uint32_t(N);
}

// The kind string is both the name given to the manager and the first part of every preset path,
// so renaming one here also changes the files it refers to.
const ps::KindPresets KindsTable[] = {
    {"Air", &ps::create_air, KindsAir, kinds_count(KindsAir)},
    {"DustRing", &ps::create_dust_ring, KindsDustRing, kinds_count(KindsDustRing)},
    {"Energy", &ps::create_energy, KindsEnergy, kinds_count(KindsEnergy)},
    {"Glow", &ps::create_glow, KindsGlow, kinds_count(KindsGlow)},
    {"Hit", &ps::create_hit, KindsHit, kinds_count(KindsHit)},
    {"Jet", &ps::create_jet, KindsJet, kinds_count(KindsJet)},
    {"Proximity", &ps::create_proximity, KindsProximity, kinds_count(KindsProximity)},
    {"Smoke", &ps::create_smoke, KindsSmoke, kinds_count(KindsSmoke)},
};

} // namespace

namespace ps {

viz3::ParticleSystem* create_air() { return kinds_make<AirSystem>(); }
viz3::ParticleSystem* create_dust_ring() { return kinds_make<DustRingSystem>(); }
viz3::ParticleSystem* create_energy() { return kinds_make<EnergySystem>(); }
viz3::ParticleSystem* create_glow() { return kinds_make<GlowSystem>(); }
viz3::ParticleSystem* create_hit() { return kinds_make<HitSystem>(); }
viz3::ParticleSystem* create_jet() { return kinds_make<JetSystem>(); }
viz3::ParticleSystem* create_proximity() { return kinds_make<ProximitySystem>(); }
viz3::ParticleSystem* create_smoke() { return kinds_make<SmokeSystem>(); }

// The table is static, so the pointer stays valid and must not be freed. The count is written
// unconditionally and may not be null.
const KindPresets* kind_presets(uint32_t* count)
{
  *count = uint32_t(sizeof(KindsTable) / sizeof(KindsTable[0]));
  return KindsTable;
}

} // namespace ps

namespace qw {

void register_effects()
{
  ps::Manager* m = ps::Manager::instance();
  for (const ps::KindPresets& k : KindsTable) {
    // The class goes in before its subclasses, which refer to it by the same kind name.
    m->register_class(k.factory, k.kind);
    for (uint32_t i = 0; i < k.preset_count; ++i) {
      char path[128];
      // "DustRing" with "golem-step" gives "config/fx/DustRing--golem-step.tc". A path longer than
      // 127 characters would be cut short.
      std::snprintf(path, sizeof path, "config/fx/%s--%s.tc", k.kind, k.presets[i]);
      m->register_subclass(k.kind, k.presets[i], path);
    }
  }
}

} // namespace qw
