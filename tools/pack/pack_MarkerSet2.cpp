/*
 * Writes the markers into a separate body while their names gather in a table, then puts the table
 * ahead of the body. The table can only be written once the last name, including those of the
 * variables, has been added.
 */
#include "tools/pack/pack_MarkerSet2.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_Logic3DVars.h"

namespace pack {

std::string write_MarkerSet2(const MarkerSet2Desc& set)
{
  NameTable names;
  Bytes body;
  body.u32(uint32_t(set.markers.size()));
  for (const MarkerSet2Marker& m : set.markers) {
    body.u32(names.add(m.name.c_str()));
    body.u32(m.uid);
    body.u32(names.add(m.group.c_str()));
    for (float f : m.pos) body.f32(f);
    for (float f : m.rot) body.f32(f);
    for (float f : m.extent) body.f32(f);
    body.u32(uint32_t(m.vars.size()));
    for (const Logic3DVar& v : m.vars) put_logic3d_var(body, names, v);
  }
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw(table.begin(), table.count());
  b.raw(body.str());
  return b.take();
}

} // namespace pack
