#pragma once
// Ranges of device buffer memory handed out from a few large page buffers: the process keeps only the
// bookkeeping and answers each request with a page buffer and an offset into it.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"

namespace gpu {
class Buffer;
class Device;
} // namespace gpu

namespace mem {

class RemoteHeap {
public:
  static constexpr uint32_t DefaultPageSize = 0x200000;
  static constexpr uint32_t SizeAlignment = 64;
  static constexpr uint32_t BlockAlignment = 8;
  // Block starts count from here, so that no block starts at 0.
  static constexpr uint32_t Base = 240;
  static constexpr uint32_t MaxBlocks = 8192;

  struct Block {
    uint32_t start;
    uint32_t size;
    uint32_t alignment;
    uint32_t aligned_start;
    uint32_t capacity;
    uint32_t waste;
    uint32_t flags; // bit 0: in use
  };

  struct PageState {
    uint32_t _base;
    uint32_t _top;
    uint32_t _total_size;
    uint32_t _alignment;
    const char* _name;
    uint32_t _size;
    Block _blocks[MaxBlocks];
  };

  struct Page {
    uint32_t size;
    gpu::Buffer* buffer;
    PageState* state;
    uint32_t free_blocks; // records not in use: a page without any skips the search for one
  };

  struct Result {
    gpu::Buffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  // bind_flags: the device bind flags of the page buffers (vertex or index).
  RemoteHeap(const char* name, uint32_t bind_flags);
  ~RemoteHeap();
  RemoteHeap(const RemoteHeap&) = delete;
  RemoteHeap& operator=(const RemoteHeap&) = delete;

  // The device page buffers are made on; without one no page can be made.
  void set_device(gpu::Device* device) { _device = device; }
  gpu::Device* device() const { return _device; }

  bool alloc(uint32_t size, Result* out);
  void free(gpu::Buffer* page_buffer, uint32_t offset);

  const char* name() const { return _name.c_str(); }
  uint32_t page_count() const { return _pages.count(); }
  const Page& page(uint32_t i) const { return _pages[i]; }

private:
  bool alloc_in_page(Page& page, uint32_t request, uint32_t rounded, uint32_t need, Result* out);
  bool make_page(uint32_t request);
  void release_page(uint32_t index);

  Array<Page> _pages{&mem::tmp_mem()};
  FixedString<15> _name;
  uint32_t _page_size = DefaultPageSize;
  uint32_t _size_alignment = SizeAlignment;
  uint32_t _bind_flags;
  gpu::Device* _device = nullptr;
};

} // namespace mem
