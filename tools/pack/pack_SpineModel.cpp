/*
 * Writes a skeleton model record, generates a small test model with its texture pages, and
 * converts skeleton JSON to a tagged binary form. The record's skeleton field takes either form,
 * so the generated JSON can be stored as it is or passed through spine_skeleton_binary first. The
 * three steps share no state.
 */
#include "tools/pack/pack_SpineModel.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_Texture3.h"
#include "Services/spine/spine_Json.h"
#include "Services/spine/spine_Skeleton.h"

namespace pack {

std::string write_SpineModel(const SpineModelRecord& r)
{
  NameTable names;
  // The indices that add returns are not used: tag_name is written as it stands and must already
  // fit the table built from these names in order.
  for (const std::string& n : r.names) names.add(n.c_str());
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(r.tag_name);
  // Each text is preceded by its size and has no terminator, so the binary skeleton may contain
  // zero bytes.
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
  // i % 8 is the column: 0 to 3 are opaque red, 4 to 7 opaque green.
  for (uint32_t i = 0; i < 64; ++i) left_right[i] = i % 8 < 4 ? 0xFFFF0000u : 0xFF00FF00u;
  m.pages.push_back({a, write_Texture3(texture_from_argb(8, 8, left_right))});
  m.pages.push_back({b, write_Texture3(texture_from_argb(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu)))});
  // Regions lie a texel inside their colour so linear filtering never reaches the neighbour.
  m.atlas = a + "\nsize: 8, 8\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                "red\n  rotate: false\n  xy: 1, 1\n  size: 2, 6\n  orig: 2, 6\n  offset: 0, 0\n  index: -1\n"
                "green\n  rotate: false\n  xy: 5, 1\n  size: 2, 6\n  orig: 2, 6\n  offset: 0, 0\n  index: -1\n\n" +
            b + "\nsize: 4, 4\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                "blue\n  rotate: false\n  xy: 1, 1\n  size: 2, 2\n  orig: 2, 2\n  offset: 0, 0\n  index: -1\n";
  // The attachment names repeat the region names in the atlas text, so both must change together.
  // The width of 220 and height of 200 match the extent of the setup pose, x -110..110 and y
  // -50..150.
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

namespace {

// Writes a tag byte, then the payload, calling itself for nested values, so the depth of the calls
// follows the nesting of the JSON. Null and booleans are the tag alone. [true] becomes the array
// tag, a count of 1 and the true tag, 6 bytes in all.
void spine_binary_value(Bytes& b, const sk2d::JsonValue& v)
{
  using K = sk2d::JsonValue;
  switch (v.kind) {
  case K::Null: b.u8(sk2d::BinaryNull); break;
  case K::Bool: b.u8(v.boolean ? sk2d::BinaryTrue : sk2d::BinaryFalse); break;
  // Numbers are narrowed to float, so whole numbers beyond 2^24 may be rounded: 16777217 becomes
  // 16777216.
  case K::Number: b.u8(sk2d::BinaryNumber), b.f32(float(v.number)); break;
  case K::String: b.u8(sk2d::BinaryString), b.u32(uint32_t(v.text.size())), b.raw(v.text); break;
  case K::Array:
    b.u8(sk2d::BinaryArray), b.u32(uint32_t(v.items.size()));
    for (const K& i : v.items) spine_binary_value(b, i);
    break;
  case K::Object:
    b.u8(sk2d::BinaryObject), b.u32(uint32_t(v.members.size()));
    // A key has no tag of its own, just its length and bytes, and its value follows at once. The
    // commas keep all three writes inside the loop.
    for (const sk2d::JsonMember& m : v.members) b.u32(uint32_t(m.first.size())), b.raw(m.first), spine_binary_value(b, m.second);
    break;
  }
}

} // namespace

std::string spine_skeleton_binary(const std::string& json)
{
  sk2d::JsonValue root;
  std::string error;
  // The parser's message is dropped; the caller sees only the empty string, which a successful
  // conversion cannot give because it starts with the magic and version.
  if (!sk2d::parse_json(json.data(), json.size(), &root, &error)) return {};
  Bytes b;
  b.raw(std::string(sk2d::BinaryMagic, sizeof sk2d::BinaryMagic));
  b.u8(sk2d::BinaryVersion);
  spine_binary_value(b, root);
  return b.take();
}

} // namespace pack
