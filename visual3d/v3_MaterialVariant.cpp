/*
 * Builds the render passes of one material for one signature and serves property writes and render
 * packets from them. A pass takes its two programs from the material's shader set, or compiles
 * them from source when there is no set, and describes both cases by the same Program view. The
 * pipeline state comes next, because constant buffers are created against it, followed by the
 * Shared defaults and the table of property slots. Global and Shared buffers belong to the pass;
 * Unique ones are made anew for each packet by fill_packet() and have to go back through
 * release_unique_cbuffers().
 */
#include "visual3d/v3_MaterialVariant.h"

#include <cstdio>
#include <cstring>

#include "Core/core_FixedString.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_FileSystem.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_ShaderSource.h"
#include "shader-language/sl_CodeWriter.h"
#include "visual3d/v3_Material.h"

namespace {

constexpr const char* VariantChannel = "viz3.Material.Var";
constexpr const char* VariantMaterialChannel = "viz3.Material";

// Defaults are stored as 16 floats, so a default fills at most four registers.
uint32_t variant_default_span(const rhi::ShaderProp& p)
{
  // Types 0 to 2 pass their number through unchanged. For the others it counts registers and is
  // capped: a property of 10 registers gives 4, which reads 4 * 4 = 16 floats, all that a default
  // holds.
  if (p.type <= 2) return p.comp;
  return p.comp < 4 ? p.comp : 4;
}

void variant_write_default(const rhi::ShaderProp& p, rhi::Handle buffer)
{
  if (p.flags & 1u) return; // big arrays are never filled from defaults
  viz3::write_prop_value(p.type, buffer, p.reg, variant_default_span(p), p.value);
}

void variant_program_from_source(const rhi::ShaderSource& s, viz3::MaterialVariant::RenderPass::Program* out)
{
  // The view borrows the source's arrays and layout instead of copying them, so the pass has to
  // keep the ShaderSource alive as long as it uses the Program.
  out->props = s.props();
  out->prop_count = s.prop_count();
  out->buffer_count = s.cbuffer_count();
  // The full buffer count is stored even when the scope array is too short for it; make_buffers()
  // refuses such a program by that count.
  for (uint32_t i = 0; i < s.cbuffer_count() && i < viz3::MaterialVariant::RenderPass::MaxProgramBuffers; ++i)
    out->scope[i] = s.cbuffer_scope(i);
  out->samplers = s.samplers();
  out->sampler_count = s.sampler_count();
  out->layout = &s.layout();
  out->targets = s.targets();
}

// Buffers whose properties the compiler dropped have no registers: the program reads nothing there,
// so they get no storage (and writes to them go nowhere).
bool variant_buffer_used(rhi::Handle pipeline_state, uint32_t kind, uint32_t index)
{
  const rhi::PipelineState* ps = rhi::find_pipeline_state(pipeline_state);
  // An unknown pipeline state or an index of 8 and up counts as unused, so the callers make no
  // buffer for it.
  if (!ps || index >= 8) return false;
  return (kind == rhi::programVertex ? ps->vp.reg_count[index] : ps->fp.reg_count[index]) != 0;
}

void variant_log_error(const char* text)
{
  if (MessageLog* log = viz3::Material::message_log()) log->add_error("%s", text);
}

} // namespace

namespace viz3 {


void write_prop_value(uint32_t kind, rhi::Handle buffer, uint32_t reg, uint32_t comp_or_count, const float* value)
{
  // The callers in this code test the handle beforehand, so arriving here is a caller's mistake:
  // it asserts, and the write is dropped.
  if (buffer == rhi::InvalidHandle) {
    TASSERT_MSG(buffer != rhi::InvalidHandle, "cb != rhi::InvalidHandle");
    return;
  }
  // Kinds 0, 1 and 2 write one, two or three floats. Kinds 3 and 4 write whole registers, so the
  // value must hold four floats for each register counted: a count of 4 reads 16 floats. Other
  // kinds write nothing.
  switch (kind) {
  case 0: rhi::set_const_float(buffer, reg, comp_or_count, value[0]); break;
  case 1: rhi::set_const_float2(buffer, reg, comp_or_count, value); break;
  case 2: rhi::set_const_float3(buffer, reg, comp_or_count, value); break;
  case 3:
  case 4: rhi::set_const_data(buffer, reg, comp_or_count, value); break;
  default: break;
  }
}

void write_unique_targets(const UniqueTarget* targets, uint32_t count, const float* value)
{
  // The targets hold buffer handles of one particular packet, so a list must not be used after
  // that packet's Unique buffers are released.
  for (uint32_t i = 0; i < count; ++i) write_prop_value(targets[i].type, targets[i].buffer, targets[i].reg, targets[i].comp, value);
}

// --- RenderPass -----------------------------------------------------------------------------------------

bool MaterialVariant::RenderPass::copy_program(const rhi::ShaderProgram& s, ProgramCopy* copy, Program* out)
{
  copy->props.clear();
  copy->samplers.clear();
  // An empty list skips add(), whose failure is the one thing that makes the copy fail.
  if (s.props.count() && copy->props.add(s.props.count(), s.props.begin()) == ArrayFailed) return false;
  if (s.samplers.count() && copy->samplers.add(s.samplers.count(), s.samplers.begin()) == ArrayFailed) return false;
  copy->layout.assign(s.layout);
  for (uint32_t i = 0; i < 4; ++i) copy->targets[i] = s.targets[i];
  // Pointers are taken after both adds, since growing an array may move its storage. They point
  // into the copy, which therefore must stay unchanged while the Program is in use.
  out->props = copy->props.begin();
  out->prop_count = copy->props.count();
  out->buffer_count = s.buffers.count();
  for (uint32_t i = 0; i < s.buffers.count() && i < MaxProgramBuffers; ++i) out->scope[i] = s.buffers[i].scope;
  out->samplers = copy->samplers.begin();
  out->sampler_count = copy->samplers.count();
  out->layout = &copy->layout;
  out->targets = copy->targets;
  return true;
}

const rhi::ShaderProp* MaterialVariant::RenderPass::Program::find(uint32_t name_hash) const
{
  for (uint32_t i = 0; i < prop_count; ++i)
    if (props[i].name.hash() == name_hash) return &props[i];
  return nullptr;
}

rhi::Handle MaterialVariant::RenderPass::find_entry(const BufferList& list, uint32_t index)
{
  // Entries are searched by their stored index, because unused buffers have no entry and a
  // position in the list need not equal the program's buffer index. An invalid handle means that
  // this list holds no such buffer.
  for (const BufferEntry& e : list)
    if (e.index == index) return e.buf;
  return rhi::InvalidHandle;
}

rhi::Handle MaterialVariant::RenderPass::global_buffer(uint32_t kind, uint32_t index) const
{
  return find_entry(kind == rhi::programVertex ? _global_vb : _global_fb, index);
}

rhi::Handle MaterialVariant::RenderPass::shared_buffer(uint32_t kind, uint32_t index) const
{
  return find_entry(kind == rhi::programVertex ? _shared_vb : _shared_fb, index);
}

void MaterialVariant::RenderPass::release()
{
  // Moves on every release and every build, and so by two for one build(), which also calls
  // release(). A value remembered from before then no longer matches.
  ++s_pass_generation;
  // While the material system is exiting, the render objects are left alone and just the pass's
  // own memory and lists are cleared.
  const bool render = !Material::exiting();
  for (BufferList* list : {&_global_vb, &_global_fb, &_shared_vb, &_shared_fb}) {
    if (render)
      for (BufferEntry& e : *list) rhi::destroy_const_buffer(e.buf);
    list->clear();
  }
  if (render) rhi::destroy_pipeline_state(_pipeline_state);
  _pipeline_state = rhi::InvalidHandle;
  delete _vprog_src;
  delete _fprog_src;
  _vprog_src = _fprog_src = nullptr;
  _from_set = false;
  _vcopy.props.clear();
  _vcopy.samplers.clear();
  _fcopy.props.clear();
  _fcopy.samplers.clear();
  // The views pointed into the sources and copies dropped above, so they are emptied with them.
  _vp = Program();
  _fp = Program();
  _prop_slots.clear();
  _flags = 0;
}

bool MaterialVariant::RenderPass::build_program(const Material& material, uint32_t kind, const uint32_t* signature,
                                                uint32_t count)
{
  const v3_Material& d = material.desc();
  const v3_MaterialPass* pass = nullptr;
  // The pass is looked up by the uid that build() has stored before it calls this.
  for (const v3_MaterialPass& p : d.pass)
    if (p.uid.hash() == _uid.hash()) {
      pass = &p;
      break;
    }
  if (!pass) return false;
  if (count != d.pin.count()) {
    TASSERT_MSG(count == d.pin.count(), "signature.count() == mat.pin.count()");
    return false;
  }

  // Each value's define stands for its position; the pin's own name stands for the chosen define.
  static constexpr uint32_t MaxDefineTexts = 2 * v3_Material::MaxPins * (v3_MaterialPin::MaxValues + 1);
  // The list alternates names and values. Each pin adds one pair for each of its values and one
  // for itself, hence 2 * pins * (values + 1) entries.
  const char* defines[MaxDefineTexts];
  // Backs the number texts until load() has returned, as the define list holds pointers into it.
  // Four chars leave room for three digits and the terminator.
  char numbers[v3_Material::MaxPins * v3_MaterialPin::MaxValues][4];
  uint32_t n = 0, numbered = 0;
  MessageLog* log = Material::message_log();
  for (uint32_t i = 0; i < d.pin.count(); ++i) {
    const v3_MaterialPin& pin = d.pin[i];
    const char* chosen = nullptr;
    // For a pin P with values A and B and a signature that picks B, the defines become A = 1, B =
    // 2 and P = B, so that shader code can compare P with A or B. The signature holds hashes of
    // the value names, one per pin in pin order.
    for (uint32_t v = 0; v < pin.value.count(); ++v) {
      std::snprintf(numbers[numbered], sizeof(numbers[numbered]), "%u", v + 1);
      defines[n++] = pin.value[v].define.c_str();
      defines[n++] = numbers[numbered++];
      if (pin.value[v].define.hash() == signature[i]) chosen = pin.value[v].define.c_str();
    }
    if (!chosen) {
      if (log) {
        log->add_error("unknown value \"%s\" for pin \"%s\"", "<hashed>", pin.uid.c_str());
        log->add("  valid values are:");
        for (const v3_MaterialValue& v : pin.value) log->add("    \"%s\" (%08X)", v.define.c_str(), v.define.hash());
      }
      return false;
    }
    defines[n++] = pin.uid.c_str();
    defines[n++] = chosen;
  }

  const char* path = kind == rhi::programVertex ? pass->vprog_src.c_str() : pass->fprog_src.c_str();
  auto* src = new rhi::ShaderSource(path);
  // The message buffer is a setting shared by all shader sources, so the previous one is put back
  // right after the load, whether it succeeded or not.
  MessageLog* before = rhi::ShaderSource::message_buffer();
  rhi::ShaderSource::set_message_buffer(log);
  bool ok = src->load(kind, defines, n, path);
  rhi::ShaderSource::set_message_buffer(before);
  if (!ok) {
    if (log) {
      // Existence is tested after the failure, to tell a missing file from one that does not
      // compile.
      if (!io::get_file_system(io::FileSystem::kSlotDisk)->exists(path)) log->add_error("file \"%s\" doesn't exist", path);
      log->add_error("failed to construct shader-src from \"%s\"", path);
    }
    delete src;
    return false;
  }
  // From here the pass owns the source, and release() deletes it.
  if (kind == rhi::programVertex) _vprog_src = src;
  else _fprog_src = src;
  return true;
}

bool MaterialVariant::RenderPass::make_buffers(uint32_t kind, const Program& p, BufferList& global,
                                               BufferList& shared)
{
  if (p.buffer_count > MaxProgramBuffers) {
    Log::error(VariantChannel, "program with %u constant buffers (at most %u)\n", p.buffer_count, MaxProgramBuffers);
    return false;
  }
  for (uint32_t i = 0; i < p.buffer_count; ++i) {
    uint32_t scope = p.scope[i];
    // Unique buffers are left to fill_stage(), which makes a set of them for each packet.
    if (scope == rhi::scopeUnique) continue;
    BufferList& list = scope == rhi::scopeGlobal ? global : shared;
    if (list.count() >= MaxBuffers) {
      Log::error(VariantChannel, "more than %u %s constant buffers in one program\n", MaxBuffers,
                 scope == rhi::scopeGlobal ? "Global" : "Shared");
      return false;
    }
    if (!variant_buffer_used(_pipeline_state, kind, i)) continue;
    rhi::Handle h = rhi::InvalidHandle;
    if (kind == rhi::programVertex) rhi::create_vertex_const_buffer(&h, _pipeline_state, i);
    else rhi::create_fragment_const_buffer(&h, _pipeline_state, i);
    // Buffers made before a failure are already in the lists, so the release() that
    // MaterialVariant::build() runs for a failed pass destroys them.
    if (h == rhi::InvalidHandle) {
      Log::error(VariantChannel, "constant buffer %u of the %s program could not be made\n", i,
                 kind == rhi::programVertex ? "vertex" : "fragment");
      return false;
    }
    BufferEntry* e = list.push();
    e->index = i;
    e->buf = h;
  }
  return true;
}

void MaterialVariant::RenderPass::write_shared_defaults(const Program& p, const BufferList& shared)
{
  for (uint32_t i = 0; i < p.prop_count; ++i) {
    const rhi::ShaderProp& prop = p.props[i];
    // Properties of other scopes are passed over: Unique defaults go in through
    // init_unique_cbuffers() once a packet has its buffers, and Global ones are not written by the
    // build.
    if (prop.scope != rhi::scopeShared) continue;
    rhi::Handle h = find_entry(shared, prop.buffer);
    if (h != rhi::InvalidHandle) variant_write_default(prop, h);
  }
}

bool MaterialVariant::RenderPass::build(const Material& material, uint32_t pass_index, const uint32_t* signature,
                                        uint32_t count)
{
  ++s_pass_generation;
  // Makes a rebuild of a pass start empty; without it the old buffers and pipeline state would
  // lose their last handles.
  release();
  const v3_Material& d = material.desc();
  if (pass_index >= d.pass.count()) return false;
  const v3_MaterialPass& mp = d.pass[pass_index];
  _uid = mp.uid;
  ShaderName vname, fname;
  Material::program_name(&material, mp.vprog_src.c_str(), signature, count, &vname);
  Material::program_name(&material, mp.fprog_src.c_str(), signature, count, &fname);

  const rhi::ShaderSet* set = Material::find_shader_set(material);
  MessageLog* log = Material::message_log();
  // A material that has a shader set takes its programs from there alone: a program missing from
  // the set fails the pass and does not fall back to compiling. Both lookups run before the test,
  // so that one attempt logs both missing names.
  if (set) {
    const rhi::ShaderProgram* vprog = set->find_program(rhi::programVertex, vname.c_str());
    const rhi::ShaderProgram* fprog = set->find_program(rhi::programFragment, fname.c_str());
    if (!vprog)
      Log::error(VariantMaterialChannel, "vprog \"%s\" not found in shader-set \"%s\"", vname.c_str(), d.uid.c_str());
    if (!fprog)
      Log::error(VariantMaterialChannel, "fprog \"%s\" not found in shader-set \"%s\"", fname.c_str(), d.uid.c_str());
    if (!vprog || !fprog) return false;
    if (!copy_program(*vprog, &_vcopy, &_vp) || !copy_program(*fprog, &_fcopy, &_fp)) return false;
    _from_set = true;
  } else {
    // Both stages are built even if the first fails, so that the log shows the errors of both.
    bool vok = build_program(material, rhi::programVertex, signature, count);
    bool fok = build_program(material, rhi::programFragment, signature, count);
    if (log && !vok) log->add_error("failed to build vertex-prog");
    if (log && !fok) log->add_error("failed to build fragment-prog");
    if (!vok || !fok) return false;
    MessageLog* before = rhi::ShaderSource::message_buffer();
    rhi::ShaderSource::set_message_buffer(log);
    uint32_t platform = rhi::ShaderCache::platform_code();
    sl::Text vtext, ftext;
    bool generated = _vprog_src->generate(platform, vtext) && _fprog_src->generate(platform, ftext);
    rhi::ShaderSource::set_message_buffer(before);
    if (!generated) return false;
    // The texts are entered under the same two names by which the pipeline state below refers to
    // its programs.
    rhi::ShaderCache::build(rhi::programVertex, vname.c_str(), vtext.c_str());
    rhi::ShaderCache::build(rhi::programFragment, fname.c_str(), ftext.c_str());
    variant_program_from_source(*_vprog_src, &_vp);
    variant_program_from_source(*_fprog_src, &_fp);
  }

  rhi::PipelineStateDesc psd;
  // Vertex input comes from the vertex program's layout, blending from the fragment program's four
  // targets.
  psd.vprog_layout.assign(*_vp.layout);
  psd.set_programs(vname.c_str(), fname.c_str());
  for (uint32_t i = 0; i < 4; ++i) psd.blend[i] = _fp.targets[i];
  rhi::create_pipeline_state(&_pipeline_state, psd);
  if (_pipeline_state == rhi::InvalidHandle) return false;
  // Bit 0 records blending on the first target, bit 1 the wireframe option; a blended wireframe
  // pass has 3.
  _flags = uint8_t((_fp.targets[0].enabled() ? 1u : 0u) | (mp.options.wireframe ? 2u : 0u));

  // Needs the finished pipeline state, which tells the used buffers and is passed to their
  // creation. The defaults and slots that follow need the buffers in turn.
  if (!make_buffers(rhi::programVertex, _vp, _global_vb, _shared_vb)) return false;
  if (!make_buffers(rhi::programFragment, _fp, _global_fb, _shared_fb)) return false;
  write_shared_defaults(_vp, _shared_vb);
  write_shared_defaults(_fp, _shared_fb);
  collect_prop_slots();
  return true;
}

void MaterialVariant::RenderPass::collect_prop_slots()
{
  _prop_slots.clear();
  for (uint32_t kind : {uint32_t(rhi::programVertex), uint32_t(rhi::programFragment)}) {
    const Program& p = kind == rhi::programVertex ? _vp : _fp;
    for (uint32_t i = 0; i < p.prop_count; ++i) {
      const rhi::ShaderProp& sp = p.props[i];
      rhi::Handle h = rhi::InvalidHandle;
      // Each property gets a slot, but just those in a Global buffer get a handle. The others keep
      // an invalid one, which lets set_prop() tell a property that is declared elsewhere from one
      // that is unknown.
      if (sp.buffer < p.buffer_count && p.scope[sp.buffer] == rhi::scopeGlobal) h = global_buffer(kind, sp.buffer);
      PropSlot slot{sp.name.hash(), h, sp.type, sp.reg, sp.comp};
      _prop_slots.add(1, &slot);
    }
  }
}

bool MaterialVariant::RenderPass::set_prop(const FixedName& prop, const float* value)
{
  const uint32_t hash = prop.hash();
  bool declared = false;
  // A name declared by both programs has two slots and both are written, so the loop does not stop
  // at the first match. The result says that the property is declared, not that anything was
  // written: a Shared one returns true and changes nothing.
  for (const PropSlot& s : _prop_slots) {
    if (s.name_hash != hash) continue;
    declared = true;
    if (s.buf != rhi::InvalidHandle) write_prop_value(s.type, s.buf, s.reg, s.comp, value);
  }
  return declared;
}

bool MaterialVariant::RenderPass::collect_global_places(uint32_t name_hash, Array<UniqueTarget>& out) const
{
  // Selects the same places as set_prop() but appends them to the list instead of writing. Entries
  // already in the list stay, so places from several passes can be gathered in one.
  bool declared = false;
  for (const PropSlot& s : _prop_slots) {
    if (s.name_hash != name_hash) continue;
    declared = true;
    if (s.buf == rhi::InvalidHandle) continue;
    const UniqueTarget t{s.buf, s.type, s.reg, s.comp};
    out.add(1, &t);
  }
  return declared;
}

bool MaterialVariant::RenderPass::fill_stage(uint32_t kind, const Program& p, const BufferList& global,
                                             const BufferList& shared, uint32_t* count, rhi::Handle* out) const
{
  *count = p.buffer_count;
  // A buffer keeps its program index in the packet: if buffer 1 is unused, slot 1 holds an invalid
  // handle and buffer 2 still lands in slot 2.
  for (uint32_t i = 0; i < p.buffer_count; ++i) {
    rhi::Handle h = rhi::InvalidHandle;
    switch (p.scope[i]) {
    case rhi::scopeGlobal: h = find_entry(global, i); break;
    case rhi::scopeShared: h = find_entry(shared, i); break;
    default:
      // Each call creates new Unique buffers and the packet's handles are overwritten, so a packet
      // that was filled before must go through release_unique_cbuffers() first.
      if (!variant_buffer_used(_pipeline_state, kind, i)) break;
      if (kind == rhi::programVertex) rhi::create_vertex_const_buffer(&h, _pipeline_state, i);
      else rhi::create_fragment_const_buffer(&h, _pipeline_state, i);
      break;
    }
    out[i] = h;
  }
  return true;
}

bool MaterialVariant::RenderPass::fill_packet(rhi::RenderPacket* packet) const
{
  // Checked before anything is written, since fill_stage() itself does not bound its writes to the
  // packet's arrays; a refused packet stays as it was.
  if (_vp.buffer_count > rhi::MaxPacketConstBuffers || _fp.buffer_count > rhi::MaxPacketConstBuffers) {
    Log::error(VariantChannel, "pass \"%s\" has more constant buffers than a packet holds\n", _uid.c_str());
    return false;
  }
  packet->pipeline_state = _pipeline_state;
  // Flags are added to those the packet already has; none are cleared here.
  if (is_blended()) packet->flags |= 1u;
  if (is_wireframe()) packet->flags |= rhi::pfWireframe;
  fill_stage(rhi::programVertex, _vp, _global_vb, _shared_vb, &packet->vertex_const_buffer_count,
             packet->vertex_const_buffers);
  fill_stage(rhi::programFragment, _fp, _global_fb, _shared_fb, &packet->fragment_const_buffer_count,
             packet->fragment_const_buffers);
  return true;
}

void MaterialVariant::RenderPass::init_unique_cbuffers(const rhi::RenderPacket& packet) const
{
  for (uint32_t kind : {uint32_t(rhi::programVertex), uint32_t(rhi::programFragment)}) {
    const Program& p = kind == rhi::programVertex ? _vp : _fp;
    const rhi::Handle* bufs = kind == rhi::programVertex ? packet.vertex_const_buffers : packet.fragment_const_buffers;
    uint32_t n = kind == rhi::programVertex ? packet.vertex_const_buffer_count : packet.fragment_const_buffer_count;
    for (uint32_t i = 0; i < p.prop_count; ++i) {
      const rhi::ShaderProp& prop = p.props[i];
      // The index is checked against the packet's own count, which may differ from the program's
      // if another pass filled it. Types above 4 have no write in write_prop_value().
      if (prop.scope != rhi::scopeUnique || prop.type > 4 || prop.buffer >= n) continue;
      if (bufs[prop.buffer] != rhi::InvalidHandle) variant_write_default(prop, bufs[prop.buffer]);
    }
  }
}

uint32_t MaterialVariant::RenderPass::find_unique_targets(const FixedName& prop, const rhi::RenderPacket& packet,
                                                         UniqueTarget out[2], bool* declared, bool* quiet) const
{
  // Each program adds at most one target, so two entries are enough for the output array.
  uint32_t count = 0;
  *declared = false;
  *quiet = true;
  for (uint32_t kind : {uint32_t(rhi::programVertex), uint32_t(rhi::programFragment)}) {
    const Program& p = kind == rhi::programVertex ? _vp : _fp;
    const rhi::ShaderProp* sp = p.find(prop.hash());
    if (!sp) continue;
    *declared = true;
    // A property that is declared with another scope is logged and clears the quiet flag, and the
    // search still goes on to the other program.
    if (sp->scope != rhi::scopeUnique) {
      Log::printf("%s(%p) \"%s\"\n", "uid.c_str() = ", static_cast<const void*>(this), prop.c_str());
      *quiet = false;
      continue;
    }
    const rhi::Handle* bufs = kind == rhi::programVertex ? packet.vertex_const_buffers : packet.fragment_const_buffers;
    uint32_t n = kind == rhi::programVertex ? packet.vertex_const_buffer_count : packet.fragment_const_buffer_count;
    // A Unique property whose buffer is unused counts as declared but yields no target, so a count
    // of 0 does not mean that the name is unknown.
    if (sp->buffer < n && bufs[sp->buffer] != rhi::InvalidHandle)
      out[count++] = UniqueTarget{bufs[sp->buffer], sp->type, sp->reg, sp->comp};
  }
  return count;
}

bool MaterialVariant::RenderPass::set_unique_prop(const FixedName& prop, const float* value,
                                                  const rhi::RenderPacket& packet) const
{
  UniqueTarget targets[2];
  bool declared = false, quiet = true;
  const uint32_t n = find_unique_targets(prop, packet, targets, &declared, &quiet);
  write_unique_targets(targets, n, value);
  // True when either program declares the property, even if no buffer took the value.
  return declared;
}

void MaterialVariant::RenderPass::release_unique_cbuffers(rhi::RenderPacket* packet) const
{
  // Only Unique buffers are destroyed, as the Global and Shared handles in the packet belong to
  // the pass and other packets use them. The slot is invalidated so that the destroyed handle does
  // not stay in the packet.
  for (uint32_t i = 0; i < _vp.buffer_count && i < packet->vertex_const_buffer_count; ++i) {
    if (_vp.scope[i] != rhi::scopeUnique) continue;
    rhi::destroy_const_buffer(packet->vertex_const_buffers[i]);
    packet->vertex_const_buffers[i] = rhi::InvalidHandle;
  }
  for (uint32_t i = 0; i < _fp.buffer_count && i < packet->fragment_const_buffer_count; ++i) {
    if (_fp.scope[i] != rhi::scopeUnique) continue;
    rhi::destroy_const_buffer(packet->fragment_const_buffers[i]);
    packet->fragment_const_buffers[i] = rhi::InvalidHandle;
  }
}

// --- MaterialVariant -------------------------------------------------------------------------------------

bool MaterialVariant::build(Material* material, const uint32_t* signature, uint32_t count)
{
  const v3_Material& d = material->desc();
  // A signature carries one value per pin and has to fit the fixed array that keeps it.
  if (count != d.pin.count() || count > MaxSignature) {
    Log::error(VariantChannel, "signature of %u values for material \"%s\" with %u pins, refused\n", count,
               d.uid.c_str(), d.pin.count());
    return false;
  }
  _pass_count = d.pass.count();
  for (uint32_t i = 0; i < _pass_count; ++i) {
    // A pass that fails may already hold a pipeline state or some buffers, which is why the
    // release loop below runs up to and including it.
    if (_passes[i].build(*material, i, signature, count)) continue;
    da::String256 sig;
    Material::signature_text(material, signature, count, &sig);
    char text[512];
    std::snprintf(text, sizeof(text), "failed to construct \"%s\"-pass of material \"%s\", signature : %s",
                  d.pass[i].uid.c_str(), d.uid.c_str(), sig.c_str());
    Log::error(VariantChannel, "%s", text);
    variant_log_error(text);
    // Whatever the earlier passes made goes back at once.
    for (uint32_t k = 0; k <= i; ++k) _passes[k].release();
    // With no passes, get_pass() and find_pass() return null for a variant that failed to build.
    _pass_count = 0;
    return false;
  }
  // Material and signature are stored once all passes have been built, so a failed build does not
  // change them.
  _material = material;
  _signature_count = count;
  for (uint32_t i = 0; i < count; ++i) _signature[i] = signature[i];
  return true;
}

MaterialVariant::RenderPass* MaterialVariant::get_pass(uint32_t pass_i)
{
  if (pass_i >= _pass_count) {
    TASSERT_MSG(pass_i < _pass_count, "pass_i < _rpass.count()");
    return nullptr;
  }
  return &_passes[pass_i];
}

MaterialVariant::RenderPass* MaterialVariant::find_pass(const FixedName& name)
{
  // Passes are compared by name hash and the first match wins; a miss is logged and gives null,
  // which the caller has to handle.
  for (uint32_t i = 0; i < _pass_count; ++i)
    if (_passes[i].uid().hash() == name.hash()) return &_passes[i];
  Log::warning(VariantMaterialChannel, "unknown pass \"%s\" in variant", name.c_str());
  return nullptr;
}

void MaterialVariant::signature_text(da::String256* out) const
{
  Material::signature_text(_material, _signature, _signature_count, out);
}

bool MaterialVariant::set_prop(const FixedName& prop, const float* value)
{
  // Passes after a miss are still written. True means that each pass declares the property, and so
  // also results when there are no passes.
  bool all = true;
  for (uint32_t i = 0; i < _pass_count; ++i)
    if (!_passes[i].set_prop(prop, value)) all = false;
  return all;
}

} // namespace viz3
