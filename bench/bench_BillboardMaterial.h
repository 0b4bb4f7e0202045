#pragma once
// The content's "billboard" material (its description and shader sources read from the checkout),
// registered for the benchmarks that draw billboards. The sources must be in "shaders/" of the
// working folder when the variants are built.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tools/pack/pack_Material.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"

namespace bench {

inline std::string content_file(const std::string& rel)
{
  std::ifstream f(std::string(TARNIS_CONTENT_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// False when the description does not load or the table refuses the record.
inline bool register_billboard_material()
{
  const std::string text = content_file("materials/billboard.tc");
  DataTree tree;
  DataParser parser;
  v3_Material m;
  if (!parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "billboard.tc") ||
      !v3_Material::da_desc().load(tree.root_node()->find_child("material"), &m))
    return false;
  pack::MaterialRecord r;
  r.uid = "billboard";
  for (const v3_MaterialPass& p : m.pass) r.passes.push_back({p.uid.c_str(), p.vprog_src.c_str(), p.fprog_src.c_str(), 0});
  for (const v3_MaterialPin& p : m.pin) {
    pack::MaterialPinRecord pin{p.uid.c_str(), p.def_value.c_str(), {}};
    for (const v3_MaterialValue& v : p.value) pin.values.push_back({v.define.c_str(), v.display_name.c_str()});
    r.pins.push_back(pin);
  }
  const std::string bytes = pack::write_Material(r);
  return viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()));
}

} // namespace bench
