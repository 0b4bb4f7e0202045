/*
 * Loads a text resource: the header gives the unpacked size, and a short read leaves the text
 * empty but still succeeds.
 */
#include "tests/support/support_PackageWriter.h"

namespace support {

int TestText::live = 0;

bool TestText::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, "TestText", Version, &h)) return false;
  text.assign(h.unpacked_size, '\0');
  if (s.read(h.unpacked_size, text.data()) != h.unpacked_size) text.clear();
  _mem_primary = uint32_t(text.size());
  ++loads;
  return true;
}

} // namespace support
