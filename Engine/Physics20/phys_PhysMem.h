#pragma once
// The heap "PhysMem" that every Bullet allocation comes from.
#include "Core/mem_Allocator.h"

namespace phys {

// The allocator, made on first use and kept until the process ends (Bullet objects may outlive any
// one world).
mem::Allocator& phys_mem();
// Routes Bullet's allocations to "PhysMem" and enters it in the allocator list. Must run before the
// first Bullet object is made; later calls do nothing.
void install_phys_mem();

} // namespace phys
