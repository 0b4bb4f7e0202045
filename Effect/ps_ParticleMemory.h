#pragma once
// The particle heap "PS-Mem": one block taken from the default allocator, sized by the visual world's
// configuration.
#include <cstdint>

namespace mem {
class Allocator;
}

namespace ps {

// Frees the previous block and its heap, then builds the heap on a new block of that many bytes.
void set_particle_mem_size(uint32_t bytes);
// The particle heap, or null before the first set_particle_mem_size (or when its block was refused).
mem::Allocator* particle_mem();

} // namespace ps
