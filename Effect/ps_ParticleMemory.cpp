/*
 * Sets up the one heap that particle records come from and gives each Container its block out of
 * it. set_mem_size() has to run first, since allocate() asserts and fails without a heap. A
 * Container changes its capacity only while nothing in it lives; otherwise the wish waits for the
 * next allocate(). The heap's generation number, copied into the Container, tells release()
 * whether its block still belongs to the current heap.
 */
#include "Effect/ps_ParticleMemory.h"

#include <cstring>

#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_SpaceAlloc.h"

namespace {

const char* const ParticleMemChannel = "viz3.ParticleSystem";

struct ParticleMemState {
  void* block = nullptr;
  mem::SpaceAlloc* heap = nullptr;
  uint32_t high_water = 0;
  // Blocks of an earlier heap are never handed to a later one.
  uint32_t generation = 0;
};

ParticleMemState& particle_mem_state()
{
  static ParticleMemState s;
  return s;
}

void particle_mem_assert(const char* expression)
{
  if (assert_failed(expression, "", __FILE__, __LINE__, false)) TARNIS_BREAK();
}

void particle_mem_alloc_failed(uint64_t bytes)
{
  Log::error(ParticleMemChannel, "failed to allocate %s bytes for particles\n", format_number(int64_t(bytes)).c_str());
  particle_mem_assert("_particle");
}

} // namespace

namespace ps {

static_assert(sizeof(Particle) == 96, "the particle record is 96 bytes");

void set_mem_size(uint32_t bytes)
{
  ParticleMemState& s = particle_mem_state();
  // The heap object works on the block, so it is unregistered and deleted before the block is
  // freed.
  if (s.heap) {
    mem::unregister_allocator(s.heap);
    delete s.heap;
    s.heap = nullptr;
  }
  if (s.block) {
    mem::std_mem().free(s.block);
    s.block = nullptr;
  }
  ++s.generation;
  s.high_water = 0;
  s.block = bytes ? mem::std_mem().alloc(bytes) : nullptr;
  if (s.block) {
    s.heap = new mem::SpaceAlloc("PS-Mem", s.block, bytes, 8);
    mem::register_allocator(s.heap);
  } else {
    Log::error(ParticleMemChannel, "no block of %u bytes for the particle memory\n", bytes);
  }
  Log::trace(ParticleMemChannel, "particle mem-size set to %s\n", format_number(int64_t(bytes)).c_str());
}

mem::Allocator* particle_mem() { return particle_mem_state().heap; }

uint32_t particle_mem_high_water() { return particle_mem_state().high_water; }

void Container::mark_dead()
{
  for (uint32_t i = 0; i < _capacity; ++i) _particles[i]._alive = 0;
}

void Container::set_capacity(uint32_t n)
{
  if (n == _capacity) {
    _pending_capacity = 0; // the latest wish is what the block already holds
    return;
  }
  // Replacing the block now would lose the live particles, so the number is parked and allocate()
  // applies it.
  if (_alive_count != 0) {
    _pending_capacity = n;
    return;
  }
  _pending_capacity = 0;
  if (!_particles) {
    _capacity = n;
    return;
  }
  // The records hold nothing alive, so a fresh block serves as well as a moved one.
  release();
  _capacity = n;
  allocate();
}

bool Container::allocate()
{
  ParticleMemState& s = particle_mem_state();
  mem::Allocator* _Alloc = s.heap;
  if (!_Alloc) {
    particle_mem_assert("_Alloc");
    return false;
  }
  // The old block goes back first, so its room can serve the new one.
  release();
  if (_pending_capacity) {
    _capacity = _pending_capacity;
    _pending_capacity = 0;
  }
  // The product is taken in 64 bits: 1024 records need 98304 bytes, while more than 44739242
  // records would pass the 32-bit limit and are refused below. A capacity of 0 fails too, but
  // without an error line.
  const uint64_t bytes = uint64_t(_capacity) * sizeof(Particle);
  _particles = bytes && bytes <= 0xFFFFFFFFu ? static_cast<Particle*>(_Alloc->alloc(size_t(bytes))) : nullptr;
  _alive_count = 0;
  if (!_particles) {
    if (bytes) particle_mem_alloc_failed(bytes);
    return false;
  }
  _heap_generation = s.generation;
  mark_dead();
  // Use is measured over the whole heap, so it includes the blocks of other containers.
  const uint32_t use = uint32_t(s.heap->capacity() - s.heap->free_bytes());
  if (use > s.high_water) {
    s.high_water = use;
    Log::trace(ParticleMemChannel, "particle-mem usage increased to %s\n", format_number(int64_t(use)).c_str());
  }
  return true;
}

void Container::release()
{
  if (_particles) {
    ParticleMemState& s = particle_mem_state();
    // When the heap has been replaced since, the pointer is just dropped, because its memory went
    // with the old heap.
    if (s.heap && _heap_generation == s.generation) s.heap->free(_particles);
    _particles = nullptr;
  }
  _alive_count = 0;
}

} // namespace ps
