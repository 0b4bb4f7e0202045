#pragma once
// An effect kind: the particle-system node joined with the kind's state (one emitter, a fixed list of
// effectors, particle memory, parameter block, particle image). The same template code steps, starts,
// stops and copies every kind.
#include <cstdint>
#include <type_traits>

#include "Core/da_DataTree.h"
#include "Effect/ps_Envelope.h"
#include "Effect/ps_KindState.h"
#include "Effect/ps_System.h"

namespace ps {

// The emitters whose axes follow the node keep a frame that is refreshed after each emission.
template <class E>
constexpr bool emitter_has_frame = std::is_same_v<E, ConeEmitter> || std::is_same_v<E, AreaEmitter>;

// Removes record i from the live run [0, n): the last live record takes its place, or, keeping the
// order, every later record moves down by one.
inline void remove_particle(Particle* p, uint32_t i, uint32_t n, bool keep_order)
{
  if (keep_order) {
    for (uint32_t k = i + 1; k < n; ++k) p[k - 1] = p[k];
  } else if (i + 1 < n) {
    p[i] = p[n - 1];
  }
  p[n - 1]._alive = 0;
}

template <class State>
class TypedSystem : public viz3::ParticleSystem, public State {
public:
  using StateType = State;

  TypedSystem() : State(static_cast<Node3D*>(this)) { bind_source(&this->_memory, &this->_params, &this->_image); }
  ~TypedSystem() override
  {
    this->_image.clear();
    this->_memory.release();
  }

  uint32_t particle_count() const override { return this->_memory.alive_count(); }

  void read_description(const DataTree& tree) override
  {
    State::_anim_enabled = viz3::ParticleSystem::_anim_enabled;
    State::_anim_fps = viz3::ParticleSystem::_anim_fps;
    State::read_description(tree);
    viz3::ParticleSystem::_anim_enabled = State::_anim_enabled;
    viz3::ParticleSystem::_anim_fps = State::_anim_fps;
  }
  void write_description(DataTree* tree) const override { State::write_description(tree); }

  void apply_description(const viz3::ParticleSystem& other) override
  {
    const auto* src = dynamic_cast<const TypedSystem*>(&other);
    if (!src || src == this) return;
    this->_params = src->_params;
    const int32_t count = this->_params.max_particle_count;
    this->_memory.set_capacity(count > 0 ? uint32_t(count) : 0u);
    if (this->_params.texture.image.empty()) this->_image.clear();
    else this->_image.construct(this->_params.texture.image.c_str());
    if (this->_params.animation.frame_rate > -1e-6f) viz3::ParticleSystem::_anim_fps = this->_params.animation.frame_rate;
    viz3::ParticleSystem::_anim_enabled = this->_params.animation.enabled;
    State::_anim_enabled = viz3::ParticleSystem::_anim_enabled;
    State::_anim_fps = viz3::ParticleSystem::_anim_fps;
    this->_emitter._params = src->_emitter._params;
    this->_emitter.derive_common();
    this->_emitter._desc = src->_emitter._desc;
    this->_emitter.refresh_type_cache();
    // Both sides hold the descriptions in degrees (reading keeps them so); the runtime values are
    // derived into radians, so a copy converts exactly once.
    this->copy_effectors(*src);
    viz3::ParticleSystem::apply_material(this->_params);
  }

  void reset_emitter() override { this->_emitter.reset_emitter(); }

  void release_particles() override
  {
    kill_particles();
    this->_memory.release();
  }
  bool has_particles() const override { return this->_memory.alive_count() != 0; }
  void kill_particles() override
  {
    Particle* p = this->_memory.particles();
    if (!p) return;
    for (uint32_t i = 0; i < this->_memory.alive_count(); ++i) p[i]._alive = 0;
    this->_memory.set_alive_count(0);
  }
  void set_link(uint32_t value) override { this->_emitter._link = value; }
  uint32_t link() const override { return this->_emitter._link; }

  void activate() override
  {
    if (this->_params.autokill_old_particles && this->_memory.has_block()) kill_particles();
    if (!this->_memory.has_block()) this->_memory.allocate();
    this->_emitter._last_pos = get_world_pos();
    this->_emitter.reseed();
    if constexpr (emitter_has_frame<typename State::EmitterType>) this->_emitter.refresh_frame();
    set_enabled(true);
    this->_emitter.set_first_emission();
    this->_emitter._last_pos = get_world_pos();
  }
  void deactivate() override { set_enabled(false); }

  void simulate(float dt, bool emit) override
  {
    const float frame_step = viz3::ParticleSystem::_anim_enabled ? viz3::ParticleSystem::_anim_fps * dt : 0.0f;
    if (emit) {
      this->_emitter.emit(dt, this->_memory);
      if constexpr (emitter_has_frame<typename State::EmitterType>) this->_emitter.refresh_frame();
    }
    get_world_pos();
    Particle* p = this->_memory.particles();
    uint32_t n = p ? this->_memory.alive_count() : 0u;
    if (!n) return;
    const float life = this->_emitter._params.particle_life_time.max;
    const bool keep = this->_params.keep_particle_order;
    const float half_dt2 = 0.5f * dt * dt;
    for (uint32_t i = 0; i < n;) {
      Particle& q = p[i];
      q._pos = q._pos + q._vel * dt + q._acc * half_dt2;
      q._vel = q._vel + q._acc * dt;
      q._age += q._age_rate * dt;
      if (q._age >= life) {
        q._alive = 0;
        remove_particle(p, i, n, keep);
        --n; // the same place holds an unprocessed particle now
        continue;
      }
      q._frame += frame_step;
      ++i;
    }
    this->_memory.set_alive_count(n);
    // Each effector depends on its own particle alone, so the survivors take them in one pass.
    this->apply_effectors();
  }

  bool set_bool_param(const char* path, bool value) override { return this->_emitter.set_bool_param(path, value); }
  bool set_float_param(const char* path, float value) override { return this->_emitter.set_float_param(path, value); }
  bool set_color_param(const char* path, float r, float g, float b, float a) override
  {
    return this->_emitter.set_color_param(path, r, g, b, a);
  }

protected:
  void apply_material(const ps__SystemParam& params) override { viz3::ParticleSystem::apply_material(params); }
};

} // namespace ps
