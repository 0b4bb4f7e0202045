#include "Core/da_Region.h"

#include <cstring>
#include <utility>

#include "Core/mem_Allocator.h"

namespace da {

struct Region::Block {
  Block* prev;
  size_t capacity;
  size_t used;
  // pieces follow
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

void* Region::alloc(size_t size)
{
  size_t need = (size + 7) & ~size_t(7);
  if (need < size) return nullptr;
  if (!_head || _head->capacity - _head->used < need) {
    size_t step = _head ? _next : _first;
    size_t cap = need > step ? need : step;
    cap = (cap + 7) & ~size_t(7);
    if (cap + sizeof(Block) < cap) return nullptr;
    auto* b = static_cast<Block*>(mem::rgn_mem().alloc(sizeof(Block) + cap));
    if (!b) return nullptr;
    b->prev = _head;
    b->capacity = cap;
    b->used = 0;
    _head = b;
  }
  void* p = _head->data() + _head->used;
  _head->used += need;
  return p;
}

char* Region::copy(const char* text)
{
  return text ? copy(text, std::strlen(text)) : nullptr;
}

char* Region::copy(const char* text, size_t length)
{
  if (!text) return nullptr;
  auto* p = static_cast<char*>(alloc(length + 1));
  if (!p) return nullptr;
  std::memcpy(p, text, length);
  p[length] = 0;
  return p;
}

char16_t* Region::copy(const char16_t* text, size_t units)
{
  if (!text) return nullptr;
  auto* p = static_cast<char16_t*>(alloc((units + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  std::memcpy(p, text, units * sizeof(char16_t));
  p[units] = 0;
  return p;
}

void Region::release()
{
  while (_head) {
    Block* prev = _head->prev;
    mem::rgn_mem().free(_head);
    _head = prev;
  }
}

void Region::swap(Region& other)
{
  std::swap(_first, other._first);
  std::swap(_next, other._next);
  std::swap(_head, other._head);
}

} // namespace da
