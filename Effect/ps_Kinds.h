#pragma once
// The eight effect kinds, each the simulation template over its emitter and effectors, their factories,
// and the registration of the kinds and their 43 presets ("config/fx/<Kind>--<preset>.tc") with the
// manager.
#include <cstdint>

#include "Effect/ps_KindState.h"
#include "Effect/ps_TypedSystem.h"

namespace ps {

class AirSystem final : public TypedSystem<AirState> {};
class DustRingSystem final : public TypedSystem<DustRingState> {};
class EnergySystem final : public TypedSystem<EnergyState> {};
class GlowSystem final : public TypedSystem<GlowState> {};
class HitSystem final : public TypedSystem<HitState> {};
class JetSystem final : public TypedSystem<JetState> {};
class ProximitySystem final : public TypedSystem<ProximityState> {};
class SmokeSystem final : public TypedSystem<SmokeState> {};

// One factory per kind: a new system from the engine's allocator, or null when it has no memory.
viz3::ParticleSystem* create_air();
viz3::ParticleSystem* create_dust_ring();
viz3::ParticleSystem* create_energy();
viz3::ParticleSystem* create_glow();
viz3::ParticleSystem* create_hit();
viz3::ParticleSystem* create_jet();
viz3::ParticleSystem* create_proximity();
viz3::ParticleSystem* create_smoke();

struct KindPresets {
  const char* kind;
  viz3::ParticleSystem* (*factory)();
  const char* const* presets;
  uint32_t preset_count;
};
// The kinds in registration order with their presets in theirs.
const KindPresets* kind_presets(uint32_t* count);

} // namespace ps

namespace qw {

// At the game's start: every kind with the manager, then each of its presets.
void register_effects();

} // namespace qw
