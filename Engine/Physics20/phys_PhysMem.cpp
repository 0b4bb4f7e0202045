#include "Engine/Physics20/phys_PhysMem.h"

#include <LinearMath/btAlignedAllocator.h>

#include "Core/mem_StdAlloc.h"

namespace phys {

namespace {

void* phys_mem_alloc(size_t size) { return phys_mem().alloc(size); }
void phys_mem_free(void* block) { phys_mem().free(block); }

} // namespace

mem::Allocator& phys_mem()
{
  // Never destroyed: a block freed by a late Bullet destructor must still find its allocator.
  static mem::StdAlloc* heap = new mem::StdAlloc("PhysMem");
  return *heap;
}

void install_phys_mem()
{
  static bool installed = false;
  if (installed) return;
  installed = true;
  mem::register_allocator(&phys_mem());
  btAlignedAllocSetCustom(&phys_mem_alloc, &phys_mem_free);
}

} // namespace phys
