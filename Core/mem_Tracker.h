#pragma once
// Allocation tracking: per allocator a table of 16384 records keyed by block address, with the call stacks
// of the allocation and of the free. Off unless switched on; costs one flag test while off.
#include "Core/mem_Allocator.h"

#include <cstdint>

namespace mem {

constexpr int kTrackSlots = 16384;
constexpr int kTrackStackDepth = 8;
constexpr int kTagNames = 255;

enum TrackFlags : uint32_t {
  kTrackAllocated = 1u << 0,
  kTrackFreed = 1u << 1,
  kTrackTagShift = 16,   // bits 16..31: the allocation tag
};

struct TrackRecord {
  uintptr_t key;         // block address; 0 = empty slot
  uint32_t size;         // bytes requested
  uint32_t flags;
  uintptr_t alloc_stack[kTrackStackDepth];
  uintptr_t free_stack[kTrackStackDepth];
};

// Where call stacks come from; the crash handler installs the real ones. By default nothing is captured
// and nothing resolves.
struct ResolvedAddress {
  const char* symbol = "";
  const char* file = "";
  uint32_t line = 0;
};
using CaptureStackFn = int (*)(uintptr_t* frames, int max_frames, int skip);
using ResolveAddressFn = bool (*)(uintptr_t address, ResolvedAddress* out);
CaptureStackFn set_capture_stack_hook(CaptureStackFn fn);
ResolveAddressFn set_resolve_address_hook(ResolveAddressFn fn);
bool resolve_address(uintptr_t address, ResolvedAddress* out);

// Switches tracking and empties the tag-name table.
void enable_tracking(bool on);
bool tracking_enabled();
const char* tag_name(int tag);

// Recording, under the memory lock (the allocator front calls these).
void track_alloc(Allocator& a, void* block, size_t size);
void track_free(Allocator& a, void* block);

// The allocator's table (null until it recorded an allocation), and the record of one address.
const TrackRecord* tracker_table(const Allocator& a);
const TrackRecord* find_track_record(const Allocator& a, const void* block);

} // namespace mem
