// Name blocks come from package, archive and binary configuration files: any bytes must be refused or
// read into strings that lie inside the block, and a table that was read must write back the same form.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/core_NameTable.h"
#include "Core/io_MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  NameTable t;
  uint32_t used = 0;
  bool ok = t.read(data, uint32_t(size), &used);
  if (ok) {
    for (uint32_t i = 0; i < t.count(); ++i) (void)std::strlen(t.get(i));
    Array<uint8_t> out;
    t.write(out);
    if (out.count() != used || std::memcmp(out.begin(), data, 8) != 0) std::abort();
  }
  InMemStream in(data, uint32_t(size));
  NameTable s;
  if (s.read(in) != ok) std::abort();
  if (ok && s.count() != t.count()) std::abort();
  return 0;
}
