#include "tools/pack/pack_SpineModel.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_Texture3.h"

namespace pack {

std::string write_SpineModel(const SpineModelRecord& r)
{
  NameTable names;
  for (const std::string& n : r.names) names.add(n.c_str());
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(r.tag_name);
  b.u32(uint32_t(r.atlas.size()));
  b.raw(r.atlas);
  b.u32(uint32_t(r.skeleton.size()));
  b.raw(r.skeleton);
  b.f32(r.tag_value);
  return b.take();
}

SpineTestModel generate_spine_model(const std::string& page_prefix)
{
  SpineTestModel m;
  const std::string a = page_prefix + "-a", b = page_prefix + "-b";
  std::vector<uint32_t> left_right(64);
  for (uint32_t i = 0; i < 64; ++i) left_right[i] = i % 8 < 4 ? 0xFFFF0000u : 0xFF00FF00u;
  m.pages.push_back({a, write_Texture3(texture_from_argb(8, 8, left_right))});
  m.pages.push_back({b, write_Texture3(texture_from_argb(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu)))});
  // Regions lie a texel inside their colour so linear filtering never reaches the neighbour.
  m.atlas = a + "\nsize: 8, 8\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                "red\n  rotate: false\n  xy: 1, 1\n  size: 2, 6\n  orig: 2, 6\n  offset: 0, 0\n  index: -1\n"
                "green\n  rotate: false\n  xy: 5, 1\n  size: 2, 6\n  orig: 2, 6\n  offset: 0, 0\n  index: -1\n\n" +
            b + "\nsize: 4, 4\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                "blue\n  rotate: false\n  xy: 1, 1\n  size: 2, 2\n  orig: 2, 2\n  offset: 0, 0\n  index: -1\n";
  m.json = R"({ "skeleton": { "width": 220, "height": 200 },
  "bones": [ { "name": "root" }, { "name": "body", "parent": "root", "y": 50 }, { "name": "head", "parent": "body", "y": 50 } ],
  "slots": [ { "name": "low", "bone": "root", "attachment": "red" },
             { "name": "mid", "bone": "body", "attachment": "blue" },
             { "name": "high", "bone": "head", "attachment": "green" } ],
  "skins": { "default": {
    "low": { "red": { "x": -60, "width": 100, "height": 100 } },
    "mid": { "blue": { "type": "mesh", "uvs": [0, 1, 0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2, 0, 2, 3],
                       "vertices": [-40, -40, -40, 40, 40, 40, 40, -40], "hull": 4 } },
    "high": { "green": { "x": 60, "width": 100, "height": 100 } } } } })";
  return m;
}

} // namespace pack
