#pragma once
// Blocks of one fixed size out of a single storage area taken once: for objects that must be made while
// the normal allocators may be unusable (crash handling, bug reports). No lock; the owner serializes.
#include <cstdint>

class BlockPool {
public:
  BlockPool() = default;
  ~BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Takes count blocks of block_size bytes (at least 4) from the global heap. False, with a pool that
  // hands out nothing, when the storage cannot be had.
  bool init(uint32_t block_size, uint32_t count);
  // A free block, or null; its bytes are left as they were.
  void* alloc();
  // Gives a block of this pool back; the block freed last is handed out first.
  void free(void* block);
  // Gives the storage back; the pool needs another init before any use.
  void release();

  uint32_t capacity() const { return _capacity; }
  uint32_t block_size() const { return _block_size; }
  uint32_t free_count() const { return _free_count; }
  const void* storage() const { return _storage; }

private:
  uint8_t* block(uint32_t i) const { return _storage + uint64_t(i) * _block_size; }

  uint32_t _capacity = 0;
  uint32_t _block_size = 0;
  uint32_t _free_count = 0;
  uint32_t _initialised = 0;  // blocks at or past this index are free and linked in index order
  uint8_t* _storage = nullptr;
  uint8_t* _free_head = nullptr;
};
