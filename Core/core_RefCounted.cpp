/*
 * Routes the storage of reference-counted objects through the engine's own allocator.
 */
#include "Core/core_RefCounted.h"

#include "Core/mem_Allocator.h"

RefCounted::~RefCounted() {}

void* RefCounted::operator new(size_t size) noexcept { return mem::alloc(size); }

void RefCounted::operator delete(void* p) { mem::free(p); }
