/*
 * Serialises a shader set into one binary string, with the name table first and the programs after
 * it. Strings are not written in place: each is added to the table and the body holds its index.
 * Each list is preceded by its element count, so the order and width of every write define the
 * format and must match what the reader expects.
 */
#include "tools/pack/pack_ShaderSet.h"

#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_ShaderSet(const ShaderSetDesc& set)
{
  // Filled as a side effect while the body is written, which is why the body goes to its own
  // buffer.
  NameTable names;
  auto index = [&names](const std::string& text) { return names.add(text.c_str()); };
  Bytes body;
  body.u32(set.update_cache);
  body.u32(uint32_t(set.programs.size()));
  for (const ShaderSetProgram& p : set.programs) {
    body.u32(p.kind);
    body.u32(index(p.name));
    body.u32(uint32_t(p.code.size()));
    body.raw(p.code);
    body.u32(uint32_t(p.buffers.size()));
    for (const ShaderSetBuffer& b : p.buffers) {
      body.u16(b.size_bytes);
      body.u16(b.first);
      body.u16(b.scope);
      // Fills the buffer entry up to 8 bytes.
      body.u16(0);
    }
    body.u32(uint32_t(p.props.size()));
    for (const ShaderSetProp& q : p.props) {
      body.u32(0); // the hash, recomputed by the reader
      body.u32(index(q.name));
      body.u8(q.type);
      body.u8(q.scope);
      body.u16(q.count);
      body.u32(0);
      body.u32(index(q.buffer_name));
      body.u8(q.buffer);
      body.u8(q.reg);
      body.u8(q.comp);
      body.u8(q.big_array);
      for (float v : q.value) body.f32(v);
      body.u32(0);
      body.u32(index(q.script));
      body.u32(q.ui_hidden);
      body.u32(0);
      body.u32(index(q.ui_editor));
      body.f32(q.ui_slider_min);
      body.f32(q.ui_slider_max);
      body.u32(0);
      body.u32(index(q.indirection));
    }
    body.u32(uint32_t(p.samplers.size()));
    for (const ShaderSetSampler& s : p.samplers) {
      body.u32(0);
      // The name index takes 16 bits here, against 32 for the other names.
      body.u16(uint16_t(index(s.name)));
      body.u16(s.reg);
    }
    body.u32(uint32_t(p.streams.size()));
    // Stream and element entries go out as raw bytes with no length of their own, only the count
    // before them.
    for (const auto& s : p.streams) body.raw(s.data(), s.size());
    body.u32(uint32_t(p.elems.size()));
    for (const auto& e : p.elems) body.raw(e.data(), e.size());
    body.u32(uint32_t(p.targets.size()));
    for (const ShaderSetTarget& t : p.targets) {
      const uint8_t b[8] = {t.write_mask, t.enable, t.op, t.src, t.dst, t.src_alpha, t.dst_alpha, t.flag};
      body.raw(b, 8);
    }
  }
  // The table is complete only now that every name has been indexed, yet it must come first in the
  // output.
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  Bytes out;
  out.raw(table.begin(), table.count());
  out.raw(body.str());
  return out.take();
}

} // namespace pack
