/*
 * Writes one variable as three words, so a record is 12 bytes whichever field the type picks.
 */
#include "tools/pack/pack_Logic3DVars.h"

namespace pack {

void put_logic3d_var(Bytes& b, NameTable& names, const Logic3DVar& v)
{
  b.u32(names.add(v.name.c_str()));
  b.u32(v.type);
  switch (v.type) {
  case 1: b.i32(v.i); break;
  case 2: b.f32(v.f); break;
  case 4: b.u32(names.add(v.s.c_str())); break;
  default: b.u32(v.b); break;
  }
}

} // namespace pack
