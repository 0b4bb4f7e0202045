#pragma once
// The entity part that puts a particle effect on an entity: a system of the particle manager hung under
// the entity's node (or a bone or socket of its skeletal mesh), started, stopped with a fade, and left
// to run out where it was when the part goes.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

namespace viz3 {
class ParticleSystem;
}

namespace game {

// "game.EntityPart.ParticleSystem.Desc" ("part_ParticleSystem").
struct ParticleSystemPartDesc : PartBaseDesc {
  FixedName ps_class;
  FixedName ps_subclass;
  bool initially_active = true;
  float initial_life_time = 0.0f; // seconds, zero means infinity
  float pre_update_duration = 0.0f;
  float bound_radius = 10.0f;
  DA_DESCRIBED(ParticleSystemPartDesc);
};

struct ParticleSystemPart {
  static constexpr uint8_t FlagFading = 1u << 0;

  viz3::ParticleSystem* system = nullptr; // the manager's; held through its link while the part lives
  float fade_time = 0.0f;
  float fade_length = 0.0f;
  uint8_t flags = 0;

  bool fading() const { return (flags & FlagFading) != 0; }
};

// The life a system gets for a Desc's seconds: clamped to a day, which stands for unlimited; zero and
// below are unlimited too.
constexpr uint32_t ParticleUnlimitedLifeMs = 86400000u;
uint32_t particle_life_ms(float seconds);

namespace EntityPart {

class ParticleSystem final
    : public PartClassImpl<ParticleSystem, ParticleSystemPart, ParticleSystemPartDesc, otParticleSystem> {
public:
  ParticleSystem();
  static ParticleSystem* get_class();

  void construct(ParticleSystemPart& p, const ParticleSystemPartDesc& d, const PartContext& ctx);
  void teardown(ParticleSystemPart& p, Handle part, viz3::Scene* scene);
  // The fades, dt in seconds.
  void update(float dt) override;
  void dump(Handle, uint32_t) override {}

  // Runs the effect afresh at full intensity with an unlimited life; cancels a fade.
  static void start(Handle part);
  // fade > 0 fades the intensity out over that many seconds, then ends emission; else ends it at once.
  static void stop(Handle part, float fade);
  static void set_intensity(Handle part, float intensity);
  // The part's system (null without one), for inspection.
  static viz3::ParticleSystem* system(Handle part);
};

} // namespace EntityPart
} // namespace game
