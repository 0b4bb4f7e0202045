/*
 * Serves equal-sized blocks from one heap allocation, with the free list threaded through the free
 * blocks themselves as 32-bit indices. init takes the storage, alloc pops the list head, free
 * pushes onto it, and release returns the storage. Only the heap calls take the memory lock.
 */
#include "Core/mem_BlockPool.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"
#include "Core/mem_Heap.h"

namespace {
// Free blocks keep their next index in their first bytes; blocks need not be aligned for it.
uint32_t next_index(const uint8_t* b)
{
  uint32_t i;
  std::memcpy(&i, b, 4);
  return i;
}
void set_next_index(uint8_t* b, uint32_t i) { std::memcpy(b, &i, 4); }
} // namespace

bool BlockPool::init(uint32_t block_size, uint32_t count)
{
  TASSERT(block_size >= 4);
  TASSERT(!_storage);
  uint64_t bytes = uint64_t(block_size) * count;
  uint8_t* storage = nullptr;
  if (block_size >= 4 && count && bytes <= SIZE_MAX / 2) {
    mem::MemLock l;
    storage = static_cast<uint8_t*>(mem::heap_alloc(mem::global_heap(), size_t(bytes)));
  }
  _block_size = block_size;
  _initialised = 0;
  _storage = storage;
  _free_head = storage;
  // Without storage the counts claim nothing, so alloc safely answers null.
  _capacity = _free_count = storage ? count : 0;
  return storage != nullptr;
}

void* BlockPool::alloc()
{
  // Links one more untouched block per call, so init need not write through the storage. The last
  // block gets the index _capacity, which is not followed because the free count is zero once that
  // block is popped.
  if (_initialised < _capacity) {
    set_next_index(block(_initialised), _initialised + 1);
    ++_initialised;
  }
  if (_free_count == 0 || !_free_head) return nullptr;
  uint8_t* result = _free_head;
  --_free_count;
  _free_head = _free_count ? block(next_index(result)) : nullptr;
  return result;
}

void BlockPool::free(void* p)
{
  if (!p) return;
  uint8_t* b = static_cast<uint8_t*>(p);
  TASSERT(_storage && b >= _storage && b < block(_capacity));
  // An empty list is encoded as _capacity, one past the last block.
  set_next_index(b, _free_head ? uint32_t((_free_head - _storage) / _block_size) : _capacity);
  ++_free_count;
  _free_head = b;
}

void BlockPool::release()
{
  if (_storage) {
    mem::MemLock l;
    mem::heap_free(mem::global_heap(), _storage);
  }
  _storage = nullptr;
  _free_head = nullptr;
}
