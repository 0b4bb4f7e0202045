#pragma once
// The allocator interface every container and subsystem is handed, and the named global allocators.
#include <cstddef>
#include <cstdint>

namespace mem {

struct AllocStats {
  const char* name = "";
  int32_t current = 0;
  int32_t peak = 0;
  int32_t live = 0;
  uint32_t alloc_count = 0;
  uint32_t free_count = 0;
  uint32_t realloc_count = 0;
  uint32_t resize_count = 0;
  uint32_t shrink_count = 0;
  uint32_t expand_count = 0;

  // Zeroes the counters; the name stays.
  void clear();
};

struct TrackRecord;

class Allocator {
public:
  Allocator();
  virtual ~Allocator();

  // The virtual operations run under the global memory lock taken by the front below.
  virtual void reset() = 0;
  virtual size_t size_of(const void* block) const = 0;
  virtual void dump_stats(size_t buffer_size, char* buffer) const;
  virtual void* v_alloc(size_t size, size_t* out_size) = 0;
  virtual void* v_alloc_aligned(size_t size, size_t alignment, size_t* out_size) = 0;
  virtual void v_shrink(void* block, size_t size, size_t* out_size) = 0;
  virtual void* v_expand(void* block, size_t size, size_t* out_size) = 0;
  virtual void* v_resize(void* block, size_t size, size_t* out_size) = 0;
  virtual void* v_realloc(void* block, size_t size, size_t* out_size) = 0;
  virtual void v_free(void* block) = 0;

  // The locked front, through which all engine code allocates.
  void* alloc(size_t size, size_t* out_size = nullptr);
  void* alloc_aligned(size_t size, size_t alignment, size_t* out_size = nullptr);
  void shrink(void* block, size_t size, size_t* out_size = nullptr);
  void* expand(void* block, size_t size, size_t* out_size = nullptr);
  void* resize(void* block, size_t size, size_t* out_size = nullptr);
  void* realloc(void* block, size_t size, size_t* out_size = nullptr);
  void free(void* block);

  const AllocStats& stats() const { return _stats; }
  AllocStats& stats() { return _stats; }
  const char* name() const { return _name; }
  void set_name(const char* name);

  // Typed helpers for engine objects placed in this allocator.
  template <class T, class... Args> T* make(Args&&... args);
  template <class T> void destroy(T* p);

protected:
  AllocStats _stats;
  TrackRecord* _tracker = nullptr;
  char _name[128] = {};

  friend void track_alloc(Allocator&, void*, size_t);
  friend void track_free(Allocator&, void*);
  friend const TrackRecord* tracker_table(const Allocator&);
};

// The process-wide allocators; every accessor sets them up on first use.
void init_allocators();
Allocator& std_mem();
Allocator& tmp_mem();
Allocator& str_mem();
Allocator& hstr_mem();
Allocator& rgn_mem();

// A TmpMem block under the global memory lock; the engine's operator new forwards here.
void* alloc(size_t size);
void free(void* block);

// The one process-wide re-entrant memory lock; created on first use, never deleted.
void ensure_memory_lock();
void lock();
void unlock();

struct MemLock {
  MemLock() { lock(); }
  ~MemLock() { unlock(); }
  MemLock(const MemLock&) = delete;
  MemLock& operator=(const MemLock&) = delete;
};

// The 64-slot list used by the dumps; a 65th registration is ignored.
constexpr int kMaxAllocators = 64;
void register_allocator(Allocator* a);
void unregister_allocator(Allocator* a);
int allocator_count();
Allocator* allocator_at(int i);

} // namespace mem

#include <new>
#include <utility>

template <class T, class... Args>
T* mem::Allocator::make(Args&&... args)
{
  void* p = alloc_aligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void mem::Allocator::destroy(T* p)
{
  if (p) {
    p->~T();
    free(p);
  }
}
