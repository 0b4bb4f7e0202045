/*
 * Hands out pieces by moving a cursor through a chain of blocks taken from a backing allocator;
 * the first block is made on the first request. A request tries the current block, then an empty
 * one kept by rewind, then a new one. The realloc, expand and resize paths judge whether a piece
 * fits from the header written in front of it. Blocks past the current one are always empty, which
 * is what lets rewind reuse the chain, while reset gives it back.
 */
#include "Core/mem_RegionAlloc.h"

#include <cstring>
#include <new>

#include "Core/mem_Heap.h"

namespace mem {

namespace {
constexpr size_t kHeader = chunk::kOverhead;
constexpr size_t kAlign = chunk::kAlignment;

size_t round_up(size_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }

// The two words a heap block has in front of it: no footer, and a head that says "in use" with the
// piece's usable size.
void write_header(uint8_t* piece, size_t usable)
{
  size_t* words = reinterpret_cast<size_t*>(piece);
  words[-2] = 0;
  // For 100 bytes rounded up to 112 the head is (112 + 16) | 3 = 131, which usable_size turns back
  // into 112.
  words[-1] = (usable + kHeader) | chunk::kFlags;
}
} // namespace

RegionAlloc* create_region_alloc(uint32_t first_block_size, uint32_t next_block_size)
{
  return new RegionAlloc(first_block_size, next_block_size ? next_block_size : first_block_size);
}

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null.
void* RegionAlloc::operator new(size_t size) noexcept { return mem::alloc(size); }
void RegionAlloc::operator delete(void* p) { mem::free(p); }

RegionAlloc::RegionAlloc(uint32_t first_block_size, uint32_t next_block_size)
    : _backing(&rgn_mem()), _first_block_size(first_block_size), _next_block_size(next_block_size)
{
}

RegionAlloc::~RegionAlloc() { reset(); }

RegionAlloc::Block* RegionAlloc::new_block(size_t size, uint32_t block_size)
{
  Block* b = static_cast<Block*>(mem::alloc(sizeof(Block)));
  if (!b) return nullptr;
  new (b) Block;
  b->backing = _backing;
  size_t want = round_up((size > block_size ? size : block_size) + kHeader);
  // Without memory the block still joins the chain, with capacity 0, and v_alloc then finds no
  // room and returns null.
  if (want <= UINT32_MAX) b->start = static_cast<uint8_t*>(_backing->alloc(want));
  if (b->start) b->capacity = b->remaining = uint32_t(want);
  b->cursor = b->start;
  // After a rewind the blocks kept past the current one follow the new one.
  b->next = _current ? _current->next : nullptr;
  if (_current)
    _current->next = b;
  else
    _first = b;
  _current = b;
  return b;
}

void* RegionAlloc::v_alloc(size_t size, size_t* out)
{
  if (out) *out = 0;
  // Keeps size plus rounding and header within 32 bits, so the narrowing to uint32_t below loses
  // nothing.
  if (size > UINT32_MAX - 2 * kAlign) return nullptr;
  if (!_current && !new_block(size, _first_block_size)) return nullptr;

  size_t usable_left = _current->remaining > kHeader ? _current->remaining - kHeader : 0;
  Block* kept = _current->next; // a block kept by a rewind, already empty
  // Only the next kept block is tried; if it is too small, a new block is linked in ahead of it.
  if (usable_left < size && kept && (kept->remaining > kHeader ? kept->remaining - kHeader : 0) >= size) {
    _current = kept;
  } else if (usable_left < size) {
    if (!kept && _current->remaining > kHeader) {
      // The unused tail goes back to the backing heap instead of idling until reset.
      _backing->shrink(_current->start, _current->capacity - _current->remaining);
      // rewind refills remaining from capacity, so capacity must lose the tail too, and before
      // remaining is cleared.
      _current->capacity -= _current->remaining;
      _current->remaining = 0;
    }
    if (!new_block(size, _next_block_size)) return nullptr;
  }

  size_t usable = round_up(size);
  size_t need = usable + kHeader;
  if (_current->remaining < need) return nullptr;

  uint8_t* piece = _current->cursor + kHeader;
  write_header(piece, usable);
  _current->cursor += need;
  _current->remaining -= uint32_t(need);
  if (out) *out = usable;
  return piece;
}

void* RegionAlloc::v_alloc_aligned(size_t size, size_t alignment, size_t* out)
{
  if (alignment <= kAlign) return v_alloc(size, out);
  if ((alignment & (alignment - 1)) || size > UINT32_MAX) {
    if (out) *out = 0;
    return nullptr;
  }
  size_t usable = 0;
  // The extra bytes pay for the skip: 100 bytes at alignment 64 ask for 164 and get 176; a piece
  // at 0x1010 moves to 0x1040 and keeps 128.
  uint8_t* piece = static_cast<uint8_t*>(v_alloc(size + alignment, &usable));
  if (!piece) {
    if (out) *out = 0;
    return nullptr;
  }
  uint8_t* end = piece + usable;
  uint8_t* aligned = reinterpret_cast<uint8_t*>((uintptr_t(piece) + alignment - 1) & ~uintptr_t(alignment - 1));
  // The header moves with the address handed out, so whoever sizes the piece reads a true head.
  if (aligned != piece) write_header(aligned, size_t(end - aligned));
  if (out) *out = size_t(end - aligned);
  return aligned;
}

size_t RegionAlloc::size_of(const void* block) const { return chunk::usable_size(block); }

void RegionAlloc::v_free(void*) {}

void* RegionAlloc::v_realloc(void* block, size_t size, size_t* out)
{
  size_t usable = chunk::usable_size(block);
  if (block && usable >= size) {
    if (out) *out = usable;
    return block;
  }
  void* grown = alloc(size, out);
  if (!grown) return nullptr;
  // The old usable size is below the new size here, so the copy fits; the old piece stays occupied
  // until rewind or reset.
  if (block) std::memcpy(grown, block, usable);
  return grown;
}

void RegionAlloc::v_shrink(void* block, size_t size, size_t* out) { realloc(block, size, out); }

// Never grows a piece: it succeeds only if the size already fits, and reports the current usable
// size even when returning null.
void* RegionAlloc::v_expand(void* block, size_t size, size_t* out)
{
  size_t usable = chunk::usable_size(block);
  if (out) *out = usable;
  return (block && usable >= size) ? block : nullptr;
}

void* RegionAlloc::v_resize(void* block, size_t size, size_t* out)
{
  if (!block) {
    if (out) *out = 0;
    return nullptr;
  }
  size_t usable = chunk::usable_size(block);
  if (usable == 0 || size == usable) {
    if (out) *out = usable;
    return block;
  }
  if (size > usable) return expand(block, size, out);
  shrink(block, size, out);
  return block;
}

void RegionAlloc::rewind()
{
  for (Block* b = _first; b; b = b->next) b->cursor = b->start, b->remaining = b->capacity;
  _current = _first;
}

void RegionAlloc::reset()
{
  for (Block* b = _first; b;) {
    // Read before the descriptor holding it is freed.
    Block* next = b->next;
    if (b->start) b->backing->free(b->start);
    mem::free(b);
    b = next;
  }
  _first = _current = nullptr;
}

} // namespace mem
