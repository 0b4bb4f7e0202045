/*
 * Keeps a fixed hash table of records for each allocator, keyed by block address and probed
 * linearly. Recording a block finds its record or takes an empty slot, then fills in a call stack
 * through the installed capture hook. Records are not removed on a free, only flagged, so an
 * address keeps its slot when the heap hands it out again.
 */
#include "Core/mem_Tracker.h"

#include "Core/mem_Heap.h"

#include <atomic>
#include <cstring>

namespace mem {

namespace {
std::atomic<bool> g_tracking{false};
const char* g_tag_names[kTagNames];

int capture_nothing(uintptr_t*, int, int) { return 0; }
bool resolve_nothing(uintptr_t, ResolvedAddress*) { return false; }
std::atomic<CaptureStackFn> g_capture{&capture_nothing};
std::atomic<ResolveAddressFn> g_resolve{&resolve_nothing};

// Works as a modulo because the slot count is a power of two: address 0x5670 has home slot 0x1670,
// which is 5744.
constexpr uintptr_t kMask = kTrackSlots - 1;

void capture(uintptr_t* frames)
{
  std::memset(frames, 0, sizeof(uintptr_t) * kTrackStackDepth);
  int n = g_capture.load()(frames, kTrackStackDepth, 1);
  // Clears what the hook did not report, so after a result of 3 the frames 3 to 7 are zero.
  for (int i = n < 0 ? 0 : n; i < kTrackStackDepth; ++i) frames[i] = 0;
}

// Home slot first, wrapping once round the table.
TrackRecord* find(TrackRecord* table, uintptr_t key)
{
  uintptr_t home = key & kMask;
  for (uintptr_t i = 0; i < kTrackSlots; ++i) {
    TrackRecord& r = table[(home + i) & kMask];
    if (r.key == key) return &r;
  }
  // Empty slots do not end the search, so null means the key is nowhere in the table.
  return nullptr;
}

TrackRecord* insert(TrackRecord* table, uintptr_t key)
{
  uintptr_t home = key & kMask;
  for (uintptr_t i = 0; i < kTrackSlots; ++i) {
    TrackRecord& r = table[(home + i) & kMask];
    if (r.key == key || r.key == 0) return &r;
  }
  return nullptr;
}
} // namespace

// Null puts the default back, so the stored pointer can be called without a test.
CaptureStackFn set_capture_stack_hook(CaptureStackFn fn) { return g_capture.exchange(fn ? fn : &capture_nothing); }
ResolveAddressFn set_resolve_address_hook(ResolveAddressFn fn) { return g_resolve.exchange(fn ? fn : &resolve_nothing); }

bool resolve_address(uintptr_t address, ResolvedAddress* out)
{
  *out = ResolvedAddress{};
  if (!address || !g_resolve.load()(address, out)) {
    *out = ResolvedAddress{};
    return false;
  }
  if (!out->symbol) out->symbol = "";
  if (!out->file) out->file = "";
  return true;
}

// Tables already recorded stay with their allocators.
void enable_tracking(bool on)
{
  MemLock l;
  for (const char*& n : g_tag_names) n = nullptr;
  g_tracking.store(on, std::memory_order_release);
}

bool tracking_enabled() { return g_tracking.load(std::memory_order_relaxed); }

const char* tag_name(int tag) { return (tag >= 0 && tag < kTagNames) ? g_tag_names[tag] : nullptr; }

void track_alloc(Allocator& a, void* block, size_t size)
{
  if (!block) return;
  MemLock l;
  if (!a._tracker) {
    // Taken straight from the global heap, not through an allocator. With 8-byte pointers a record
    // is 144 bytes and the table 2359296.
    void* t = heap_alloc(global_heap(), sizeof(TrackRecord) * kTrackSlots);
    if (!t) return;
    std::memset(t, 0, sizeof(TrackRecord) * kTrackSlots);
    a._tracker = static_cast<TrackRecord*>(t);
  }
  uintptr_t key = reinterpret_cast<uintptr_t>(block);
  TrackRecord* r = find(a._tracker, key);
  if (r) {
    r->size = uint32_t(size);
    // The address was handed out again: flags 3 become 1, and the old free stack stays until the
    // next free.
    r->flags = (r->flags & ~kTrackFreed) | kTrackAllocated;
  } else {
    r = insert(a._tracker, key);
    if (!r) return;
    std::memset(r, 0, sizeof *r);
    r->key = key;
    r->size = uint32_t(size);
    r->flags = kTrackAllocated;
  }
  capture(r->alloc_stack);
}

void track_free(Allocator& a, void* block)
{
  if (!block || !a._tracker) return;
  MemLock l;
  uintptr_t key = reinterpret_cast<uintptr_t>(block);
  TrackRecord* r = find(a._tracker, key);
  if (r) {
    // The allocated bit stays set, so a live block is one with that bit and without this one.
    r->flags |= kTrackFreed;
  } else {
    r = insert(a._tracker, key);
    if (!r) return;
    std::memset(r, 0, sizeof *r);
    r->key = key;
    // The block was not recorded when allocated, so its size and allocation stack stay zero.
    r->flags = kTrackFreed;
  }
  capture(r->free_stack);
}

const TrackRecord* tracker_table(const Allocator& a) { return a._tracker; }

const TrackRecord* find_track_record(const Allocator& a, const void* block)
{
  TrackRecord* t = const_cast<TrackRecord*>(tracker_table(a));
  // A null block would be key 0, which matches an empty slot.
  if (!t || !block) return nullptr;
  return find(t, reinterpret_cast<uintptr_t>(block));
}

} // namespace mem
