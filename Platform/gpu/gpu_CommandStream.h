#pragma once
// The commands a deferred context records: callables placed one after another in blocks that never
// move, run in order at replay and destroyed with their list. A frame records thousands of them; each
// used to be a std::function whose captures (and copies of update data) went to the heap one by one.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace gpu {

class DeviceContext;

class CommandStream {
public:
  CommandStream() = default;
  ~CommandStream() { clear(); }
  CommandStream(const CommandStream&) = delete;
  CommandStream& operator=(const CommandStream&) = delete;

  void swap(CommandStream& o) noexcept
  {
    std::swap(_first, o._first);
    std::swap(_last, o._last);
    std::swap(_count, o._count);
  }

  // Places the callable (called with the replaying context) and returns room for extra bytes that
  // follow it, which it can reach as bytes_after(this).
  template <class F>
  void* push(F&& f, size_t extra_bytes = 0)
  {
    using T = std::decay_t<F>;
    static_assert(alignof(T) <= slot_align, "command over-aligned");
    const size_t size = round_up(sizeof(Header)) + round_up(sizeof(T)) + round_up(extra_bytes);
    Header* h = static_cast<Header*>(allocate(size));
    h->size = uint32_t(size);
    set_hooks<T>(h);
    void* object = reinterpret_cast<unsigned char*>(h) + round_up(sizeof(Header));
    new (object) T(std::forward<F>(f));
    ++_count;
    return static_cast<unsigned char*>(object) + round_up(sizeof(T));
  }

  // The same, with the command built in place from its arguments (no temporary to move and destroy).
  template <class T, class... Args>
  void emplace(Args&&... args)
  {
    static_assert(alignof(T) <= slot_align, "command over-aligned");
    const size_t size = round_up(sizeof(Header)) + round_up(sizeof(T));
    Header* h = static_cast<Header*>(allocate(size));
    h->size = uint32_t(size);
    set_hooks<T>(h);
    new (reinterpret_cast<unsigned char*>(h) + round_up(sizeof(Header))) T(std::forward<Args>(args)...);
    ++_count;
  }

  template <class T>
  static const unsigned char* bytes_after(const T* object)
  {
    return reinterpret_cast<const unsigned char*>(object) + round_up(sizeof(T));
  }

  size_t size() const { return _count; }
  void run(DeviceContext& c) const;
  void clear();

private:
  static constexpr size_t slot_align = 16;
  static constexpr size_t round_up(size_t n) { return (n + slot_align - 1) & ~(slot_align - 1); }
  struct Header {
    void (*run)(void*, DeviceContext&);
    void (*destroy)(void*);
    // Asks for what run will read, a few commands before it runs (stage 0 farther ahead, 1 nearer);
    // null for a command without a prefetch(int) member.
    void (*prefetch)(const void*, int);
    uint32_t size;
  };
  template <class T>
  static void set_hooks(Header* h)
  {
    h->run = [](void* p, DeviceContext& c) { (*static_cast<T*>(p))(c); };
    if constexpr (std::is_trivially_destructible_v<T>)
      h->destroy = nullptr;
    else
      h->destroy = [](void* p) { static_cast<T*>(p)->~T(); };
    if constexpr (requires(const T& t) { t.prefetch(0); })
      h->prefetch = [](const void* p, int stage) { static_cast<const T*>(p)->prefetch(stage); };
    else
      h->prefetch = nullptr;
  }
public:
  struct Block;

private:
  struct Cursor;
  void* allocate(size_t size);

  Block* _first = nullptr;
  Block* _last = nullptr;
  size_t _count = 0;
};

} // namespace gpu
