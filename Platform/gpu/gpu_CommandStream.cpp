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

// A position in the stream: a block and an offset into it, at a command or past the last block.
struct CommandStream::Cursor {
  const Block* b;
  size_t at = 0;
  explicit Cursor(const Block* first) : b(first) { skip_empty(); }
  void skip_empty()
  {
    while (b && at >= b->used) {
      b = b->next;
      at = 0;
    }
  }
  Header* header() const { return reinterpret_cast<Header*>(const_cast<unsigned char*>(b->data()) + at); }
  void next()
  {
    at += header()->size;
    skip_empty();
  }
};

void CommandStream::run(DeviceContext& c) const
{
  // Commands touch objects apart in memory (a draw's buffers); the ones a few commands ahead are
  // asked for while the current one runs.
  constexpr int far_ahead = 8, near_ahead = 4;
  Cursor cur(_first), far(_first), near(_first);
  for (int i = 0; i < far_ahead && far.b; ++i) far.next();
  for (int i = 0; i < near_ahead && near.b; ++i) near.next();
  const size_t object_offset = round_up(sizeof(Header));
  while (cur.b) {
    if (far.b) {
      const Header* f = far.header();
      if (f->prefetch) f->prefetch(reinterpret_cast<const unsigned char*>(f) + object_offset, 0);
      far.next();
    }
    if (near.b) {
      const Header* n = near.header();
      if (n->prefetch) n->prefetch(reinterpret_cast<const unsigned char*>(n) + object_offset, 1);
      near.next();
    }
    Header* h = cur.header();
    h->run(reinterpret_cast<unsigned char*>(h) + object_offset, c);
    cur.next();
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
