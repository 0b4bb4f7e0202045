/*
 * Builds pipeline states from cached program binaries and binds them to a context. Creation
 * fetches both binaries, checks their framing, makes the shaders, blend state and the program's
 * own input layout, and keeps the state only if all four exist. The vertex code and layout are
 * kept with the state, because binding with another vertex layout makes a matching input layout on
 * first use and stores it in the state's 32-slot cache. The state owns these device objects, and
 * release_state gives them back.
 */
#include "render-dx11/rhi_PipelineState.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_StatCounters.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DeviceText.h"
#include "render-dx11/rhi_RenderThread.h"

namespace rhi {

namespace {

constexpr const char* pso_channel = "DX11";

// Puts the value together byte by byte, least significant first, so neither alignment nor the
// processor's byte order matters. The bytes 10 02 00 00 (hex) give 0x210, or 528.
uint32_t pso_read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Code 1 and codes above 5 fall to the default and give One.
gpu::Blend blend_factor(uint32_t code)
{
  switch (code) {
  case 0: return gpu::Blend::Zero;
  case 2: return gpu::Blend::SrcAlpha;
  case 3: return gpu::Blend::InvSrcAlpha;
  case 4: return gpu::Blend::SrcColor;
  case 5: return gpu::Blend::DestColor;
  default: return gpu::Blend::One;
  }
}

gpu::BlendOp blend_op(uint32_t code) { return code == 1 ? gpu::BlendOp::RevSubtract : gpu::BlendOp::Add; }

// The shared arrays the binaries arrive in while a state is built.
Array<uint8_t>& vertex_binary()
{
  // Allocated once and kept, so its storage serves one build after the other. Since every build
  // shares the two arrays, builds must not overlap, and pointers into them hold only until the
  // next one.
  static auto* a = new Array<uint8_t>(&mem::tmp_mem());
  return *a;
}
Array<uint8_t>& fragment_binary()
{
  static auto* a = new Array<uint8_t>(&mem::tmp_mem());
  return *a;
}

// Keeps control bytes of a damaged signature out of the log; anything outside 32 to 126 prints as
// a question mark.
char printable(uint8_t c) { return c >= 32 && c < 127 ? char(c) : '?'; }

// Works on a half-built state too, as each member is tested first; create_pipeline_state relies on
// this after a failed build.
void release_state(PipelineState& s)
{
  if (s.input_layout) s.input_layout->release();
  if (s.vertex_shader) s.vertex_shader->release();
  if (s.pixel_shader) s.pixel_shader->release();
  if (s.blend_state) s.blend_state->release();
  if (s.vp_code) id_mem().free(s.vp_code);
  // A slot may be unused or hold the null of a layout that could not be made.
  for (PipelineState::CachedLayout& c : s.cache)
    if (c.layout) c.layout->release();
  // Clears the pointers just released, so a second call would find nothing to release and the pool
  // entry keeps no stale ones.
  s = PipelineState{};
}

// An error in one program is logged and the build goes on, so a single attempt reports the
// problems of both. Whether the state is usable is decided only at the end.
bool build_state(PipelineState& s, const PipelineStateDesc& desc)
{
  gpu::Device* dev = device();
  if (!dev) return false;
  Array<uint8_t>& vbin = vertex_binary();
  Array<uint8_t>& fbin = fragment_binary();
  // Emptied first: a program the cache does not have must not take the bytes of the one before.
  vbin.clear();
  fbin.clear();
  ShaderCache::find(desc.vprog_name, vbin);
  ShaderCache::find(desc.fprog_name, fbin);

  ProgramBinary vp;
  // A vertex program has no size limit here: 0 turns the check off. vp.code points into vbin and
  // is good only while that array is unchanged.
  const ProgramRead vr = read_program_binary(vbin.begin(), vbin.count(), 0, &vp);
  if (vr == ProgramRead::BadSignature) {
    uint8_t sig[4] = {};
    std::memcpy(sig, vbin.begin(), vbin.count() < 4 ? vbin.count() : 4);
    Log::error(pso_channel, "shader signature mismatch: %c%c%c%c instead of %c%c%c%c\n", printable(sig[0]),
               printable(sig[1]), printable(sig[2]), printable(sig[3]), 'D', 'X', '1', '1');
  } else if (vr == ProgramRead::BadSize) {
    Log::error(pso_channel, "vertex program \"%s\": code size %u beyond the binary\n", desc.vprog_name, vp.code_size);
  } else {
    // The code outlives the shared array because create_input_layout needs it again when a new
    // vertex layout is bound. At least one byte is requested, so an empty program does not ask for
    // a zero-sized block.
    s.vp_code = static_cast<uint8_t*>(id_mem().alloc_aligned(vp.code_size ? vp.code_size : 1, 16));
    TASSERT_MSG(s.vp_code, "vp_code");
    if (s.vp_code) {
      std::memcpy(s.vp_code, vp.code, vp.code_size);
      s.vp_code_size = vp.code_size;
      gpu::VertexShader* vs = nullptr;
      const gpu::Result r = dev->create_vertex_shader(s.vp_code, vp.code_size, &vs);
      if (gpu::failed(r)) {
        Log::error(pso_channel, "FAILED to create vertex-shader:\n%s\n", d3d_error_text(r));
      } else {
        s.vertex_shader = vs;
        std::memcpy(s.vp.table, vp.table, 16);
        std::memcpy(s.vp.reg_count, vp.reg_count, 8);
        s.vp.count = 8;
        // Passing the same object twice selects the path for the program's own layout, as
        // create_input_layout compares addresses.
        s.input_layout = create_input_layout(desc.vprog_layout, desc.vprog_layout, s.vp_code, s.vp_code_size);
        if (!s.input_layout) {
          Log::print("vertex-layout : \n");
          desc.vprog_layout.dump(4);
        }
      }
    }
  }
  // A copy, since binding and the stream queries read the layout long after the description is
  // gone.
  s.layout.assign(desc.vprog_layout);

  ProgramBinary fp;
  // Unlike the vertex program, this one is limited to MaxFragmentCode bytes. Its code is needed
  // only for the creation call below, so no copy is kept.
  const ProgramRead fr = read_program_binary(fbin.begin(), fbin.count(), MaxFragmentCode, &fp);
  if (fr == ProgramRead::BadSignature) {
    Log::error(pso_channel, "shader signature mismatch\n");
  } else if (fr == ProgramRead::BadSize) {
    // Fires only for code over the limit; a binary that is merely cut short passes it and is just
    // logged.
    TASSERT_MSG(fp.code_size <= MaxFragmentCode, "code_sz <= sizeof(code)");
    Log::error(pso_channel, "fragment program \"%s\": code size %u refused\n", desc.fprog_name, fp.code_size);
  } else {
    gpu::PixelShader* ps = nullptr;
    const gpu::Result r = dev->create_pixel_shader(fp.code, fp.code_size, &ps);
    if (gpu::failed(r)) {
      Log::error(pso_channel, "FAILED to create pixel-shader:\n%s\n", d3d_error_text(r));
    } else {
      s.pixel_shader = ps;
      std::memcpy(s.fp.table, fp.table, 16);
      std::memcpy(s.fp.reg_count, fp.reg_count, 8);
      s.fp.count = 8;
    }
  }

  // Only the first target's description is read. With independent blending off, Direct3D 11
  // applies target 0 to every bound render target.
  const TargetBlendDesc& t = desc.blend[0];
  gpu::BlendDesc bd;
  bd.alpha_to_coverage_enable = false;
  bd.independent_blend_enable = false;
  gpu::RenderTargetBlendDesc& rt = bd.target[0];
  rt.blend_enable = t.enabled();
  rt.src_blend = blend_factor(t.src());
  rt.dest_blend = blend_factor(t.dst());
  rt.blend_op = blend_op(t.op());
  rt.src_blend_alpha = blend_factor(t.src_alpha());
  rt.dest_blend_alpha = blend_factor(t.dst_alpha());
  // Alpha has factors of its own but shares the colour's operation.
  rt.blend_op_alpha = blend_op(t.op());
  rt.write_mask = uint8_t(t.write_mask());
  gpu::BlendState* bs = nullptr;
  if (gpu::succeeded(dev->create_blend_state(bd, &bs))) s.blend_state = bs;

  // The caller releases whatever was made when one of the four is lacking.
  return s.vertex_shader && s.pixel_shader && s.input_layout && s.blend_state;
}

} // namespace

void PipelineStateDesc::set_programs(const char* vertex, const char* fragment)
{
  // strncpy writes no terminator when the name fills the space, hence the explicit zero. A null
  // name becomes an empty one.
  std::strncpy(vprog_name, vertex ? vertex : "", sizeof(vprog_name) - 1);
  vprog_name[sizeof(vprog_name) - 1] = 0;
  std::strncpy(fprog_name, fragment ? fragment : "", sizeof(fprog_name) - 1);
  fprog_name[sizeof(fprog_name) - 1] = 0;
  // Hashed after the copy, so a name that was cut short gets the hash of what is stored.
  vprog_name_hash = calc_hash(vprog_name);
  fprog_name_hash = calc_hash(fprog_name);
}

// Splits a binary into its parts: 4 signature bytes, a 4-byte code size, the code, a 16-byte table
// and 8 register counts. code points into data, while the table and counts are copied.
ProgramRead read_program_binary(const uint8_t* data, uint32_t size, uint32_t max_code, ProgramBinary* out)
{
  *out = ProgramBinary{};
  // The size test comes first, so memcmp cannot read past a shorter input; an empty binary, such
  // as a program absent from the cache, ends here.
  if (!data || size < 4 || std::memcmp(data, "DX11", 4) != 0) return ProgramRead::BadSignature;
  if (size < 8) return ProgramRead::BadSize;
  out->code_size = pso_read_u32(data + 4);
  // Summed in 64 bits, so a huge code size cannot wrap and pass. A code size of 100 needs 8 + 100
  // + 16 + 8 = 132 bytes.
  const uint64_t needed = 8ull + out->code_size + 16 + 8;
  if (needed > size || (max_code && out->code_size > max_code)) return ProgramRead::BadSize;
  out->code = data + 8;
  std::memcpy(out->table, data + 8 + out->code_size, 16);
  std::memcpy(out->reg_count, data + 8 + out->code_size + 16, 8);
  return ProgramRead::Ok;
}

ResourcePool<PipelineState>& pipeline_state_pool()
{
  static auto* pool = new ResourcePool<PipelineState>(rtPipelineState, "RenderPipelineState");
  return *pool;
}

// The handle reaches the caller only after the whole build has succeeded. On failure the partial
// objects go first, then the pool entry, and out stays InvalidHandle.
void create_pipeline_state(Handle* out, const PipelineStateDesc& desc)
{
  *out = InvalidHandle;
  const Handle h = pipeline_state_pool().allocate();
  PipelineState* s = pipeline_state_pool().resolve(h);
  if (!s) return;
  if (!build_state(*s, desc)) {
    release_state(*s);
    pipeline_state_pool().release(h);
    return;
  }
  StatCounters::add(stat.pipeline_state, 1, 0);
  *out = h;
}

// The device objects must be released before the pool entry, whose pointers would be lost
// otherwise. An unknown handle does nothing.
void destroy_pipeline_state(Handle h)
{
  PipelineState* s = pipeline_state_pool().resolve(h);
  if (!s) return;
  release_state(*s);
  pipeline_state_pool().release(h);
}

// Semantics count from 1, so 4 is TEXCOORD; 0 and anything above 8 give null, which
// create_input_layout reports for a program's own layout.
const char* device_semantic_name(uint32_t semantic)
{
  static const char* const names[] = {"POSITION", "NORMAL", "COLOR", "TEXCOORD", "TANGENT", "BINORMAL",
                                      "BLENDWEIGHT", "BLENDINDICES"};
  return semantic >= 1 && semantic <= 8 ? names[semantic - 1] : nullptr;
}

// Colours and blend indices get a fixed four-byte format whatever the element declares. Other
// semantics go by format and component count together: three floats give R32G32B32_Float, but
// three halves have no entry and give Unknown.
gpu::Format device_vertex_format(uint32_t semantic, uint32_t format, uint32_t components)
{
  if (semantic == vsColor) return gpu::Format::R8G8B8A8_UNorm;
  if (semantic == vsBlendIndex) return gpu::Format::R8G8B8A8_UInt;
  // The forms the rule leaves open take the device format of the same components where there is one.
  const struct {
    uint32_t format, components;
    gpu::Format device;
  } forms[] = {
      {vfFloat, 1, gpu::Format::R32_Float},           {vfFloat, 2, gpu::Format::R32G32_Float},
      {vfFloat, 3, gpu::Format::R32G32B32_Float},     {vfFloat, 4, gpu::Format::R32G32B32A32_Float},
      {vfHalf, 1, gpu::Format::R16_Float},            {vfHalf, 2, gpu::Format::R16G16_Float},
      {vfHalf, 4, gpu::Format::R16G16B16A16_Float},   {vfInt16N, 2, gpu::Format::R16G16_SNorm},
      {vfInt16N, 4, gpu::Format::R16G16B16A16_SNorm}, {vfInt8N, 4, gpu::Format::R8G8B8A8_SNorm},
      {vfUInt8, 2, gpu::Format::R8G8_UInt},           {vfUInt8, 4, gpu::Format::R8G8B8A8_UInt},
      {vfUInt8N, 4, gpu::Format::R8G8B8A8_UNorm},
  };
  for (const auto& f : forms)
    if (f.format == format && f.components == components) return f.device;
  return gpu::Format::Unknown;
}

// With one layout passed twice, describes the program's own elements. With two, walks the
// program's elements and takes slot, offset and format from the buffer element of the same
// semantic and index. Returns null on failure; otherwise the caller owns the result.
gpu::InputLayout* create_input_layout(const VertexLayout& vb_layout, const VertexLayout& vprog_layout,
                                      const void* code, uint32_t code_size)
{
  gpu::Device* dev = device();
  if (!dev || !code) return nullptr;
  const bool own = &vb_layout == &vprog_layout;
  gpu::InputElementDesc elem[32];
  uint32_t n = 0;
  if (own) {
    TASSERT_MSG(vprog_layout.elem_count() < 32, "layout.elem_count() < (sizeof(elem)/sizeof(elem[0]))");
    for (uint32_t i = 0; i < vprog_layout.elem_count() && n < 32; ++i) {
      const uint32_t sem = vprog_layout.elem_semantics(i);
      // Padding has no device semantic. Leaving it out moves nothing, because the other elements
      // carry explicit offsets.
      if (sem == vsPad) continue;
      const uint32_t stream = vprog_layout.elem_stream(i);
      // A stream number beyond the declared streams counts as per-vertex data.
      const bool per_vertex = stream >= vprog_layout.stream_count() || vprog_layout.stream_kind(stream) == streamVertex;
      gpu::InputElementDesc& e = elem[n++];
      e.semantic_name = device_semantic_name(sem);
      e.semantic_index = vprog_layout.elem_semantic_index(i);
      e.format = device_vertex_format(sem, vprog_layout.elem_format(i), vprog_layout.elem_components(i));
      e.input_slot = stream;
      e.aligned_byte_offset = vprog_layout.elem_offset(i);
      e.input_class = per_vertex ? gpu::InputClass::PerVertex : gpu::InputClass::PerInstance;
      // Direct3D 11 demands a step rate of 0 for per-vertex data; 1 moves on to new data with each
      // instance.
      e.instance_step_rate = per_vertex ? 0 : 1;
      if (!e.semantic_name || e.format == gpu::Format::Unknown) {
        Log::error(pso_channel, "vertex element %s%u (%s x%u) has no device form\n", vertex_semantic_name(sem),
                   vprog_layout.elem_semantic_index(i), vertex_format_name(vprog_layout.elem_format(i)),
                   vprog_layout.elem_components(i));
        return nullptr;
      }
    }
  } else {
    TASSERT_MSG(vb_layout.elem_count() < 32, "vb_layout.elem_count() < (sizeof(elem)/sizeof(elem[0]))");
    for (uint32_t i = 0; i < vprog_layout.elem_count() && n < 32; ++i) {
      const uint32_t sem = vprog_layout.elem_semantics(i), index = vprog_layout.elem_semantic_index(i);
      TASSERT_MSG(sem != vsPad, "vprog_layout.elem_semantics(i) != vsPad");
      uint32_t j = 0;
      // Matches by semantic and index, not by position, so the buffers may order their elements
      // differently or hold ones the program does not read. If j reaches the element count, there
      // is no match.
      while (j < vb_layout.elem_count() &&
             !(vb_layout.elem_semantics(j) == sem && vb_layout.elem_semantic_index(j) == index))
        ++j;
      if (j == vb_layout.elem_count()) {
        Log::error("dx11", "vertex-data has no %s%u\n", vertex_semantic_name(sem), index);
        TASSERT_MSG(false, "kaboom!");
        return nullptr;
      }
      // Slot and step rate from the stream that holds j in the buffers, so instance data stays instanced.
      const uint32_t stream = vb_layout.elem_stream(j);
      const bool per_vertex = stream >= vb_layout.stream_count() || vb_layout.stream_kind(stream) == streamVertex;
      gpu::InputElementDesc& e = elem[n++];
      e.semantic_name = device_semantic_name(vb_layout.elem_semantics(j));
      e.semantic_index = index;
      e.format = device_vertex_format(vb_layout.elem_semantics(j), vb_layout.elem_format(j), vb_layout.elem_components(j));
      e.input_slot = stream < vb_layout.stream_count() ? stream : 0;
      e.aligned_byte_offset = vb_layout.elem_offset(j);
      e.input_class = per_vertex ? gpu::InputClass::PerVertex : gpu::InputClass::PerInstance;
      e.instance_step_rate = per_vertex ? 0 : 1;
      if (e.format == gpu::Format::Unknown) {
        Log::error(pso_channel, "vertex element %s%u (%s x%u) has no device form\n", vertex_semantic_name(sem), index,
                   vertex_format_name(vb_layout.elem_format(j)), vb_layout.elem_components(j));
        return nullptr;
      }
    }
    const uint32_t prog_stride = vprog_layout.stream_count() ? vprog_layout.stream_stride(0) : 0;
    const uint32_t vb_stride = vb_layout.stream_count() ? vb_layout.stream_stride(0) : 0;
    if (prog_stride < vb_stride) {
      // A wider buffer stride is made up with four-byte PAD elements: a program stride of 20
      // against a buffer stride of 32 leaves 12 bytes, so three are added. Direct3D 11 accepts
      // elements the shader does not read.
      const uint32_t pad_cnt = vb_stride - prog_stride;
      TASSERT_MSG(pad_cnt % 4 == 0, "pad_cnt%4 == 0");
      for (uint32_t p = 0; p < pad_cnt / 4 && n < 32; ++p) {
        gpu::InputElementDesc& e = elem[n++];
        e.semantic_name = "PAD";
        e.semantic_index = p;
        e.format = gpu::Format::R8G8B8A8_UNorm;
        e.input_slot = 0;
        // Lets the device place each pad directly after the element before it in slot 0.
        e.aligned_byte_offset = gpu::append_aligned_element;
        e.input_class = gpu::InputClass::PerVertex;
        e.instance_step_rate = 0;
      }
    }
  }
  gpu::InputLayout* layout = nullptr;
  const gpu::Result r = dev->create_input_layout(elem, n, code, code_size, &layout);
  if (gpu::failed(r)) {
    // Only a failure of the program's own layout is logged here; for a buffer layout the null
    // result is the only sign.
    if (own) Log::error(pso_channel, "FAILED to create input-layout (%08X) : %s\n", uint32_t(r), d3d_error_text(r));
    return nullptr;
  }
  return layout;
}

// Layout id 0 uses the program's own input layout. Another id is looked up in the state's cache
// and, on the first bind, made and stored there. An unknown state or a null context leaves the
// bindings as they were.
void bind_pipeline_state(Handle h, uint32_t vertex_layout_id, gpu::DeviceContext* context)
{
  RHI_CHECK_RENDER_THREAD();
  PipelineState* s = pipeline_state_pool().resolve(h);
  if (!s || !context) return;
  gpu::InputLayout* layout = s->input_layout;
  gpu::InputLayout* once = nullptr;
  if (vertex_layout_id != 0) {
    // The search starts at the id's remainder and wraps round: id 70 starts at slot 6, then tries
    // 7, 8 and so on, passing 31 to 0. Storing a layout follows the same path.
    const uint32_t home = vertex_layout_id % 32;
    PipelineState::CachedLayout* found = nullptr;
    for (uint32_t k = 0; k < 32 && !found; ++k) {
      PipelineState::CachedLayout& c = s->cache[(home + k) % 32];
      if (c.used && c.id == vertex_layout_id) found = &c;
    }
    if (found) {
      layout = found->layout;
    } else {
      const VertexLayout* vb = find_vertex_layout(vertex_layout_id);
      // The cached vertex code goes in because Direct3D checks an input layout against the
      // shader's input signature.
      layout = vb ? create_input_layout(*vb, s->layout, s->vp_code, s->vp_code_size) : nullptr;
      PipelineState::CachedLayout* slot = nullptr;
      for (uint32_t k = 0; k < 32 && !slot; ++k) {
        PipelineState::CachedLayout& c = s->cache[(home + k) % 32];
        if (!c.used) slot = &c;
      }
      // Slots are not freed while the state lives, so a state keeps at most 32 different buffer
      // layouts.
      if (slot) {
        slot->id = slot->id_again = vertex_layout_id;
        slot->layout = layout;
        slot->used = true;
      } else {
        once = layout; // every slot taken: used for this bind only
      }
    }
  }
  context->ia_set_input_layout(layout);
  context->vs_set_shader(s->vertex_shader);
  context->ps_set_shader(s->pixel_shader);
  context->om_set_blend_state(s->blend_state, nullptr, 0xFFFFFFFFu);
  // Released only after it is set. This relies on the context holding its own reference to a bound
  // layout, as Direct3D 11 contexts do.
  if (once) once->release();
}

// Answers from the program's layout, not from the buffers bound at the moment; an unknown handle
// gives 0.
uint32_t pipeline_stream_count(Handle h)
{
  const PipelineState* s = pipeline_state_pool().resolve(h);
  return s ? s->layout.stream_count() : 0;
}

// A stream out of range gives 0 as well, so test for that before dividing by the result.
uint32_t pipeline_stream_stride(Handle h, uint32_t stream)
{
  const PipelineState* s = pipeline_state_pool().resolve(h);
  return s && stream < s->layout.stream_count() ? s->layout.stream_stride(stream) : 0;
}

const PipelineState* find_pipeline_state(Handle h)
{
  return pipeline_state_pool().is_valid(h) ? pipeline_state_pool().resolve(h) : nullptr;
}

} // namespace rhi
