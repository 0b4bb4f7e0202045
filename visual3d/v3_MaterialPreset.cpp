/*
 * Turns a material preset, read from a binary record (load) or a description (build), into
 * per-pass constant buffers, textures and sampler settings, and fills render packets from them.
 * Both ways pick a material variant by signature and record its passes. resolve must follow: it
 * links the base preset, merges textures and samplers along the chain, evaluates indirections and
 * writes the buffers; fill_packet refuses to run before that. Values are applied from the farthest
 * base down, so the nearest preset wins. set_prop later carries one changed value to this preset
 * and those derived from it.
 */
#include "visual3d/v3_MaterialPreset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/core_Color.h"
#include "Core/core_Hash.h"
#include "Core/core_NameTable.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_Stream.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPresetDesc.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_PropIndirection.h"

namespace {

constexpr const char* PresetChannel = "viz3.MaterialPreset";

// Bumped by every change of any preset's values, buffers or links: a preset's remembered change
// targets hold while it stays the same.
uint32_t g_preset_layout = 1;

using PresetProgram = viz3::MaterialVariant::RenderPass::Program;

// Gives 0 when the position is at or past the end, where the plain unsigned difference would wrap
// to a huge number.
uint32_t preset_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

uint32_t preset_u32(io::InStream& s) { return io::read_uint32_ordered(s); }

float preset_f32(io::InStream& s)
{
  uint32_t bits = preset_u32(s);
  float f;
  // Copies the bits, since reading the integer through a float pointer would break the aliasing
  // rules.
  std::memcpy(&f, &bits, 4);
  return f;
}

// An index without a name gives "", so callers can assign the result or look at its first
// character without a null check.
const char* preset_text(const NameTable& names, uint32_t index)
{
  const char* t = names.get(index);
  return t ? t : "";
}

const char* preset_scope_name(uint32_t scope)
{
  switch (scope) {
  case rhi::scopeGlobal: return "Global";
  case rhi::scopeShared: return "Shared";
  case rhi::scopeUnique: return "Unique";
  default: return "<unknown>";
  }
}

// The shader property of that name in the pass, vertex program first; the stage it was found in.
const rhi::ShaderProp* preset_find_prop(const viz3::MaterialVariant::RenderPass& rp, uint32_t hash, uint32_t* stage)
{
  // The vertex program is asked first, so a name that both programs declare is bound to the vertex
  // stage alone.
  if (const rhi::ShaderProp* p = rp.vertex_program().find(hash)) {
    *stage = rhi::programVertex;
    return p;
  }
  if (const rhi::ShaderProp* p = rp.fragment_program().find(hash)) {
    *stage = rhi::programFragment;
    return p;
  }
  *stage = 0;
  // Stage 0 goes with the null result; apply_props and preset_values_overlap likewise pass over a
  // property whose stage is 0.
  return nullptr;
}

// Floats in a value of the given ShaderProp type. Type 4 takes 16, a whole matrix; a type outside
// 0 to 4 gives 0, which preset_write_value treats as nothing to write.
uint32_t preset_kind_length(uint32_t kind)
{
  switch (kind) {
  case 0: return 1;
  case 1: return 2;
  case 2: return 3;
  case 3: return 4;
  case 4: return 16;
  default: return 0;
  }
}

// Numbers split at commas and blanks, or "#RRGGBB[AA]"; the rest stays 0.
void preset_parse_value(const char* text, float* out, uint32_t max_floats)
{
  // Zeros go in first, so a short text or a colour that fails to parse still leaves defined
  // values: "1, 2" with max_floats 4 gives 1 2 0 0.
  for (uint32_t i = 0; i < max_floats; ++i) out[i] = 0.0f;
  if (text[0] == '#') {
    Color c;
    if (StringUtil::parse_color(text, &c)) {
      const float rgba[4] = {c.r(), c.g(), c.b(), c.a()};
      for (uint32_t i = 0; i < 4 && i < max_floats; ++i) out[i] = rgba[i];
    }
    return;
  }
  const char* p = text;
  uint32_t n = 0;
  while (*p && n < max_floats) {
    while (*p == ',' || *p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* end = p;
    // The slot is used up even when the word is no number, so later numbers keep their places: in
    // "1 x 3" the 3 lands in out[2].
    out[n++] = float(StringUtil::parse_float(p, &end));
    if (end == p) { // not a number: skip the word
      while (*end && *end != ',' && *end != ' ' && *end != '\t') ++end;
    }
    // end is past p by now, through the parsed number or the skipped word, so the loop moves
    // forward.
    p = end;
  }
}

// The whole registers a value of four floats or more takes: its length's, at most its declared count.
uint32_t preset_whole_regs(const viz3::MaterialPreset::Property& p)
{
  // For these lengths comp is a register count: 16 floats need (16 + 3) / 4 = 4 registers, cut to
  // 3 when comp is 3.
  return std::min(p.comp, (p.length + 3) / 4);
}

// Where the value of a property lands: 1-3 floats within a register, or whole registers (at most as
// many as its 16 floats fill).
void preset_write_value(rhi::Handle buffer, const viz3::MaterialPreset::Property& p)
{
  if (p.reg < 0 || buffer == rhi::InvalidHandle) return;
  // What comp means depends on the length. Up to 3 floats it is the component where the value
  // starts in its register; from 4 floats on it is the number of registers declared.
  switch (p.length) {
  case 0: return;
  case 1: rhi::set_const_float(buffer, uint32_t(p.reg), p.comp, p.value[0]); return;
  case 2: rhi::set_const_float2(buffer, uint32_t(p.reg), p.comp, p.value); return;
  case 3: rhi::set_const_float3(buffer, uint32_t(p.reg), p.comp, p.value); return;
  default: rhi::set_const_data(buffer, uint32_t(p.reg), preset_whole_regs(p), p.value); return;
  }
}

// The registers preset_write_value may touch, [*first, *end); an empty span for a write of nothing.
void preset_value_span(const viz3::MaterialPreset::Property& p, int32_t* first, int32_t* end)
{
  *first = *end = p.reg;
  if (p.reg < 0 || p.length == 0) return;
  // With comp 2 and length 3 this gives (2 + 3 + 3) / 4 = 2 registers; with comp 0 and length 3 it
  // gives 1.
  uint32_t regs = (p.comp + p.length + 3) / 4; // a short value may start late in its register
  if (p.length > 3) regs = preset_whole_regs(p);
  *end = p.reg + int32_t(regs);
}

// True when both are written into the same buffer of a pass and their registers meet.
bool preset_values_overlap(const viz3::MaterialPreset::Property& a, const viz3::MaterialPreset::Property& b)
{
  // Register numbers compare only within one buffer of one stage, so properties without a target
  // or with different ones cannot meet.
  if (a.stage == 0 || a.buffer_index < 0 || a.stage != b.stage || a.buffer_index != b.buffer_index) return false;
  int32_t a0, a1, b0, b1;
  preset_value_span(a, &a0, &a1);
  preset_value_span(b, &b0, &b1);
  // The first two tests drop empty spans. The ends are exclusive, so [2, 4) and [4, 5) merely
  // touch and do not count as overlapping.
  return a0 < a1 && b0 < b1 && a0 < b1 && b0 < a1;
}

void preset_write_default(const rhi::ShaderProp& sp, rhi::Handle buffer)
{
  if (sp.flags & 1u) return; // big arrays keep what their owner writes
  // comp has its two meanings here too: for types 0 to 2 it is the starting component and passes
  // unchanged, for the others a register count held to 4.
  uint32_t span = sp.type <= 2 ? sp.comp : (sp.comp < 4 ? sp.comp : 4);
  viz3::write_prop_value(sp.type, buffer, sp.reg, span, sp.value);
}

} // namespace

namespace viz3 {

MaterialPreset::MaterialPreset() : _derived(&mem::tmp_mem()), _watchers(&mem::tmp_mem()) {}

MaterialPreset::~MaterialPreset()
{
  // At exit the tables free presets in any order and the render interface may be gone.
  if (Material::exiting()) return;
  clear();
}

// Called on a base by the clear of a derived preset. link_base adds a preset once per link, so
// removing the first match is enough.
void MaterialPreset::forget_derived(MaterialPreset* p)
{
  ++g_preset_layout;
  for (uint32_t i = 0; i < _derived.count(); ++i)
    if (_derived[i] == p) {
      _derived.remove(i);
      return;
    }
}

// A watcher is listed once however often it registers, so one unwatch takes it off and clear calls
// its preset_gone once.
void MaterialPreset::watch(Watcher* w) { array_add_unique(_watchers, w); }

void MaterialPreset::unwatch(Watcher* w) { array_remove_first(_watchers, w); }

// Puts the preset back to empty. Resetting _state drops stInited, which load and build both refuse
// on, so either may run again afterwards. load also uses it to give back what it made when a
// record turns out bad partway.
void MaterialPreset::clear()
{
  ++g_preset_layout;
  // Each watcher lets go (and unwatches) while the preset can still give its packets back.
  while (_watchers.count()) {
    // Taken from the back and unwatched below even if preset_gone already did so, which lets the
    // list run empty. _variant must still be set at this point, because release_packet returns at
    // once when it is null.
    Watcher* w = _watchers[_watchers.count() - 1];
    w->preset_gone(this);
    unwatch(w);
  }
  for (uint32_t i = 0; i < _pass_count; ++i) {
    PassRecord& r = _passes[i];
    if (r.sampler_state != rhi::InvalidHandle) rhi::destroy_sampler_state(r.sampler_state);
    r.sampler_state = rhi::InvalidHandle;
    // binding_for records a buffer once per stage and index, so no handle is destroyed twice here.
    for (const Binding& b : r.bindings) rhi::destroy_const_buffer(b.buf);
    r.properties.resize(0);
    r.params.resize(0);
    r.bindings.resize(0);
    r.textures.resize(0);
    r.texture_desc = rhi::TextureSetDesc();
    r.pass_uid.assign("");
  }
  _pass_count = 0;
  if (_depth_stencil != rhi::InvalidHandle) rhi::release_depth_stencil_state(_depth_stencil);
  _depth_stencil = rhi::InvalidHandle;
  // A base must not write through a preset that is gone, nor derived presets read a cleared base.
  if (_base) _base->forget_derived(this);
  // The derived presets keep their _base_uid, so their next resolve can look for a base of that
  // name again.
  for (MaterialPreset* d : _derived)
    if (d->_base == this) d->_base = nullptr;
  _derived.resize(0);
  _base = nullptr;
  _variant = nullptr;
  _uid.assign("");
  _material_uid.assign("");
  _base_uid.assign("");
  _options = optDepthTest | optDepthWrite;
  _state = 0;
}

// Gives the pass's constant buffer for a stage and index, making it on first use, so properties
// that sit in the same buffer share one handle. It reads _variant, which load and build set before
// they go through the passes.
rhi::Handle MaterialPreset::binding_for(PassRecord& rec, uint32_t stage, uint32_t buffer_index, uint32_t pass_index)
{
  for (const Binding& b : rec.bindings)
    if (b.stage == stage && b.index == buffer_index) return b.buf;
  MaterialVariant::RenderPass* rp = _variant->get_pass(pass_index);
  rhi::Handle h = rhi::InvalidHandle;
  if (stage == rhi::programVertex) rhi::create_vertex_const_buffer(&h, rp->pipeline_state(), buffer_index);
  else rhi::create_fragment_const_buffer(&h, rp->pipeline_state(), buffer_index);
  // Nothing is recorded in this case, so the loops over bindings simply find no buffer for that
  // stage and index.
  if (h == rhi::InvalidHandle) return h; // the program reads nothing there
  Binding b;
  b.stage = stage;
  b.buf = h;
  b.index = buffer_index;
  rec.bindings.add(1, &b);
  return h;
}

// Reads the depth bits of _options, so load and build set those first. clear releases the state.
bool MaterialPreset::acquire_depth_stencil()
{
  rhi::DepthStencilDesc d = rhi::DepthStencilDesc::make((_options & optDepthTest) != 0,
                                                        (_options & optDepthWrite) != 0, rhi::default_depth_func);
  _depth_stencil = rhi::acquire_depth_stencil_state(d);
  return _depth_stencil != rhi::InvalidHandle;
}

// Reads the record in order: name table, uid, material and base names, signature, the lists of
// properties, params and textures, and four option bytes. A name takes two words; the first is
// skipped and the second is an index into the name table. Once passes are being read, a failure
// goes through clear and leaves the preset empty.
bool MaterialPreset::load(io::InStream& s)
{
  ++g_preset_layout;
  if (_state & stInited) {
    Log::error(PresetChannel, "preset \"%s\" loaded twice (\"!_inited\")\n", _uid.c_str());
    return false;
  }
  NameTable names;
  if (!names.read(s)) {
    Log::error(PresetChannel, "preset record with a damaged name table\n");
    return false;
  }
  // 28 bytes are the seven words read next: three names of two words each and the signature count.
  if (preset_bytes_left(s) < 28) {
    Log::error(PresetChannel, "preset record cut short\n");
    return false;
  }
  // The names stay in locals until the whole record is read, so a failed load does not leave the
  // preset carrying them.
  FixedName uid, material_uid, base_uid;
  preset_u32(s);
  uid.assign(preset_text(names, preset_u32(s)));
  preset_u32(s);
  material_uid.assign(preset_text(names, preset_u32(s)));
  preset_u32(s);
  base_uid.assign(preset_text(names, preset_u32(s)));

  Material* material = Material::find(material_uid.hash());
  if (!material) {
    Log::error(PresetChannel, "unknown material \"%s\"", material_uid.c_str());
    return false;
  }
  uint32_t n = preset_u32(s);
  // An entry takes 8 bytes in all: the n values come first, then n more words that are stepped
  // over after the loop.
  if (n > MaxSignature || uint64_t(n) * 8 > preset_bytes_left(s)) {
    Log::error(PresetChannel, "preset \"%s\": %u signature entries (at most %u)\n", uid.c_str(), n, MaxSignature);
    return false;
  }
  // Values belong to the material's pins by position, so a different count would leave the
  // signature without a clear meaning.
  if (n != material->desc().pin.count()) {
    Log::error(PresetChannel, "preset \"%s\": %u signature entries for the %u pins of \"%s\"\n", uid.c_str(), n,
               material->desc().pin.count(), material_uid.c_str());
    return false;
  }
  uint32_t signature[MaxSignature] = {};
  for (uint32_t i = 0; i < n; ++i) signature[i] = preset_u32(s);
  s.skip(n * 4);
  MaterialVariant* variant = Material::get_variant(material, signature, n);
  if (!variant) return false;
  // Set before the passes are read, because binding_for takes the pass's pipeline state from
  // _variant.
  _variant = variant;

  // The three lists are stored once and serve all passes. Each pass seeks back here and picks out
  // what its own programs declare; after the last one the stream stands at the option bytes.
  const uint32_t section = s.tell();
  _pass_count = variant->pass_count();
  for (uint32_t pi = 0; pi < _pass_count; ++pi) {
    s.seek(section);
    PassRecord& rec = _passes[pi];
    MaterialVariant::RenderPass* rp = variant->get_pass(pi);
    rec.pass_uid = rp->uid();

    uint32_t prop_count = preset_u32(s);
    // A property has at least six words, 24 bytes. The product is made in 64 bits because a count
    // of 0x20000000 times 24 would come to 0 in 32 bits and pass the test.
    if (uint64_t(prop_count) * 24 > preset_bytes_left(s)) {
      Log::error(PresetChannel, "preset \"%s\": %u properties, %u bytes left\n", uid.c_str(), prop_count,
                 preset_bytes_left(s));
      // Destroys the buffers binding_for has made for this pass and earlier ones; stInited is not
      // set yet, so another load is possible.
      clear();
      return false;
    }
    for (uint32_t k = 0; k < prop_count; ++k) {
      Property p;
      preset_u32(s);
      p.uid.assign(preset_text(names, preset_u32(s)));
      preset_u32(s);
      const char* script = preset_text(names, preset_u32(s));
      uint32_t indirect = preset_u32(s);
      uint32_t t = preset_u32(s);
      // The first limit keeps the loop below within the words array, the second keeps it within
      // the stream.
      if (t > MaxValueWords || uint64_t(t) * 4 > preset_bytes_left(s)) {
        Log::error(PresetChannel, "preset \"%s\": property \"%s\" has %u value words (at most %u)\n", uid.c_str(),
                   p.uid.c_str(), t, MaxValueWords);
        clear();
        return false;
      }
      uint32_t words[MaxValueWords] = {};
      for (uint32_t w = 0; w < t; ++w) words[w] = preset_u32(s);
      uint32_t stage = 0;
      const rhi::ShaderProp* sp = preset_find_prop(*rp, p.uid.hash(), &stage);
      // A property that this pass does not declare is still added to the list, but gets no stage,
      // buffer or register here.
      if (sp) {
        if (sp->scope != rhi::scopeShared) {
          Log::error(PresetChannel, "preset \"%s\": invalid scope in property \"%s\" (%s), must be Shared\n",
                     uid.c_str(), p.uid.c_str(), preset_scope_name(sp->scope));
          clear();
          return false;
        }
        p.stage = stage;
        p.buffer_index = int32_t(sp->buffer);
        p.reg = int32_t(sp->reg);
        p.comp = sp->comp;
        p.length = t;
        // Without the flag the stored words remain the value, since resolve_indirections skips
        // properties whose indirection is empty. build differs: it takes the shader's indirection
        // over regardless.
        if (indirect) p.indirection = sp->indirection;
        p.buffer = binding_for(rec, stage, sp->buffer, pi);
        // For a scripted property the words are not taken over, though they were read above so
        // that the stream stays in step.
        if (!*script) std::memcpy(p.value, words, size_t(t) * 4);
      }
      rec.properties.add(1, &p);
    }

    uint32_t param_count = preset_u32(s);
    // A param is 28 bytes: a name of two words, the property hash and four floats.
    if (uint64_t(param_count) * 28 > preset_bytes_left(s)) {
      Log::error(PresetChannel, "preset \"%s\": %u params, %u bytes left\n", uid.c_str(), param_count,
                 preset_bytes_left(s));
      clear();
      return false;
    }
    for (uint32_t k = 0; k < param_count; ++k) {
      Param p;
      preset_u32(s);
      p.uid.assign(preset_text(names, preset_u32(s)));
      p.property_hash = preset_u32(s);
      for (float& v : p.value) v = preset_f32(s);
      rec.params.add(1, &p);
    }

    uint32_t tex_count = preset_u32(s);
    // A texture is also 28 bytes: two names of two words, one word that is dropped, four single
    // bytes and a float.
    if (uint64_t(tex_count) * 28 > preset_bytes_left(s)) {
      Log::error(PresetChannel, "preset \"%s\": %u textures, %u bytes left\n", uid.c_str(), tex_count,
                 preset_bytes_left(s));
      clear();
      return false;
    }
    for (uint32_t k = 0; k < tex_count; ++k) {
      Texture t;
      preset_u32(s);
      t.sampler_uid.assign(preset_text(names, preset_u32(s)));
      preset_u32(s);
      const char* name = preset_text(names, preset_u32(s));
      preset_u32(s);
      t.resource_name.assign(name);
      // The cache is asked only for a non-empty name and when it has a pool for the texture class;
      // otherwise the entry keeps just the name.
      if (*name && ResourceCache::instance().class_pool(calc_hash(rhi::Texture::ClassName)))
        t.texture = static_cast<rhi::Texture*>(
            ResourceCache::instance().get(FixedName(rhi::Texture::ClassName), HString(name)));
      t.addr_u = s.read_uint8();
      t.addr_v = s.read_uint8();
      t.filter = s.read_uint8();
      t.mip_filter = s.read_uint8();
      t.lod_bias = preset_f32(s);
      rec.textures.add(1, &t);
    }
    rec.texture_desc.count = 0;
  }
  if (_pass_count == 0) {
    // Nothing re-reads the section, so step over it to reach the options.
    uint32_t c = preset_u32(s);
    // The fixed part of a property is 24 bytes: 20 stepped over here, then the count of value
    // words. Skips are held to the bytes left, so a count that is too large ends at the end of the
    // stream.
    for (uint32_t k = 0; k < c && preset_bytes_left(s) >= 24; ++k) {
      s.skip(20);
      uint32_t t = preset_u32(s);
      s.skip(t * 4 < preset_bytes_left(s) ? t * 4 : preset_bytes_left(s));
    }
    c = preset_u32(s);
    s.skip(uint64_t(c) * 28 < preset_bytes_left(s) ? c * 28 : preset_bytes_left(s));
    c = preset_u32(s);
    s.skip(uint64_t(c) * 28 < preset_bytes_left(s) ? c * 28 : preset_bytes_left(s));
  }
  if (preset_bytes_left(s) < 4) {
    Log::error(PresetChannel, "preset \"%s\": options cut short\n", uid.c_str());
    clear();
    return false;
  }
  // Only the lowest bit of the first three bytes counts; the fourth is read and dropped.
  uint8_t test = s.read_uint8(), write = s.read_uint8(), cull = s.read_uint8();
  s.read_uint8();
  _options = uint8_t(((test & 1u) ? optDepthTest : 0) | ((write & 1u) ? optDepthWrite : 0) |
                     ((cull & 1u) ? optCullingDisabled : 0));
  acquire_depth_stencil();
  _variant = variant;
  _uid = uid;
  _base_uid = base_uid;
  _material_uid = material_uid;
  // Clearing stResolved makes fill_packet refuse the preset until resolve has run.
  _state = uint8_t((_state | stInited) & ~stResolved);
  return true;
}

// Makes the same pass records as load, but from a description: values are parsed from text and
// their lengths come from the shader's types. log may be null, in which case the errors reported
// here are dropped.
bool MaterialPreset::build(const v3_MaterialPreset& desc, MessageLog* log)
{
  ++g_preset_layout;
  if (_state & stInited) {
    Log::error(PresetChannel, "preset \"%s\" built twice (\"!_inited\")\n", _uid.c_str());
    return false;
  }
  MessageLog* before = Material::message_log();
  Material::set_message_log(log);
  // Puts the earlier message log back on whichever return is taken, so Material does not go on
  // writing to the caller's log.
  struct Restore {
    MessageLog* log;
    ~Restore() { Material::set_message_log(log); }
  } restore{before};
  auto error = [&](const char* fmt, auto... args) {
    if (log) log->add_error(fmt, args...);
  };

  Material* material = Material::find(desc.material_uid.hash());
  if (!material) {
    error("unknown material \"%s\"", desc.material_uid.c_str());
    return false;
  }
  const v3_Material& md = material->desc();
  uint32_t signature[v3_Material::MaxPins] = {};
  // One value per pin, in the material's order: the description's choice where it names the pin,
  // else the pin's default. With pins A and B and a description that sets only B, entry 0 is the
  // hash of A's def_value and entry 1 that of the chosen value.
  for (uint32_t i = 0; i < md.pin.count(); ++i) {
    signature[i] = md.pin[i].def_value.hash();
    for (const v3_PresetPin& pin : desc.signature.pin)
      if (pin.uid.hash() == md.pin[i].uid.hash()) {
        signature[i] = pin.value.hash();
        break;
      }
  }
  MaterialVariant* variant = Material::get_variant(material, signature, md.pin.count());
  if (!variant) {
    da::String256 text;
    Material::signature_text(material, signature, md.pin.count(), &text);
    error("failed to get \"%s\" material-variant by signature:\n%s", desc.material_uid.c_str(), text.c_str());
    if (log) log->add("material last-error");
    return false;
  }
  _variant = variant;

  _pass_count = variant->pass_count();
  for (uint32_t pi = 0; pi < _pass_count; ++pi) {
    PassRecord& rec = _passes[pi];
    MaterialVariant::RenderPass* rp = variant->get_pass(pi);
    rec.pass_uid = rp->uid();
    bool indirect_pass = false;
    // Params serve indirections only, so they are checked and recorded just for passes where some
    // program property has one.
    for (const PresetProgram* prog : {&rp->vertex_program(), &rp->fragment_program()})
      for (uint32_t k = 0; k < prog->prop_count; ++k)
        if (prog->props[k].indirection.c_str()[0]) indirect_pass = true;

    for (const v3_PresetProperty& dp : desc.property) {
      Property p;
      p.uid = dp.uid;
      uint32_t stage = 0;
      const rhi::ShaderProp* sp = preset_find_prop(*rp, p.uid.hash(), &stage);
      if (sp) {
        if (sp->scope != rhi::scopeShared) {
          error("invalid scope in property \"%s\" (%s), must be Shared", dp.uid.c_str(), preset_scope_name(sp->scope));
          return false;
        }
        p.stage = stage;
        p.indirection = sp->indirection;
        p.buffer_index = int32_t(sp->buffer);
        p.reg = int32_t(sp->reg);
        p.comp = sp->comp;
        p.length = preset_kind_length(sp->type);
        p.buffer = binding_for(rec, stage, sp->buffer, pi);
        if (!dp.script.c_str()[0]) {
          // The described value is ignored for an indirect property. It starts at -1 and gets its
          // number in resolve_indirections; if the indirection is unknown there, the -1 stays.
          if (p.indirection.c_str()[0]) {
            for (float& v : p.value) v = 0.0f;
            p.value[0] = -1.0f;
          } else {
            // The whole length: a float4x4 takes all 16 numbers.
            preset_parse_value(dp.value.c_str(), p.value, 16);
          }
        }
      }
      rec.properties.add(1, &p);
    }

    if (indirect_pass) {
      for (const v3_PresetParam& dp : desc.param) {
        uint32_t stage = 0;
        // The property has to exist in this very pass; a param for a property that only another
        // pass declares fails the build.
        if (!preset_find_prop(*rp, dp.property_uid.hash(), &stage)) {
          error("invalid property-uid (\"%s\") in param \"%s\"", dp.property_uid.c_str(), dp.uid.c_str());
          return false;
        }
        Param p;
        p.uid = dp.uid;
        p.property_hash = dp.property_uid.hash();
        preset_parse_value(dp.value.c_str(), p.value, 4);
        rec.params.add(1, &p);
      }
    }

    for (const v3_PresetTexture& dt : desc.texture) {
      Texture t;
      t.sampler_uid = dt.sampler_uid;
      t.resource_name.assign(dt.resource_uid.c_str());
      t.texture = Material::acquire_texture(t.resource_name.c_str());
      // Stricter than load, which accepts an entry without a texture.
      if (!t.texture) {
        error("failed to acquire sampler's \"%s\" texture \"%s\"", dt.sampler_uid.c_str(), t.resource_name.c_str());
        return false;
      }
      t.addr_u = uint32_t(dt.addr_mode_horz.value());
      t.addr_v = uint32_t(dt.addr_mode_vert.value());
      t.filter = uint32_t(dt.tex_filter.value());
      t.mip_filter = uint32_t(dt.mip_filter.value());
      t.lod_bias = dt.lod_bias;
      rec.textures.add(1, &t);
    }
    rec.texture_desc.count = 0;
  }

  _options = uint8_t((desc.options.depth_test_enabled ? optDepthTest : 0) |
                     (desc.options.depth_write_enabled ? optDepthWrite : 0) |
                     (desc.options.culling_disabled ? optCullingDisabled : 0));
  acquire_depth_stencil();
  _uid = desc.uid;
  _base_uid = desc.base_uid;
  _material_uid = desc.material_uid;
  _state = uint8_t((_state | stInited) & ~stResolved);
  return true;
}

// Connects the preset to its base by name and goes on up the chain, since values are later read
// through _base at each level. Running it again is harmless to links already made.
void MaterialPreset::link_base()
{
  // Already linked, but a preset further up may have missed its base earlier, so the walk
  // continues there.
  if (_base) {
    _base->link_base();
    return;
  }
  if (!_base_uid.c_str()[0]) return;
  MaterialPreset* b = Material::find_preset(_material_uid, _base_uid);
  // A missing base is not an error: _base stays null and the next resolve tries again.
  if (!b) return;
  // A chain that comes back here would apply itself forever.
  for (MaterialPreset* p = b; p; p = p->_base)
    if (p == this) {
      // Take A based on B and B based on A. A links to B first; B then finds A, walks A and B,
      // meets itself and stays without a base.
      Log::error(PresetChannel, "preset \"%s/%s\" would be its own base, not linked\n", _material_uid.c_str(),
                 _uid.c_str());
      return;
    }
  ++g_preset_layout;
  _base = b;
  MaterialPreset* self = this;
  // The base needs to know its derived presets too, because set_prop and write_defaults carry
  // changes down through _derived.
  b->_derived.add(1, &self, 8);
  b->link_base();
}

// Gives 0 without a variant or pass. The upper limit keeps the slot loops within MaxSamplers;
// resolve logs when a pass has more.
uint32_t MaterialPreset::sampler_count(uint32_t pass_index) const
{
  MaterialVariant::RenderPass* rp = _variant ? _variant->get_pass(pass_index) : nullptr;
  if (!rp) return 0;
  uint32_t n = rp->sampler_count();
  return n > MaxSamplers ? MaxSamplers : n;
}

void MaterialPreset::fill_texture_desc(uint32_t pass_index, rhi::TextureSetDesc* desc) const
{
  // The base goes first, so entries of this preset replace the inherited ones slot by slot.
  if (_base) _base->fill_texture_desc(pass_index, desc);
  if (pass_index >= _pass_count) return;
  const PassRecord& rec = _passes[pass_index];
  for (uint32_t slot = 0; slot < desc->count; ++slot) {
    for (const Texture& t : rec.textures) {
      if (t.sampler_uid.hash() != desc->sampler_name[slot].hash()) continue;
      // An entry without a texture still replaces the base's: it leaves the slot invalid, and
      // take_globals then treats it as empty.
      desc->texture[slot] = t.texture ? t.texture->get_handle() : rhi::InvalidHandle;
      desc->sampler_name[slot] = t.sampler_uid;
      break;
    }
  }
}

// Fills only the slots that are still invalid, so a texture set by the preset or its bases is
// kept. A slot may remain invalid afterwards, which fill_packet checks for.
void MaterialPreset::take_globals(rhi::TextureSetDesc* desc)
{
  for (uint32_t slot = 0; slot < desc->count; ++slot)
    if (desc->texture[slot] == rhi::InvalidHandle)
      desc->texture[slot] = Material::global_texture(desc->sampler_name[slot].hash());
}

void MaterialPreset::fill_sampler_desc(uint32_t pass_index, rhi::SamplerStateDesc* desc) const
{
  // As with textures, the base writes first and entries of this preset replace its settings for
  // the same sampler name.
  if (_base) _base->fill_sampler_desc(pass_index, desc);
  if (pass_index >= _pass_count) return;
  const PassRecord& rec = _passes[pass_index];
  MaterialVariant::RenderPass* rp = _variant->get_pass(pass_index);
  const uint32_t n = sampler_count(pass_index);
  for (uint32_t slot = 0; slot < n; ++slot) {
    for (const Texture& t : rec.textures) {
      if (t.sampler_uid.hash() != rp->samplers()[slot].name.hash()) continue;
      desc->samplers[slot] = rhi::SamplerDesc::make(t.addr_u, t.addr_v, 0, t.filter, t.filter, t.mip_filter, t.lod_bias);
      break;
    }
  }
  // Set after the base's call, which may have left the base's own count here.
  desc->count = n;
}

// Prepares the preset for drawing and may be run again after changes. link_base has to come first,
// since textures, sampler settings, params and property values are all gathered along _base.
// Derived presets are not rewritten from here; they have their own resolve.
void MaterialPreset::resolve()
{
  if (!_variant) return; // empty: nothing to prepare
  link_base();
  for (uint32_t i = 0; i < _pass_count; ++i) {
    PassRecord& rec = _passes[i];
    MaterialVariant::RenderPass* rp = _variant->get_pass(i);
    if (rp->sampler_count() > MaxSamplers)
      Log::error(PresetChannel, "preset \"%s\": pass \"%s\" has %u samplers, only the first %u are bound\n",
                 _uid.c_str(), rec.pass_uid.c_str(), rp->sampler_count(), MaxSamplers);
    rhi::TextureSetDesc td;
    td.count = sampler_count(i);
    for (uint32_t slot = 0; slot < td.count; ++slot) td.sampler_name[slot] = rp->samplers()[slot].name;
    fill_texture_desc(i, &td);
    // Slots left empty take the globals when a packet is filled: a handle kept here would outlive the
    // target it names once the pipeline remakes or drops it (a quality change).
    rec.texture_desc = td;

    rhi::SamplerStateDesc sd;
    // Slots that no preset in the chain describes keep these default settings.
    for (rhi::SamplerDesc& e : sd.samplers) e = rhi::SamplerDesc();
    sd.count = td.count;
    fill_sampler_desc(i, &sd);
    // A repeated resolve replaces the state made by the previous one, so that one is destroyed
    // first.
    if (rec.sampler_state != rhi::InvalidHandle) rhi::destroy_sampler_state(rec.sampler_state);
    rec.sampler_state = sd.count ? rhi::create_sampler_state(sd) : rhi::InvalidHandle;

    // Must run before write_defaults, which writes the values worked out here into the buffers.
    resolve_indirections(i);
    write_defaults(i, false);
  }
  _state |= stResolved;
}

// Leaves values untouched when it returns false, so a caller can hand in a default and let the
// presets that have the param replace it.
bool MaterialPreset::find_param(uint32_t pass_index, uint32_t property_hash, const FixedName& param,
                                float values[4]) const
{
  if (pass_index >= _pass_count) return false;
  for (const Param& p : _passes[pass_index].params)
    if (p.property_hash == property_hash && p.uid.hash() == param.hash()) {
      for (uint32_t k = 0; k < 4; ++k) values[k] = p.value[k];
      return true;
    }
  return false;
}

// Works out the value of each indirect property of a pass. Adding properties can move the array's
// storage, and set_prop remembers a property by address, so the layout number is raised first.
void MaterialPreset::resolve_indirections(uint32_t pass_index)
{
  ++g_preset_layout;
  PassRecord& rec = _passes[pass_index];
  MaterialVariant::RenderPass* rp = _variant->get_pass(pass_index);
  const PresetProgram* programs[2] = {&rp->vertex_program(), &rp->fragment_program()};
  // The loop numbers are compared with b.stage, which holds rhi::programVertex or
  // rhi::programFragment, so this relies on those being 1 and 2.
  for (uint32_t stage = 1; stage <= 2; ++stage) {
    const PresetProgram& prog = *programs[stage - 1];
    for (uint32_t k = 0; k < prog.prop_count; ++k) {
      const rhi::ShaderProp& sp = prog.props[k];
      if (!sp.indirection.c_str()[0]) continue;
      bool have = false;
      for (const Property& p : rec.properties)
        if (p.uid.hash() == sp.name.hash()) have = true;
      // The preset lists this property already, so a second entry would write the same place
      // twice.
      if (have) continue;
      const Binding* binding = nullptr;
      for (const Binding& b : rec.bindings)
        if (b.stage == stage && b.index == sp.buffer) binding = &b;
      // Without a buffer of its own for that stage and index, the preset has nowhere to put the
      // value, and the property is not added.
      if (!binding) continue;
      Property p;
      p.uid = sp.name;
      p.stage = stage;
      p.indirection = sp.indirection;
      p.buffer = binding->buf;
      p.buffer_index = int32_t(sp.buffer);
      p.reg = int32_t(sp.reg);
      p.comp = sp.comp;
      p.length = 1;
      p.value[0] = -1.0f;
      rec.properties.add(1, &p);
    }
  }

  // The chain from the farthest base down to this preset, for parameter overrides.
  const MaterialPreset* chain[64];
  uint32_t depth = 0;
  // chain[0] is this preset and the last entry the farthest base; presets beyond 64 levels are
  // left out.
  for (const MaterialPreset* p = this; p && depth < 64; p = p->_base) chain[depth++] = p;

  for (Property& p : rec.properties) {
    if (!p.indirection.c_str()[0]) continue;
    uint32_t stage = 0;
    const rhi::ShaderProp* sp = preset_find_prop(*rp, p.uid.hash(), &stage);
    PropIndirection* ind = sp ? PropIndirection::find(sp->indirection) : nullptr;
    if (!ind) {
      Log::error(PresetChannel, "unknown indirection \"%s\", property \"%s\" not set", p.indirection.c_str(),
                 p.uid.c_str());
      // The property keeps the value it had, which is -1 for those added above.
      continue;
    }
    Array<PropIndirection::Param> params(&mem::tmp_mem());
    ind->get_params(params);
    Array<PropIndirection::Value> values(&mem::tmp_mem());
    for (const PropIndirection::Param& prm : params) {
      PropIndirection::Value v;
      v.name = prm.name;
      for (uint32_t c = 0; c < 4; ++c) v.value[c] = prm.value[c];
      // Runs from the farthest base to this preset, so the nearest override is written last. With
      // x = 1 in the base and x = 2 here, depth is 2: d = 1 gives 1, then d = 0 gives 2. If
      // neither has x, the indirection's own default remains.
      for (uint32_t d = depth; d-- > 0;) chain[d]->find_param(pass_index, p.uid.hash(), v.name, v.value);
      values.add(1, &v);
    }
    p.value[0] = float(ind->evaluate(values.begin(), values.count()));
  }
}

// Rewrites the pass's own buffers whole: shader defaults first, then the properties of the base
// chain over them. The order matters, as defaults written later would wipe the preset's values.
// With also_derived the presets below follow, since their buffers hold copies of inherited values.
void MaterialPreset::write_defaults(uint32_t pass_index, bool also_derived)
{
  if (pass_index >= _pass_count || !_variant) return;
  PassRecord& rec = _passes[pass_index];
  MaterialVariant::RenderPass* rp = _variant->get_pass(pass_index);
  const PresetProgram* programs[2] = {&rp->vertex_program(), &rp->fragment_program()};
  for (uint32_t stage = 1; stage <= 2; ++stage) {
    const PresetProgram& prog = *programs[stage - 1];
    for (uint32_t k = 0; k < prog.prop_count; ++k)
      for (const Binding& b : rec.bindings)
        if (b.stage == stage && b.index == prog.props[k].buffer) preset_write_default(prog.props[k], b.buf);
  }
  apply_props(pass_index, rec.bindings);
  if (also_derived)
    for (MaterialPreset* d : _derived) d->write_defaults(pass_index, true);
}

// Writes the chain's values into the bindings passed in, which belong to the preset that started
// the call. A base thus fills the derived preset's buffers here, not its own.
void MaterialPreset::apply_props(uint32_t pass_index, const Array<Binding>& bindings) const
{
  if (_base) _base->apply_props(pass_index, bindings);
  if (pass_index >= _pass_count) return;
  for (const Property& p : _passes[pass_index].properties) {
    if (p.stage == 0 || p.buffer_index < 0) continue;
    for (const Binding& b : bindings)
      if (b.stage == p.stage && b.index == uint32_t(p.buffer_index)) {
        preset_write_value(b.buf, p);
        break;
      }
  }
}

// Works out what a change of one property has to touch: buffers where the value can be written
// directly, and presets whose subtree must be rewritten because a later value shares its
// registers. For the owner only properties after the changed one are later; for a derived preset
// all of its own are.
void MaterialPreset::collect_change_targets(uint32_t pass_index, const Property& changed, bool owner,
                                            ChangeTargets& out)
{
  if (pass_index >= _pass_count || !_variant) return;
  PassRecord& rec = _passes[pass_index];
  // A rewrite applies the chain in order, so only what is written after the changed value can hide part
  // of it; where something does, this subtree is rewritten whole as before.
  bool later = !owner;
  for (const Property& q : rec.properties) {
    if (&q == &changed) {
      later = true;
      continue;
    }
    // Say the base changes a float4 at register 3 and a derived preset sets the same one. Both
    // spans are [3, 4), so the derived preset goes to rewrites and its override survives the
    // change.
    if (later && preset_values_overlap(q, changed)) {
      MaterialPreset* self = this;
      out.rewrites.add(1, &self);
      // Presets further down need no visit, because the rewrite reaches them through
      // write_defaults with also_derived.
      return;
    }
  }
  // Without such a buffer there is nothing to write for this preset, but those derived from it may
  // have one, so the walk goes on.
  for (const Binding& b : rec.bindings)
    if (b.stage == changed.stage && b.index == uint32_t(changed.buffer_index)) {
      out.buffers.add(1, &b.buf);
      break;
    }
  for (MaterialPreset* d : _derived) d->collect_change_targets(pass_index, changed, false, out);
}

// Changes a shared property in each pass that has a buffer for it and returns true if at least one
// did. value must hold as many floats as the property's length, up to 16. Indirect properties are
// refused, because their value comes from resolve_indirections.
bool MaterialPreset::set_prop(const FixedName& prop, const float* value)
{
  bool taken = false;
  for (uint32_t i = 0; i < _pass_count; ++i) {
    PassRecord& rec = _passes[i];
    for (Property& p : rec.properties) {
      if (p.uid.hash() != prop.hash()) continue;
      if (p.indirection.c_str()[0]) {
        Log::error(PresetChannel, "ignoring attempt to update indirect-property \"%s\"", prop.c_str());
        break;
      }
      bool bound = false;
      for (const Binding& b : rec.bindings)
        if (b.stage == p.stage && int32_t(b.index) == p.buffer_index) bound = true;
      if (!bound) break;
      // Stored before anything is written, since both the direct writes and the rewrites below
      // read p.value.
      for (uint32_t k = 0; k < p.length && k < 16; ++k) p.value[k] = value[k];
      ChangeTargets& t = _change_targets;
      // One set of targets is remembered, for one property in one pass. Repeated changes of that
      // property skip the walk over the derived presets; another property, another pass or a new
      // layout number collects afresh.
      if (t.layout != g_preset_layout || t.pass != i || t.changed != &p) {
        t.buffers.resize(0);
        t.rewrites.resize(0);
        collect_change_targets(i, p, true, t);
        t.layout = g_preset_layout;
        t.pass = i;
        t.changed = &p;
      }
      // The buffers are all different presets' own: the order of the writes does not matter. A value of
      // whole registers goes straight to each buffer, with its register count worked out once.
      if (p.reg >= 0 && p.length > 3) {
        const uint32_t regs = preset_whole_regs(p);
        for (rhi::Handle h : t.buffers)
          if (h != rhi::InvalidHandle) rhi::set_const_data(h, uint32_t(p.reg), regs, p.value);
      } else {
        for (rhi::Handle h : t.buffers) preset_write_value(h, p);
      }
      for (MaterialPreset* m : t.rewrites) m->write_defaults(i, true);
      taken = true;
      break;
    }
  }
  return taken;
}

// Slots are filled from the base first and then replaced where this preset has a buffer of its
// own. Where it has none the base's buffer stays, so a derived preset can do without a copy.
void MaterialPreset::bind_cbuffers(uint32_t pass_index, rhi::RenderPacket* packet) const
{
  if (_base) _base->bind_cbuffers(pass_index, packet);
  if (pass_index >= _pass_count) return;
  for (const Binding& b : _passes[pass_index].bindings) {
    if (b.buf == rhi::InvalidHandle || b.index >= rhi::MaxPacketConstBuffers) continue;
    if (b.stage == rhi::programVertex) packet->vertex_const_buffers[b.index] = b.buf;
    else packet->fragment_const_buffers[b.index] = b.buf;
  }
}

// Fills a packet for the named pass and returns false if the preset has no such pass or is not
// resolved. The packet gets its own texture set and unique buffers, to be given back through
// release_packet, while its sampler and depth states remain the preset's. own_slot_hash names a
// sampler the caller fills itself; 0 means there is none.
bool MaterialPreset::fill_packet(const FixedName& pass_name, rhi::RenderPacket* packet, uint32_t own_slot_hash)
{
  if (!_variant) return false;
  MaterialVariant::RenderPass* rp = _variant->find_pass(pass_name);
  if (!rp) return false;
  uint32_t index = _pass_count;
  for (uint32_t i = 0; i < _pass_count; ++i)
    if (_passes[i].pass_uid.hash() == pass_name.hash()) {
      index = i;
      break;
    }
  if (index == _pass_count) return false;
  if (!(_state & stResolved)) {
    Log::error(PresetChannel, "preset \"%s\" drawn before it was resolved (\"_is_resolved\")\n", _uid.c_str());
    return false;
  }
  if (!rp->fill_packet(packet)) return false;
  bind_cbuffers(index, packet);
  rp->init_unique_cbuffers(*packet);
  const PassRecord& rec = _passes[index];
  // Works on a copy, so the global textures found for this packet are not kept in the pass record.
  rhi::TextureSetDesc td = rec.texture_desc;
  take_globals(&td);
  bool own_slot_empty = false;
  for (uint32_t slot = 0; slot < td.count; ++slot) {
    if (td.texture[slot] != rhi::InvalidHandle) continue;
    // The caller's own slot may be empty without an error; other empty slots are logged, and the
    // texture set is still made.
    if (own_slot_hash && td.sampler_name[slot].hash() == own_slot_hash) own_slot_empty = true;
    else
      Log::error(PresetChannel, "preset/pass \"%s\"/\"%s\" doesn't have texture in sampler[%u] \"%s\"", _uid.c_str(),
                 rec.pass_uid.c_str(), slot, td.sampler_name[slot].c_str());
  }
  // A drawer that fills a slot itself brings its own set: none is made here with that slot empty.
  packet->texture_set = td.count && !own_slot_empty ? rhi::create_texture_set(td) : rhi::InvalidHandle;
  packet->sampler_state = rec.sampler_state;
  packet->depth_stencil_state = _depth_stencil;
  // Has to come after the pass's fill_packet, so that the preset's option has the last word on the
  // cull mode.
  if (_options & optCullingDisabled) packet->cull_mode = 0;
  return true;
}

// Counterpart of fill_packet. The sampler and depth states are left alone, as they belong to the
// preset and are given back in clear.
void MaterialPreset::release_packet(uint32_t pass_index, rhi::RenderPacket* packet)
{
  if (!_variant) return;
  if (MaterialVariant::RenderPass* rp = _variant->get_pass(pass_index)) rp->release_unique_cbuffers(packet);
  if (packet->texture_set != rhi::InvalidHandle) rhi::release_texture_set(packet->texture_set);
  // Marks the set as gone, so a second call does not release it again.
  packet->texture_set = rhi::InvalidHandle;
}

// Finds the places of a unique property in the packet's buffers and writes the value there. The
// result says whether the property is declared; it is also false for a pass out of range.
bool MaterialPreset::set_unique_prop(uint32_t pass_index, const FixedName& prop, const float* value,
                                     const rhi::RenderPacket& packet)
{
  UniqueTarget targets[2];
  uint32_t n = 0;
  bool declared = false, quiet = true;
  if (!find_unique_targets(pass_index, prop, packet, targets, &n, &declared, &quiet)) return false;
  write_unique_targets(targets, n, value);
  return declared;
}

bool MaterialPreset::find_unique_targets(uint32_t pass_index, const FixedName& prop, const rhi::RenderPacket& packet,
                                         UniqueTarget* out, uint32_t* count,
                                         bool* declared, bool* quiet)
{
  *count = 0;
  *declared = false;
  *quiet = true;
  // The outputs are set before this test, so after a false return the caller still sees no
  // targets, not declared and quiet.
  if (!_variant || pass_index >= _variant->pass_count()) {
    Log::error(PresetChannel, "preset \"%s\": pass %u out of range (\"pass_i < _variant->pass_count()\")\n",
               _uid.c_str(), pass_index);
    return false;
  }
  *count = _variant->get_pass(pass_index)->find_unique_targets(prop, packet, out, declared, quiet);
  return true;
}

bool MaterialPreset::is_blended(const FixedName& pass_name)
{
  MaterialVariant::RenderPass* rp = _variant ? _variant->find_pass(pass_name) : nullptr;
  // An empty preset or an unknown pass name counts as not blended.
  return rp && rp->is_blended();
}

// Gives a copy of the pass's textures with the current globals filled in; the stored set keeps its
// empty slots. Before resolve the count is 0, so the copy has no slots.
bool MaterialPreset::get_texture_desc(const FixedName& pass_name, rhi::TextureSetDesc* out) const
{
  for (uint32_t i = 0; i < _pass_count; ++i)
    if (_passes[i].pass_uid.hash() == pass_name.hash()) {
      *out = _passes[i].texture_desc;
      take_globals(out);
      return true;
    }
  return false;
}

// The low 16 bits of the material's hash go on top and those of the preset's below, so sorting
// brings presets of one material together: 0x12345678 and 0xABCD1234 give 0x56781234. Different
// names can share a key, so it does not identify a preset.
uint32_t MaterialPreset::sort_key() const { return _material_uid.hash() << 16 | (_uid.hash() & 0xFFFFu); }

void MaterialPreset::dump(uint32_t indent) const
{
  char pad[64];
  // At most 63 blanks, which leaves room in pad for the closing zero.
  uint32_t n = indent < 63 ? indent : 63;
  std::memset(pad, ' ', n);
  pad[n] = 0;
  Log::printf("%sbase : \"%s\"\n", pad, _base_uid.c_str()[0] ? _base_uid.c_str() : "<none>");
  Log::printf("%spasses (%u) :\n", pad, _pass_count);
  for (uint32_t i = 0; i < _pass_count; ++i) {
    const PassRecord& rec = _passes[i];
    Log::printf("%s  [%u] \"%s\"\n", pad, i, rec.pass_uid.c_str());
    da::String256 sig;
    if (_variant) _variant->signature_text(&sig);
    Log::printf("%s    signature = %s\n", pad, sig.c_str());
    Log::printf("%s    properies (%u)\n", pad, rec.properties.count());
    for (uint32_t k = 0; k < rec.properties.count(); ++k) {
      const Property& p = rec.properties[k];
      char line[512];
      int len = std::snprintf(line, sizeof(line), "%s      [%u] \"%s\"  = ", pad, k, p.uid.c_str());
      if (p.indirection.c_str()[0]) {
        len += std::snprintf(line + len, sizeof(line) - size_t(len), "<indirect>");
      } else {
        // Stops adding numbers when fewer than about 16 characters are left, so the size passed to
        // snprintf does not wrap below zero.
        for (uint32_t v = 0; v < p.length && v < 16 && len < int(sizeof(line)) - 16; ++v)
          len += std::snprintf(line + len, sizeof(line) - size_t(len), "%.4f ", double(p.value[v]));
      }
      Log::printf("%s\n", line);
    }
    Log::printf("%s    params (%u)\n", pad, rec.params.count());
    for (uint32_t k = 0; k < rec.params.count(); ++k) {
      const Param& p = rec.params[k];
      Log::printf("%s      [%u] \"%s\"  = %.2f %.2f %.2f %.2f\n", pad, k, p.uid.c_str(), double(p.value[0]),
                  double(p.value[1]), double(p.value[2]), double(p.value[3]));
    }
    Log::printf("%s    textures (%u/%u)\n", pad, rec.textures.count(), rec.texture_desc.count);
    for (uint32_t slot = 0; slot < rec.texture_desc.count; ++slot) {
      // Printed when the preset has no entry for the sampler; the texture may then come from a
      // base or a global, or be absent.
      const char* name = "<inherited>";
      for (const Texture& t : rec.textures)
        if (t.sampler_uid.hash() == rec.texture_desc.sampler_name[slot].hash()) {
          name = t.resource_name.c_str();
          break;
        }
      Log::printf("%s      [%u] \"%s\"  = \"%s\"\n", pad, slot, rec.texture_desc.sampler_name[slot].c_str(), name);
    }
    Log::printf("%s    options\n", pad);
    Log::printf("%s      depth-test enabled  : %s\n", pad, (_options & optDepthTest) ? "yes" : "no");
    Log::printf("%s      depth-write enabled : %s\n", pad, (_options & optDepthWrite) ? "yes" : "no");
    Log::printf("%s      culling disabled    : %s\n", pad, (_options & optCullingDisabled) ? "yes" : "no");
  }
}

} // namespace viz3
