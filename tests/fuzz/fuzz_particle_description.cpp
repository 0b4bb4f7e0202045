// Particle descriptions from any bytes: the bytes are read as a configuration file into the live state
// of every effect kind (kept from input to input, as pooled systems are), written back, and run for 120
// emission and envelope steps. Counts must stay within the memory held and, for descriptions whose
// numbers are finite and of sane size, no particle value may become NaN.
#include <cmath>
#include <cstdint>

#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Effect/ps_KindState.h"
#include "visual3d/v3_NullNode3D.h"

namespace {

constexpr float FuzzParticleLimit = 1e4f;

// Every number of the written description finite and within the limit, so the checks below hold.
bool fuzz_particle_sane(const DataNode* node)
{
  for (uint32_t i = 0; i < node->attribute_count(); ++i) {
    const da::Attribute* a = node->attribute(i);
    if (a->type() != da::typeNumber && a->type() != da::typeBinaryFloat) continue;
    const float v = a->get_number();
    if (!std::isfinite(v) || std::fabs(v) > FuzzParticleLimit) return false;
  }
  for (uint32_t i = 0; i < node->child_count(); ++i)
    if (!fuzz_particle_sane(node->child(i))) return false;
  return true;
}

bool fuzz_particle_nan(const ps::Particle& p)
{
  const float v[] = {p._pos.x, p._pos.y, p._pos.z, p._color.r, p._color.g, p._color.b, p._color.a, p._size.x,
                     p._size.y, p._vel.x, p._vel.y, p._vel.z, p._age, p._age_rate, p._rotation, p._scale.x,
                     p._scale.y, p._frame};
  for (float f : v)
    if (std::isnan(f)) return true;
  return false;
}

template <class S>
void fuzz_particle_kind(S& s, const DataTree& tree)
{
  s.read_description(tree);
  DataTree written;
  s.write_description(&written);
  const bool sane = fuzz_particle_sane(written.root_node());
  // Kinds read it as they read any preset; a huge rate would only make the run long.
  if (!sane) return;
  s._memory.release();
  s._memory.allocate();
  s._emitter.set_first_emission();
  s._emitter.reset_emitter();
  const float dt = 1.0f / 60.0f;
  const float life = s._emitter._params.particle_life_time.max;
  for (int step = 0; step < 120; ++step) {
    s._emitter.emit(dt, s._memory);
    if (s._memory.alive_count() > s._memory.capacity() || (!s._memory.has_block() && s._memory.alive_count()))
      __builtin_trap();
    // Ageing and removal as simple as will carry the particles through their envelopes.
    ps::Particle* p = s._memory.particles();
    uint32_t n = s._memory.alive_count();
    for (uint32_t i = 0; i < n;) {
      p[i]._age += p[i]._age_rate * dt;
      p[i]._pos += p[i]._vel * dt;
      if (!(p[i]._age < life)) {
        p[i] = p[--n];
        continue;
      }
      ++i;
    }
    s._memory.set_alive_count(n);
    s.apply_effectors();
    for (uint32_t i = 0; i < n; ++i)
      if (fuzz_particle_nan(p[i])) __builtin_trap();
  }
  s._memory.release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static NullNode3D* node = [] {
    Log::set_verbosity(0);
    ps::set_mem_size(1u << 20);
    return new NullNode3D();
  }();
  static ps::AirState* air = new ps::AirState(node);
  static ps::DustRingState* dust = new ps::DustRingState(node);
  static ps::EnergyState* energy = new ps::EnergyState(node);
  static ps::GlowState* glow = new ps::GlowState(node);
  static ps::HitState* hit = new ps::HitState(node);
  static ps::JetState* jet = new ps::JetState(node);
  static ps::ProximityState* proximity = new ps::ProximityState(node);
  static ps::SmokeState* smoke = new ps::SmokeState(node);
  if (size > 65536) return 0;
  DataParser parser;
  DataTree tree;
  if (!parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatDetect, "fuzz")) return 0;
  tree.set_quiet(true);
  fuzz_particle_kind(*air, tree);
  fuzz_particle_kind(*dust, tree);
  fuzz_particle_kind(*energy, tree);
  fuzz_particle_kind(*glow, tree);
  fuzz_particle_kind(*hit, tree);
  fuzz_particle_kind(*jet, tree);
  fuzz_particle_kind(*proximity, tree);
  fuzz_particle_kind(*smoke, tree);
  return 0;
}
