// Curve records come from packages: whatever the bytes, loading must refuse or accept without reading
// outside the record, and a loaded curve must answer queries.
#include <cstdint>

#include "Core/core_Curve.h"
#include "Core/io_MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536) return 0;
  InMemStream in(data, uint32_t(size));
  Curve c;
  if (!c.load(&in)) {
    if (c.part_count() != 0) __builtin_trap();
    return 0;
  }
  Vector3 out;
  float len = c.length();
  for (float pos : {0.0f, len * 0.5f, len, len * 3.7f, -1.0f}) {
    c.eval(&out, pos);
    c.tangent(&out, pos);
  }
  c.project_point(Vector3(1, 2, 3), 100.0f, 0.5f);
  return 0;
}
