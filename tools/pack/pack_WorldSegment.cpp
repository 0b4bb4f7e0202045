/*
 * Flattens a world segment into one byte string in two passes. The first gathers all names, text
 * values and variables into shared tables; the second writes the name table, tree, variables and
 * spawners, which refer back to those tables.
 */
#include "tools/pack/pack_WorldSegment.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_WorldSegment(const WorldSegmentDesc& segment)
{
  NameTable names;
  struct Laid {
    uint32_t type, name, first, count;
  };
  std::vector<Laid> laid;
  std::vector<std::pair<uint32_t, uint32_t>> vars; // key, value
  for (const WorldSegmentSpawner& sp : segment.spawners) {
    // The start is taken before this spawner's own variables are appended: after a spawner with
    // three, the next starts at 3.
    Laid l{names.add(sp.type.c_str()), names.add(sp.name.c_str()), uint32_t(vars.size()), uint32_t(sp.vars.size())};
    for (const WorldSegmentVar& v : sp.vars) {
      const uint32_t name = names.add(v.name.c_str());
      if (v.number) {
        uint32_t bits;
        std::memcpy(&bits, &v.value, 4);
        // The key's top bit marks a number, stored as its float bits (1.0 gives 0x3F800000);
        // without it the value refers to a name-table text.
        vars.push_back({name | 0x80000000u, bits});
      } else {
        vars.push_back({name, names.add(v.text.c_str())});
      }
    }
    // An override changes only the spawner's record; its variables stay in the shared list.
    if (sp.first_var >= 0) l.first = uint32_t(sp.first_var);
    if (sp.var_count >= 0) l.count = uint32_t(sp.var_count);
    laid.push_back(l);
  }
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);

  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(segment.uid);
  b.u32(uint32_t(segment.tree.size()));
  b.raw(segment.tree);
  b.u32(uint32_t(vars.size()));
  for (const auto& [key, value] : vars) {
    b.u32(key);
    b.u32(value);
  }
  b.u32(uint32_t(segment.spawners.size()));
  for (size_t i = 0; i < segment.spawners.size(); ++i) {
    const WorldSegmentSpawner& sp = segment.spawners[i];
    b.u32(laid[i].type);
    b.u32(laid[i].name);
    for (float f : sp.pos) b.f32(f);
    for (float f : sp.rot) b.f32(f);
    for (int k = 0; k < 12; ++k) b.u8(0);
    b.u16(uint16_t(laid[i].count));
    b.u16(uint16_t(laid[i].first));
  }
  return b.take();
}

} // namespace pack
