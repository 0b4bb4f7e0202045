#pragma once
// The engine heap: boundary-tagged chunks, exact-size small bins and size-ordered tree bins found through
// bitmaps, a designated victim, a top chunk and a list of segments. One global heap grows through the
// commit hook; private heaps live inside a region their creator provides. No locking: every caller holds
// the global memory lock.
//
// Chunk layout (x86-64, every block 16-byte aligned). The 16 bytes before a block are two 64-bit words:
//   [block - 16] prev_foot: the previous chunk's footer (its size while it is free)
//   [block -  8] head:      chunk size (a multiple of 16) | bit 0 previous chunk in use | bit 1 this chunk in use
// A chunk in use keeps its footer in the next chunk's prev_foot: the owning heap's address XOR the process
// magic, checked on every free and realloc. The usable size of a block is (head & ~3) - 16 while bit 1 is
// set, else 0. Anything that hands out blocks other code may size (the region allocator) writes this head.
#include <cstddef>
#include <cstdint>

namespace mem {

namespace chunk {
constexpr size_t kAlignment = 16;
constexpr size_t kOverhead = 16;   // head word + footer word of a chunk in use
constexpr size_t kMinSize = 32;    // smallest chunk; usable 16
constexpr size_t kPrevInUse = 1;
constexpr size_t kInUse = 2;
constexpr size_t kFlags = kPrevInUse | kInUse;

inline size_t head_of(const void* block) { return reinterpret_cast<const size_t*>(block)[-1]; }
// Usable size of a block as its head says (0 for null or a free chunk).
inline size_t usable_size(const void* block)
{
  if (!block) return 0;
  size_t h = head_of(block);
  return (h & kInUse) ? (h & ~kFlags) - kOverhead : 0;
}
} // namespace chunk

// Where the global heap gets address space from. The heap calls `more_core` with a byte count.
struct CoreHook {
  void* (*reserve)(size_t bytes) = nullptr;
  bool (*commit)(void* at, size_t bytes) = nullptr;
  void (*report)(const char* text) = nullptr;      // debugger output
  void (*fail)(const char* text) = nullptr;        // error box; the process ends afterwards
  char* brk = nullptr;                             // end of the memory last handed out
  int32_t total = 0;                               // committed so far
};

// n > 0: n bytes of fresh memory, committed in 64 KiB steps; 0: the current break; n < 0: null.
void* more_core(CoreHook& hook, intptr_t n);
// The engine's hook over the operating system.
CoreHook& system_core_hook();

struct HeapInfo {
  size_t free_bytes = 0;     // free chunks and the top
  size_t used_bytes = 0;     // chunks in use, the heap's own bookkeeping included
  size_t footprint = 0;      // bytes obtained for segments
  size_t max_footprint = 0;
  uint32_t free_chunks = 0;
  uint32_t segments = 0;
};

struct Heap;

// Bytes of state a heap needs; a growing heap keeps it in storage of the caller.
size_t heap_state_size();
// A heap that grows through `hook`, its state in `storage` (heap_state_size() bytes, 16-byte aligned).
Heap* heap_create_growing(void* storage, CoreHook* hook);
// A private heap inside [region, region + capacity); null when the region cannot hold the bookkeeping.
Heap* heap_create_in(void* region, size_t capacity);
// Forgets the heap; its memory belongs to whoever provided it.
void heap_destroy(Heap* h);

void* heap_alloc(Heap* h, size_t bytes);
void* heap_alloc_aligned(Heap* h, size_t alignment, size_t bytes);
// A block this heap did not hand out, or a damaged one, aborts the process.
void heap_free(Heap* h, void* block);
// A null block allocates; size 0 frees and returns null; a smaller size never moves the block.
void* heap_realloc(Heap* h, void* block, size_t bytes);
// Checks the whole heap (aborting on any damage), then sums it up.
HeapInfo heap_info(const Heap* h);

// Largest request served from the small bins (exact-size lists).
constexpr size_t kMaxSmallRequest = 496 - chunk::kOverhead;

// The global heap under the engine's allocators; initialised on the first call.
Heap* global_heap();

} // namespace mem
