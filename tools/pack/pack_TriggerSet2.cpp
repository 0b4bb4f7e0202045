/*
 * Serialises triggers as a name table followed by fixed-size records. The records are built first
 * in a separate buffer, because writing them is what collects the names; only then can the table
 * be written out and put in front.
 */
#include "tools/pack/pack_TriggerSet2.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_Logic3DVars.h"

namespace pack {

std::string write_TriggerSet2(const TriggerSet2Desc& set)
{
  NameTable names;
  Bytes body;
  body.u32(uint32_t(set.triggers.size()));
  for (const TriggerSet2Trigger& t : set.triggers) {
    // Marks where this record begins, so the zero fill below can bring it up to 184 bytes.
    const size_t start = body.size();
    body.u32(names.add(t.name.c_str()));
    for (float f : t.position) body.f32(f);
    for (float f : t.scale) body.f32(f);
    for (float f : t.orientation) body.f32(f);
    body.i32(t.enter_param);
    body.u32(names.add(t.enter_text.c_str()));
    body.i32(t.leave_param);
    body.u32(names.add(t.leave_text.c_str()));
    body.u32(t.shape);
    body.u32(t.enter_action);
    body.u32(t.leave_action);
    body.u32(t.flags);
    body.u32(t.actor_tags);
    body.u32(names.add(t.aux_text.c_str()));
    // At most 8 variables are written; a tenth or ninth is dropped. A var_count of 0 or more
    // replaces the stored count, not the number written.
    const size_t n = t.vars.size() < 8 ? t.vars.size() : 8;
    body.u32(t.var_count >= 0 ? uint32_t(t.var_count) : uint32_t(n));
    for (size_t v = 0; v < n; ++v) put_logic3d_var(body, names, t.vars[v]);
    while (body.size() < start + 184) body.u8(0);
  }
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw(table.begin(), table.count());
  b.raw(body.str());
  return b.take();
}

} // namespace pack
