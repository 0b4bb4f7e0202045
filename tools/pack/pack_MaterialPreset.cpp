/*
 * Turns a preset into a body of hashes, name indices and plain values, then puts the name table it
 * filled on the way ahead of that body. The order of the writes is the format, since nothing in
 * the body labels a field.
 */
#include "tools/pack/pack_MaterialPreset.h"

#include "Core/core_Hash.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_MaterialPreset(const MaterialPresetRecord& p)
{
  NameTable names;
  Bytes body;
  auto text = [&](const std::string& t) {
    body.u32(calc_hash(t.c_str()));
    body.u32(names.add(t.c_str()));
  };
  text(p.uid);
  text(p.material_uid);
  text(p.base_uid);
  body.u32(uint32_t(p.signature.size()));
  for (const std::string& d : p.signature) body.u32(calc_hash(d.c_str()));
  // One word per signature entry, whatever the number of uids: three defines with two uids write 0
  // as the third word, and uids beyond the signature are left out.
  for (size_t i = 0; i < p.signature.size(); ++i)
    body.u32(i < p.pin_uids.size() ? calc_hash(p.pin_uids[i].c_str()) : 0u);

  body.u32(uint32_t(p.properties.size()));
  for (const PresetPropertyRecord& r : p.properties) {
    text(r.uid);
    text(r.script);
    body.u32(r.indirect ? 1u : 0u);
    body.u32(uint32_t(r.values.size()));
    for (float v : r.values) body.f32(v);
  }
  body.u32(uint32_t(p.params.size()));
  for (const PresetParamRecord& r : p.params) {
    text(r.uid);
    body.u32(calc_hash(r.property_uid.c_str()));
    // Four floats with no count ahead of them, unlike the property values.
    for (float v : r.values) body.f32(v);
  }
  body.u32(uint32_t(p.textures.size()));
  for (const PresetTextureRecord& r : p.textures) {
    text(r.sampler_uid);
    text(r.texture);
    body.u32(0);
    body.u8(r.addr_u);
    body.u8(r.addr_v);
    body.u8(r.filter);
    body.u8(r.mip_filter);
    body.f32(r.lod_bias);
  }
  body.u8(p.depth_test ? 1 : 0);
  body.u8(p.depth_write ? 1 : 0);
  body.u8(p.culling_disabled ? 1 : 0);
  // Fills the three flag bytes up to a whole word.
  body.u8(0);

  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes out;
  out.raw(table.begin(), table.count());
  out.raw(body.str());
  return out.take();
}

} // namespace pack
