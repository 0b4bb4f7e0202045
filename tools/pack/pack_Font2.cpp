/*
 * Turns a font list into one byte string: the string table comes first, and the records after it
 * refer to fonts and pages by the index names.add returned.
 */
#include "tools/pack/pack_Font2.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_Font2(const Font2Desc& d)
{
  NameTable names;
  std::vector<uint32_t> page_index;
  for (const std::string& p : d.pages) page_index.push_back(names.add(p.c_str()));
  std::vector<uint32_t> font_index;
  for (const Font2Font& f : d.fonts) font_index.push_back(names.add(f.name.c_str()));
  Array<uint8_t> table;
  // Pages and fonts must all be added by now, because the table is written ahead of the records.
  names.write(table);

  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(uint32_t(d.fonts.size()));
  for (size_t i = 0; i < d.fonts.size(); ++i) {
    const Font2Font& f = d.fonts[i];
    b.u32(font_index[i]);
    for (int32_t m : f.metrics) b.i32(m);
    b.u32(uint32_t(f.glyphs.size()));
    for (const Font2Glyph& g : f.glyphs) {
      b.u16(g.code);
      // A page number past the list, such as 2 when there are two pages, is written as 0xFFFFFFFF.
      b.u32(g.page < page_index.size() ? page_index[g.page] : 0xFFFFFFFFu);
      b.i32(g.x_offset);
      b.i32(g.y_offset);
      b.u32(g.advance);
      b.f32(g.u0);
      b.f32(g.v0);
      b.f32(g.u1);
      b.f32(g.v1);
    }
    b.u32(uint32_t(f.kerning.size()));
    for (const Font2Kern& k : f.kerning) {
      b.u16(k.first);
      b.u16(k.second);
      b.i32(k.amount);
    }
  }
  return b.take();
}

} // namespace pack
