#include "Core/da_Region.h"

#include <cstring>
#include <utility>

#include "Core/mem_RegionAlloc.h"

namespace da {

void* Region::alloc(size_t size)
{
  if (!_region && !(_region = mem::create_region_alloc(_first, _next))) return nullptr;
  return _region->alloc(size ? size : 1);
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
  delete _region;
  _region = nullptr;
}

void Region::swap(Region& other)
{
  std::swap(_first, other._first);
  std::swap(_next, other._next);
  std::swap(_region, other._region);
}

} // namespace da
