/*
 * Writes one name table shared by semantics and variants, then the entries that point into it by
 * index. All names are gathered in a first pass because the table comes before the indices; the
 * second pass relies on both index lists running parallel to the entries.
 */
#include "tools/pack/pack_AudioBufferSet.h"

#include "Core/core_Array.h"
#include "Core/core_Hash.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_AudioBufferSet(const std::vector<AudioBufferSetEntry>& entries)
{
  NameTable names;
  std::vector<uint32_t> semantic_index;
  std::vector<std::vector<uint32_t>> variant_index;
  for (const AudioBufferSetEntry& e : entries) {
    semantic_index.push_back(names.add(e.semantic.c_str()));
    std::vector<uint32_t> v;
    for (const std::string& name : e.variants) v.push_back(names.add(name.c_str()));
    variant_index.push_back(v);
  }
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    b.u32(semantic_index[i]);
    // A key of 0 selects the hash, so 0 cannot be given as an explicit key.
    b.u32(entries[i].key ? entries[i].key : calc_hash(entries[i].semantic.c_str()));
    b.u32(uint32_t(variant_index[i].size()));
    for (uint32_t v : variant_index[i]) b.u32(v);
  }
  return b.take();
}

} // namespace pack
