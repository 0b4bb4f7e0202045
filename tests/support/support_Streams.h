#pragma once
// Reading what a stream holds, for comparing it whole.
#include <cstdint>
#include <string>

#include "Core/io_Stream.h"

namespace support {

// Reads size() bytes from where the stream stands.
inline std::string read_all(io::InStream* s)
{
  std::string out(s->size(), '\0');
  s->read(uint32_t(out.size()), out.data());
  return out;
}

} // namespace support
