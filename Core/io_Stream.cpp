/*
 * Picks the little- or big-endian 32-bit read by the stream's byte_order().
 */
#include "Core/io_Stream.h"

namespace io {

uint32_t read_uint32_ordered(InStream& s)
{
  switch (s.byte_order()) {
  case LittleEndian: return s.read_uint32();
  case BigEndian: return s.read_uint32_be();
  default: return 0;
  }
}

} // namespace io
