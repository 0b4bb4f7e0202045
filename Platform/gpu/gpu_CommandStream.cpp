#include "Platform/gpu/gpu_CommandStream.h"

#include <cstdlib>
#include <mutex>

namespace gpu {

// A block's commands follow its header, at a 16-byte boundary.
struct CommandStream::Block {
  Block* next;
  size_t used, capacity;
  unsigned char* data() { return reinterpret_cast<unsigned char*>(this) + header_bytes; }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(this) + header_bytes; }
  static constexpr size_t header_bytes = 32;
};
static_assert(sizeof(CommandStream::Block) <= CommandStream::Block::header_bytes);

namespace {

constexpr size_t command_block_bytes = 32 * 1024;

// Blocks of the usual size are kept for the next lists: a frame's lists are recorded and dropped every
// frame, possibly on different threads.
struct CommandBlockCache {
  std::mutex lock;
  void* free = nullptr; // a chain through each block's first word
  size_t count = 0;
} g_command_blocks;

} // namespace

void* CommandStream::allocate(size_t size)
{
  if (!_last || _last->capacity - _last->used < size) {
    const size_t capacity = size > command_block_bytes ? size : command_block_bytes;
    void* raw = nullptr;
    if (capacity == command_block_bytes) {
      std::lock_guard<std::mutex> g(g_command_blocks.lock);
      if (g_command_blocks.free) {
        raw = g_command_blocks.free;
        g_command_blocks.free = *static_cast<void**>(raw);
        --g_command_blocks.count;
      }
    }
    if (!raw) raw = std::aligned_alloc(16, (Block::header_bytes + capacity + 15) & ~size_t(15));
    if (!raw) std::abort(); // as std::function's allocation would have thrown
    Block* b = static_cast<Block*>(raw);
    b->next = nullptr;
    b->used = 0;
    b->capacity = capacity;
    (_last ? _last->next : _first) = b;
    _last = b;
  }
  void* p = _last->data() + _last->used;
  _last->used += size;
  return p;
}

void CommandStream::run(DeviceContext& c) const
{
  for (const Block* b = _first; b; b = b->next)
    for (size_t at = 0; at < b->used;) {
      Header* h = reinterpret_cast<Header*>(const_cast<unsigned char*>(b->data()) + at);
      h->run(reinterpret_cast<unsigned char*>(h) + round_up(sizeof(Header)), c);
      at += h->size;
    }
}

void CommandStream::clear()
{
  for (Block* b = _first; b;) {
    for (size_t at = 0; at < b->used;) {
      Header* h = reinterpret_cast<Header*>(b->data() + at);
      if (h->destroy) h->destroy(reinterpret_cast<unsigned char*>(h) + round_up(sizeof(Header)));
      at += h->size;
    }
    Block* next = b->next;
    bool kept = false;
    if (b->capacity == command_block_bytes) {
      std::lock_guard<std::mutex> g(g_command_blocks.lock);
      if (g_command_blocks.count < 256) {
        *reinterpret_cast<void**>(b) = g_command_blocks.free;
        g_command_blocks.free = b;
        ++g_command_blocks.count;
        kept = true;
      }
    }
    if (!kept) std::free(b);
    b = next;
  }
  _first = _last = nullptr;
  _count = 0;
}

} // namespace gpu
