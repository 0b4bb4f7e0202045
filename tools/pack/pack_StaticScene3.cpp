/*
 * Packs placed meshes into bytes: a table of distinct mesh names, a short header, then one entry
 * per placement. Names and indices are gathered in a first pass because the table precedes the
 * entries that refer to it.
 */
#include "tools/pack/pack_StaticScene3.h"

#include "tools/pack/pack_ChannelSet.h"
#include "tools/pack/pack_Mesh.h"

namespace pack {

std::string write_StaticScene3(const StaticScene3& s)
{
  std::vector<std::string> names;
  std::vector<uint32_t> index;
  for (const StaticSceneEntry& e : s.entries) {
    // Meshes a, b, a give the names a, b and the indices 0, 1, 0. An override replaces only the
    // index; the name still joins the table.
    uint32_t at = 0;
    while (at < names.size() && names[at] != e.mesh) ++at;
    if (at == names.size()) names.push_back(e.mesh);
    index.push_back(e.name_index_override >= 0 ? uint32_t(e.name_index_override) : at);
  }
  const bool be = s.big_endian;
  // The name table keeps its own little-endian form.
  std::string out = write_NameTable(names);
  put_mesh_word(out, 0, be); // reserved
  put_mesh_float(out, s.param, be);
  put_mesh_word(out, s.entry_count_override >= 0 ? uint32_t(s.entry_count_override) : uint32_t(s.entries.size()), be);
  for (size_t i = 0; i < s.entries.size(); ++i) {
    put_mesh_word(out, index[i], be);
    put_mesh_word(out, 0, be);
    for (float f : s.entries[i].xform.m) put_mesh_float(out, f, be);
    put_mesh_word(out, 0, be);
    put_mesh_word(out, 0, be);
  }
  return out;
}

} // namespace pack
