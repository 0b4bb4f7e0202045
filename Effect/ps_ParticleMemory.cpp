#include "Effect/ps_ParticleMemory.h"

#include "Core/core_Format.h"
#include "Core/dbg_Log.h"
#include "Core/mem_SpaceAlloc.h"

namespace {

const char* const ParticleMemChannel = "viz3.ParticleSystem";

struct ParticleMemState {
  void* block = nullptr;
  mem::SpaceAlloc* heap = nullptr;
};

ParticleMemState& particle_mem_state()
{
  static ParticleMemState s;
  return s;
}

} // namespace

namespace ps {

void set_particle_mem_size(uint32_t bytes)
{
  ParticleMemState& s = particle_mem_state();
  if (s.heap) {
    mem::unregister_allocator(s.heap);
    delete s.heap;
    s.heap = nullptr;
  }
  if (s.block) {
    mem::tmp_mem().free(s.block);
    s.block = nullptr;
  }
  s.block = bytes ? mem::tmp_mem().alloc(bytes) : nullptr;
  if (s.block) {
    s.heap = new mem::SpaceAlloc("PS-Mem", s.block, bytes);
    mem::register_allocator(s.heap);
  } else {
    Log::error(ParticleMemChannel, "no block of %u bytes for the particle memory\n", bytes);
  }
  Log::trace(ParticleMemChannel, "particle mem-size set to %s\n", format_number(int64_t(bytes)).c_str());
}

mem::Allocator* particle_mem() { return particle_mem_state().heap; }

} // namespace ps
