/*
 * Serialises an atlas as a tag, a name table, the page names and the image rectangles. Names are
 * all added before the table is written, and the indices they receive are kept for the records
 * that follow it.
 */
#include "tools/pack/pack_TextureAtlas3.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_TextureAtlas3(const TextureAtlas3Desc& atlas)
{
  NameTable names;
  std::vector<uint32_t> pages, images;
  for (const std::string& p : atlas.pages) pages.push_back(names.add(p.c_str()));
  for (const TextureAtlas3Image& i : atlas.images) images.push_back(names.add(i.name.c_str()));
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw("IMGS", 4);
  b.raw(table.begin(), table.count());
  b.u32(uint32_t(pages.size()));
  for (uint32_t p : pages) b.u32(p);
  b.u32(uint32_t(atlas.images.size()));
  for (size_t k = 0; k < atlas.images.size(); ++k) {
    const TextureAtlas3Image& i = atlas.images[k];
    b.u32(images[k]);
    // This is written as given, unlike the name beside it, which becomes a table index.
    b.u32(i.page);
    b.f32(i.u_min);
    b.f32(i.v_min);
    b.f32(i.u_max);
    b.f32(i.v_max);
    b.u32(i.rotated);
  }
  return b.take();
}

} // namespace pack
