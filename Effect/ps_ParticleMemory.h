#pragma once
// Particle memory: every particle of every system lives in one fixed heap, "PS-Mem", set aside when the
// visual world starts. Each system owns a Container, a run of Particle records taken from that heap
// while the system is active. The live particles are always the first alive_count() records.
#include <cstdint>

#include "Core/core_Vector.h"

namespace mem {
class Allocator;
}

namespace ps {

struct Rgba {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// One particle; 96 bytes.
struct Particle {
  float _sort_key;    // squared distance to the camera, written by drawing when sorting
  Vector3 _pos;       // world space, or relative to the node's world position in host space
  Rgba _color;        // 0..1 per component
  Vector2 _size;      // half width and half height
  Vector3 _vel;
  Vector3 _acc;       // constant over the particle's life
  float _age_rate;    // aging seconds per second, 1 or more
  float _age;         // in aging seconds
  float _frame;       // image frame; drawing takes its integer part
  float _rotation;    // radians
  Vector2 _scale;     // multipliers of _size
  float _spin;        // +1 or -1
  uint8_t _alive;
};

class Container {
public:
  static constexpr uint32_t DefaultCapacity = 1024;

  Container() = default;
  ~Container() { release(); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // While particles live a new capacity waits for the next allocate(); the block held is never
  // outgrown by the live count.
  void set_capacity(uint32_t n);
  // A block of capacity() records; on a full heap the error line and the assertion "_particle", and no
  // block is held. False then.
  bool allocate();
  void release();

  uint32_t alive_count() const { return _alive_count; }
  // The records the held block has room for (also the size the next block gets, when none is pending).
  uint32_t capacity() const { return _capacity; }
  // The capacity asked for while particles lived, applied by the next allocate(); 0 when none.
  uint32_t pending_capacity() const { return _pending_capacity; }
  bool has_block() const { return _particles != nullptr; }
  bool full() const { return !_particles || _alive_count >= _capacity; }
  Particle* particles() { return _particles; }
  const Particle* particles() const { return _particles; }
  // The next record, counted as live; the caller checked full() first.
  Particle& add() { return _particles[_alive_count++]; }
  // For the simulation, which removes particles from the end of the live run.
  void set_alive_count(uint32_t n) { _alive_count = n <= _capacity ? n : _capacity; }

private:
  void mark_dead();

  uint32_t _capacity = DefaultCapacity;
  uint32_t _alive_count = 0;
  Particle* _particles = nullptr;
  uint32_t _pending_capacity = 0;
  uint32_t _heap_generation = 0; // the heap the block came from
};

// Replaces the heap by one of that many bytes taken from "StdMem"; logs "particle mem-size set to %s".
void set_mem_size(uint32_t bytes);
// The "PS-Mem" heap, or null before set_mem_size (or when its block was refused).
mem::Allocator* particle_mem();
// The largest use of the current heap in bytes seen by allocate().
uint32_t particle_mem_high_water();

} // namespace ps
