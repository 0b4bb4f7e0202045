/*
 * Padding counts from the buffer's start, not the current text's, and patch32 needs four bytes
 * already present at its offset.
 */
#include "tools/pack/pack_Bytes.h"

namespace pack {

void Bytes::cstr(const std::string& s, size_t align)
{
  _s.append(s);
  _s.push_back('\0');
  pad(align);
}

void Bytes::pad(size_t align)
{
  if (align > 1)
    while (_s.size() % align) _s.push_back('\0');
}

void Bytes::patch32(size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i) _s[at + i] = char(uint8_t(v >> (8 * i)));
}

} // namespace pack
