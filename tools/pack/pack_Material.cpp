/*
 * Turns a material into counts, text hashes and name indices held in a separate body, then puts
 * the name table ahead of it. The body comes first in time because writing it is what fills the
 * table.
 */
#include "tools/pack/pack_Material.h"

#include "Core/core_Hash.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_Material(const MaterialRecord& m)
{
  NameTable names;
  Bytes body;
  // Each text as its hash (which readers recompute) and its name index.
  auto text = [&](const std::string& t, bool with_hash) {
    if (with_hash) body.u32(calc_hash(t.c_str()));
    body.u32(names.add(t.c_str()));
  };
  text(m.uid, true);
  body.u32(uint32_t(m.passes.size()));
  for (const MaterialPassRecord& p : m.passes) {
    text(p.uid, true);
    // A given index, 0 included, replaces the text's own. The source is still added, so the table
    // holds the same names either way.
    if (p.vprog_index >= 0) {
      names.add(p.vprog_src.c_str());
      body.u32(uint32_t(p.vprog_index));
    } else {
      text(p.vprog_src, false);
    }
    // Program sources carry a name index but no hash, unlike the uids.
    text(p.fprog_src, false);
    body.u32(p.options);
  }
  body.u32(uint32_t(m.pins.size()));
  for (const MaterialPinRecord& p : m.pins) {
    text(p.uid, true);
    text(p.def_value, true);
    body.u32(uint32_t(p.values.size()));
    for (const MaterialValueRecord& v : p.values) {
      text(v.define, true);
      text(v.display_name, false);
    }
  }
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes out;
  out.raw(table.begin(), table.count());
  out.raw(body.str());
  return out.take();
}

} // namespace pack
