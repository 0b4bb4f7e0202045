/*
 * Turns binding, drawing, clearing and copying calls into OpenGL calls, or on a deferred context
 * into recorded commands that make the same calls later on another context. A binding method
 * stores its arguments in _state and marks a group in _dirty; a draw on an immediate context goes
 * through apply, which sends the marked groups after comparing them with _gl, the cache of what
 * OpenGL currently holds. Code that changes OpenGL state behind that cache has to reset the
 * matching entries, or the next draw skips calls it needs. finish_command_list hands the recording
 * over as a list, and execute_command_list replays it from empty bindings.
 */
#include "Platform/gpu/gpu_Context.h"

#include "Platform/os/os_Report.h"
#include "Platform/gpu/gpu_Device.h"
#include "Platform/gpu/gpu_GL.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <string>

using namespace gpu::gl;

namespace gpu {

namespace {

const char* const ContextChannel = "gpu";

GLenum blend_factor(Blend b)
{
  switch (b) {
  case Blend::Zero: return GL_ZERO;
  case Blend::One: return GL_ONE;
  case Blend::SrcColor: return GL_SRC_COLOR;
  case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
  case Blend::SrcAlpha: return GL_SRC_ALPHA;
  case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  case Blend::DestAlpha: return GL_DST_ALPHA;
  case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
  case Blend::DestColor: return GL_DST_COLOR;
  case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
  }
  // Reached only by a value that matches none of the cases; One leaves the colour unscaled.
  return GL_ONE;
}

GLenum blend_equation(BlendOp o)
{
  switch (o) {
  case BlendOp::Add: return GL_FUNC_ADD;
  case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
  case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
  case BlendOp::Min: return GL_MIN;
  case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum depth_func(Comparison c)
{
  static const GLenum funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // The enumeration is taken to count from 1 in the order of the table, so 4 gives index 3,
  // GL_LEQUAL. A value of 0 wraps to the largest uint32_t and falls through the range check to
  // GL_LESS.
  uint32_t i = uint32_t(c) - 1;
  return i < 8 ? funcs[i] : GL_LESS;
}

GLenum primitive_mode(Topology t)
{
  switch (t) {
  case Topology::PointList: return GL_POINTS;
  case Topology::LineList: return GL_LINES;
  case Topology::LineStrip: return GL_LINE_STRIP;
  case Topology::TriangleList: return GL_TRIANGLES;
  case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
  default: return GL_NONE;
  }
}

// Each level halves the size, rounding down, but stops at one texel: 13 at level 2 is 3, and at
// level 4 the shift gives 0, which becomes 1.
uint32_t level_dim(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

// A texture region of a subresource, checked against the level and the format's block grid.
struct Region {
  uint32_t level, slice, x, y, w, h;
};

// Fills r and returns true if the subresource exists and the box lies inside its level; a null box
// means the whole level. On false, r may be partly written and is not to be used.
bool texture_region(const Texture2D& t, uint32_t sub, const Box* box, Region& r)
{
  const Texture2DDesc& d = t.desc();
  if (sub >= t.subresource_count()) return false;
  // Subresources run through the levels of one slice before the next slice starts: with 10 levels,
  // subresource 23 is level 3 of slice 2.
  r.level = sub % d.mip_levels;
  r.slice = sub / d.mip_levels;
  const uint32_t lw = level_dim(d.width, r.level), lh = level_dim(d.height, r.level);
  if (!box) {
    r.x = r.y = 0;
    r.w = lw;
    r.h = lh;
    return true;
  }
  // Empty and inverted boxes are refused here, which also keeps the unsigned subtractions below
  // from wrapping. Front and back must span exactly one layer, as a slice is chosen by the
  // subresource number.
  if (box->right <= box->left || box->bottom <= box->top || box->right > lw || box->bottom > lh || box->front != 0 || box->back != 1)
    return false;
  r.x = box->left;
  r.y = box->top;
  r.w = box->right - box->left;
  r.h = box->bottom - box->top;
  const FormatInfo* fi = format_info(d.format);
  // Compressed formats are written in whole 4x4 blocks, so a corner must sit on the grid. A size
  // off the grid passes only where the box ends at the level's edge: in a level 10 wide, x 8 to 10
  // is accepted, x 4 to 6 is not.
  if (fi->block && (r.x % 4 || r.y % 4 || (r.w % 4 && box->right != lw) || (r.h % 4 && box->bottom != lh))) return false;
  return true;
}

// Rows of the region tightly packed, from rows pitch bytes apart.
const uint8_t* pack_rows(const uint8_t* src, uint32_t pitch, uint32_t row, uint32_t rows, std::vector<uint8_t>& tmp)
{
  // A pitch of 0 stands for rows that are already tight. The result then points at the caller's
  // data and otherwise into tmp, so both have to outlive its use.
  if (pitch == 0 || pitch == row) return src;
  tmp.resize(size_t(row) * rows);
  for (uint32_t i = 0; i < rows; ++i) std::memcpy(tmp.data() + size_t(i) * row, src + size_t(i) * pitch, row);
  return tmp.data();
}

} // namespace

DeviceContext::DeviceContext(Device* device, bool deferred) : _device(device), _deferred(deferred)
{
  // Only a deferred context takes a counted reference on the device; an immediate one keeps just
  // the plain pointer.
  if (deferred) _device_ref = device;
}

DeviceContext::~DeviceContext()
{
  // The live fences start at _fence_first and may wrap past the end of the ring, hence the modulo.
  for (uint32_t i = 0; i < _fence_count; ++i) glDeleteSync(_frame_fences[(_fence_first + i) % max_frame_fences].fence);
  if (_empty_vao) glDeleteVertexArrays(1, &_empty_vao);
  for (uint32_t& slot : _cb_slot)
    if (slot) glDeleteBuffers(1, &slot);
}

void DeviceContext::fence_frame()
{
  // A device is never asked to run this many frames behind; waiting for the oldest keeps the ring short.
  if (_fence_count == max_frame_fences) wait_for_frame(_frame_fences[_fence_first].frame);
  if (GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
    // The new fence goes behind the newest one. In a ring of 4 with the first at 3 and two in use,
    // it lands in slot (3 + 2) % 4 = 1. Frame numbers therefore rise along the ring, which
    // wait_for_frame relies on.
    _frame_fences[(_fence_first + _fence_count) % max_frame_fences] = FrameFence{_frame, f};
    ++_fence_count;
  }
  // The count goes up even if no fence could be made, so frame numbers may have gaps in the ring;
  // wait_for_frame compares numbers and does not look for an exact match.
  ++_frame;
}

void DeviceContext::wait_for_frame(uint64_t frame)
{
  // Fences are taken oldest first, and the loop stops at the first one newer than the frame asked
  // for. Waiting for frame 7 with 5, 6, 7 and 8 in the ring leaves just 8.
  while (_fence_count && _frame_fences[_fence_first].frame <= frame) {
    GLsync f = _frame_fences[_fence_first].fence;
    // The flush bit sends the fence to the GPU if it is still queued on this side; without it the
    // wait could run to its timeout of one second for a fence the GPU has not been given.
    glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
    glDeleteSync(f);
    _fence_first = (_fence_first + 1) % max_frame_fences;
    --_fence_count;
  }
}

void DeviceContext::note_buffer_written(Buffer& b)
{
  // apply_constant_buffers compares this number with the one it last uploaded. The buffer's uid
  // stays the same when its contents change, so without the step the old contents would stay in
  // use.
  ++b._version;
  // A bound constant buffer's new contents must reach the slot's copy before the next draw.
  if (b._desc.bind_flags & bind_constant_buffer) _dirty |= dirty_cbuffers;
}

// Appends the callable and its kind together, so that _kinds[i] names the i-th command. Code that
// places a command in _commands directly has to push the kind itself.
template <class F>
void DeviceContext::record(Command kind, F&& f)
{
  _commands.push(std::forward<F>(f));
  _kinds.push_back(kind);
}

void DeviceContext::dirty_all() { _dirty = dirty_everything; }

// Replaces all bindings at once. Nothing is compared with the old ones, so every group is marked
// and the apply functions find out against _gl what really differs.
void DeviceContext::set_state(const ContextState& s)
{
  _state = s;
  dirty_all();
}

// For use after OpenGL state was changed without going through _gl: the cache starts over and the
// next draw applies everything again.
void DeviceContext::forget_gl_state()
{
  _gl = Applied{};
  _gl.scissor_test = true; // unknown: the next application sets it either way
  set_scissor_test(false);
  // The cached value is set to the opposite of what is asked for, because the setter returns
  // without an OpenGL call when the two agree. The colour mask below is treated the same way.
  _gl.depth_write = false;
  set_depth_write(true);
  _gl.color_write = 0;
  set_color_write(15);
  glBindVertexArray(0);
  glBindProgramPipeline(0);
  // A program made current with glUseProgram takes precedence over a bound program pipeline, so it
  // has to be cleared for the pipelines of apply_shaders to take effect.
  glUseProgram(0);
  dirty_all();
}

// ---- bindings ----

void DeviceContext::om_set_render_targets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth)
{
  // Slots from count upward are emptied too, so a call always replaces the full set of targets; a
  // null array unbinds them all.
  count = std::min(count, max_render_targets);
  for (uint32_t i = 0; i < max_render_targets; ++i) _state.rtv[i] = (views && i < count) ? views[i] : nullptr;
  _state.dsv = depth;
  _dirty |= dirty_targets;
  // A deferred context keeps _state up to date as well as recording: the slot copies below, the
  // comparison in set_constant_buffers and the state restored by finish_command_list all read it.
  if (_deferred) {
    // The command owns references, since the caller may let go of the views long before the list
    // is replayed. They are dropped when the list's commands are destroyed.
    std::array<Ref<RenderTargetView>, max_render_targets> v;
    for (uint32_t i = 0; i < max_render_targets; ++i) v[i] = _state.rtv[i];
    record(Command::SetTargets, [v, d = _state.dsv](DeviceContext& c) {
      RenderTargetView* raw[max_render_targets];
      for (uint32_t i = 0; i < max_render_targets; ++i) raw[i] = v[i].get();
      c.om_set_render_targets(max_render_targets, raw, d.get());
    });
  }
}

void DeviceContext::om_set_depth_stencil_state(DepthStencilState* state, uint32_t stencil_ref)
{
  _state.depth_stencil = state;
  _state.stencil_ref = stencil_ref;
  _dirty |= dirty_depth;
  if (_deferred) record(Command::SetDepthStencil, [s = Ref<DepthStencilState>(state), stencil_ref](DeviceContext& c) { c.om_set_depth_stencil_state(s.get(), stencil_ref); });
}

void DeviceContext::om_set_blend_state(BlendState* state, const float* factor, uint32_t sample_mask)
{
  _state.blend = state;
  // A null factor stands for all ones. It is resolved before recording, so the replayed call
  // passes four explicit values.
  for (int i = 0; i < 4; ++i) _state.blend_factor[i] = factor ? factor[i] : 1.0f;
  _state.sample_mask = sample_mask;
  _dirty |= dirty_blend;
  if (_deferred) {
    std::array<float, 4> f{_state.blend_factor[0], _state.blend_factor[1], _state.blend_factor[2], _state.blend_factor[3]};
    record(Command::SetBlend, [s = Ref<BlendState>(state), f, sample_mask](DeviceContext& c) { c.om_set_blend_state(s.get(), f.data(), sample_mask); });
  }
}

void DeviceContext::rs_set_viewports(uint32_t count, const Viewport* viewports)
{
  // Without a geometry stage only the first viewport is ever used.
  _state.viewport = (count && viewports) ? viewports[0] : Viewport{0, 0, 0, 0, 0, 0};
  _dirty |= dirty_viewport;
  // The resolved viewport is recorded, so a call with no viewports replays as one viewport of zero
  // size and has the same effect.
  if (_deferred) record(Command::SetViewport, [v = _state.viewport](DeviceContext& c) { c.rs_set_viewports(1, &v); });
}

void DeviceContext::rs_set_scissor_rects(uint32_t count, const Rect* rects)
{
  _state.scissor = (count && rects) ? rects[0] : Rect{};
  _dirty |= dirty_scissor;
  if (_deferred) record(Command::SetScissor, [r = _state.scissor](DeviceContext& c) { c.rs_set_scissor_rects(1, &r); });
}

void DeviceContext::rs_set_state(RasterizerState* state)
{
  _state.rasterizer = state;
  _dirty |= dirty_raster;
  if (_deferred) record(Command::SetRasterizer, [s = Ref<RasterizerState>(state)](DeviceContext& c) { c.rs_set_state(s.get()); });
}

// No dirty bit is needed: the topology is not OpenGL state but an argument of each draw call, read
// from _state at that moment.
void DeviceContext::ia_set_primitive_topology(Topology topology)
{
  _state.topology = topology;
  if (_deferred) record(Command::SetTopology, [topology](DeviceContext& c) { c.ia_set_primitive_topology(topology); });
}

void DeviceContext::ia_set_input_layout(InputLayout* layout)
{
  _state.input_layout = layout;
  _dirty |= dirty_vertex;
  if (_deferred) record(Command::SetInputLayout, [l = Ref<InputLayout>(layout)](DeviceContext& c) { c.ia_set_input_layout(l.get()); });
}

void DeviceContext::ia_set_vertex_buffers(uint32_t start, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                                          const uint32_t* offsets)
{
  // Checked before the subtraction below, which would otherwise wrap for a start past the end and
  // let the loop write outside the arrays.
  if (start >= max_vertex_buffers) return;
  count = std::min(count, max_vertex_buffers - start);
  for (uint32_t i = 0; i < count; ++i) {
    _state.vb[start + i] = buffers ? buffers[i] : nullptr;
    _state.vb_stride[start + i] = strides ? strides[i] : 0;
    _state.vb_offset[start + i] = offsets ? offsets[i] : 0;
  }
  _dirty |= dirty_vertex;
  if (_deferred) {
    std::array<Ref<Buffer>, max_vertex_buffers> b;
    std::array<uint32_t, max_vertex_buffers> s{}, o{};
    for (uint32_t i = 0; i < count; ++i) {
      b[i] = _state.vb[start + i];
      s[i] = _state.vb_stride[start + i];
      o[i] = _state.vb_offset[start + i];
    }
    // Moving the references into the command avoids raising and dropping each count once more.
    record(Command::SetVertexBuffers, [start, count, b = std::move(b), s, o](DeviceContext& c) {
      Buffer* raw[max_vertex_buffers];
      // Entries from count upward stay unset; the call below gets the same count and does not read
      // them.
      for (uint32_t i = 0; i < count; ++i) raw[i] = b[i].get();
      c.ia_set_vertex_buffers(start, count, raw, s.data(), o.data());
    });
  }
}

void DeviceContext::ia_set_index_buffer(Buffer* buffer, Format format, uint32_t offset)
{
  _state.ib = buffer;
  _state.ib_format = format;
  _state.ib_offset = offset;
  _dirty |= dirty_vertex;
  if (_deferred) record(Command::SetIndexBuffer, [b = Ref<Buffer>(buffer), format, offset](DeviceContext& c) { c.ia_set_index_buffer(b.get(), format, offset); });
}

void DeviceContext::vs_set_shader(VertexShader* shader)
{
  _state.vs = shader;
  _dirty |= dirty_shaders | dirty_vertex;
  if (_deferred) record(Command::SetVertexShader, [s = Ref<VertexShader>(shader)](DeviceContext& c) { c.vs_set_shader(s.get()); });
}

void DeviceContext::ps_set_shader(PixelShader* shader)
{
  _state.ps = shader;
  // apply_textures walks the samplers the pixel shader declares, so another shader can need other
  // texture units even though no view or sampler was rebound.
  _dirty |= dirty_shaders | dirty_textures;
  if (_deferred) record(Command::SetPixelShader, [s = Ref<PixelShader>(shader)](DeviceContext& c) { c.ps_set_shader(s.get()); });
}

namespace {

// A recorded constant-buffer binding: only the slots it changes, each holding its buffer until the
// list goes. At replay the replaying context has the bindings the recording one had at this point
// (a list starts from no bindings or from the ones its first command restores), so a slot set to what
// it already held changes nothing, and its buffer is held by the command that bound it before. A draw
// usually rebinds every slot with one of them changed: one reference instead of one per slot.
struct RecordedConstantBuffers {
  uint32_t stage, start, changed; // bit i: slot start + i
  Buffer* buffers[max_constant_buffers];

  // bound points at the context's slot start, already updated, so bit i, buffers[i] and bound[i]
  // all mean the same slot. Entries of buffers whose bit is clear stay unset and must not be read.
  RecordedConstantBuffers(uint32_t stage_, uint32_t start_, uint32_t changed_, const Ref<Buffer>* bound)
      : stage(stage_), start(start_), changed(changed_)
  {
    // Visits the set bits from the lowest up: m & (m - 1) clears the one just handled. For binary
    // 1010 that gives i = 1, then i = 3, then ends.
    for (uint32_t m = changed; m; m &= m - 1) {
      const uint32_t i = uint32_t(std::countr_zero(m));
      // A slot that was unbound is stored as null and takes no reference; the destructor makes the
      // same test, so adds and releases stay paired.
      if ((buffers[i] = bound[i].get())) buffers[i]->add_ref();
    }
  }
  // The object holds plain pointers with counted references, so a copy would release each buffer
  // twice. It is therefore built in place in the stream.
  RecordedConstantBuffers(const RecordedConstantBuffers&) = delete;
  RecordedConstantBuffers& operator=(const RecordedConstantBuffers&) = delete;
  ~RecordedConstantBuffers()
  {
    for (uint32_t m = changed; m; m &= m - 1)
      if (Buffer* b = buffers[std::countr_zero(m)]) b->release();
  }
  // The buffers' objects (their counts and copies are read when the slots are set and applied).
  void prefetch(int stage) const
  {
    // Addresses are known from the command itself, so the early stage can ask for them and nothing
    // is left for the nearer one.
    if (stage != 0) return;
    for (uint32_t m = changed; m; m &= m - 1) {
      if (const auto* b = reinterpret_cast<const unsigned char*>(buffers[std::countr_zero(m)])) {
        __builtin_prefetch(b);
        // Asks for the second 64 bytes of the object too, as the fields read at replay may lie
        // beyond the first cache line.
        __builtin_prefetch(b + 64);
      }
    }
  }
  void operator()(DeviceContext& c) const
  {
    // Slots are set one at a time because the changed ones may have gaps: start 2 with bits 101
    // sets slots 2 and 4 and must leave slot 3 alone, whose entry here is unset.
    for (uint32_t m = changed; m; m &= m - 1) {
      const uint32_t i = uint32_t(std::countr_zero(m));
      if (stage == 0) c.vs_set_constant_buffers(start + i, 1, &buffers[i]);
      else c.ps_set_constant_buffers(start + i, 1, &buffers[i]);
    }
  }
};

} // namespace

// Shared by both stages; stage 0 is the vertex shader and 1 the pixel shader, the first index into
// _state.cb. Slots past the end are cut off.
void DeviceContext::set_constant_buffers(uint32_t stage, uint32_t start, uint32_t count, Buffer* const* buffers)
{
  if (start >= max_constant_buffers) return;
  count = std::min(count, max_constant_buffers - start);
  Ref<Buffer>* slots = &_state.cb[stage][start];
  uint32_t changed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Buffer* b = buffers ? buffers[i] : nullptr;
    // Rebinding the same buffer leaves its bit clear. Changed contents are not lost by this: they
    // are found through the buffer's version when the slots are applied.
    if (slots[i].get() == b) continue;
    slots[i] = b;
    // One bit per slot of the call, so max_constant_buffers may not exceed 32.
    changed |= 1u << i;
  }
  _dirty |= dirty_cbuffers;
  if (_deferred) {
    // Runs after the loop, since the constructor takes its references from the slots as they now
    // stand. With no bit set the command is still recorded but holds no reference and does nothing
    // at replay.
    _commands.emplace<RecordedConstantBuffers>(stage, start, changed, slots);
    _kinds.push_back(stage == 0 ? Command::SetVertexConstantBuffers : Command::SetPixelConstantBuffers);
  }
}

void DeviceContext::vs_set_constant_buffers(uint32_t start, uint32_t count, Buffer* const* buffers)
{
  set_constant_buffers(0, start, count, buffers);
}

void DeviceContext::ps_set_constant_buffers(uint32_t start, uint32_t count, Buffer* const* buffers)
{
  set_constant_buffers(1, start, count, buffers);
}

void DeviceContext::ps_set_shader_resources(uint32_t start, uint32_t count, ShaderResourceView* const* views)
{
  if (start >= max_shader_resources) return;
  count = std::min(count, max_shader_resources - start);
  // A null array unbinds the slots from start to start + count; slots outside that range keep
  // their views, unlike with render targets.
  for (uint32_t i = 0; i < count; ++i) _state.srv[start + i] = views ? views[i] : nullptr;
  _dirty |= dirty_textures;
  if (_deferred) {
    std::array<Ref<ShaderResourceView>, max_shader_resources> v;
    for (uint32_t i = 0; i < count; ++i) v[i] = _state.srv[start + i];
    record(Command::SetShaderResources, [start, count, v = std::move(v)](DeviceContext& c) {
      ShaderResourceView* raw[max_shader_resources];
      for (uint32_t i = 0; i < count; ++i) raw[i] = v[i].get();
      c.ps_set_shader_resources(start, count, raw);
    });
  }
}

void DeviceContext::ps_set_samplers(uint32_t start, uint32_t count, SamplerState* const* samplers)
{
  if (start >= max_samplers) return;
  count = std::min(count, max_samplers - start);
  for (uint32_t i = 0; i < count; ++i) _state.sampler[start + i] = samplers ? samplers[i] : nullptr;
  _dirty |= dirty_textures;
  if (_deferred) {
    std::array<Ref<SamplerState>, max_samplers> v;
    for (uint32_t i = 0; i < count; ++i) v[i] = _state.sampler[start + i];
    // Only the slots of this call are captured, so replay leaves the others as earlier commands
    // set them.
    record(Command::SetSamplers, [start, count, v = std::move(v)](DeviceContext& c) {
      SamplerState* raw[max_samplers];
      for (uint32_t i = 0; i < count; ++i) raw[i] = v[i].get();
      c.ps_set_samplers(start, count, raw);
    });
  }
}

// ---- OpenGL state ----

void DeviceContext::set_scissor_test(bool on)
{
  // The cached value decides whether OpenGL is called at all, so the scissor test must be switched
  // through here and not directly. The same holds for the two setters below.
  if (_gl.scissor_test == on) return;
  on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
  _gl.scissor_test = on;
}

void DeviceContext::set_depth_write(bool on)
{
  if (_gl.depth_write == on) return;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  _gl.depth_write = on;
}

void DeviceContext::set_color_write(uint8_t mask)
{
  if (_gl.color_write == mask) return;
  // Bits 0 to 3 are red, green, blue and alpha: a mask of 9 writes red and alpha.
  glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
  _gl.color_write = mask;
}

// Clears and blits ignore the scissor and the write masks; the next draw puts them back.
void DeviceContext::before_clear()
{
  // OpenGL applies the scissor and the write masks to clears as well, so they are opened first;
  // otherwise part of the target or some channels would keep their old contents.
  set_scissor_test(false);
  set_color_write(15);
  set_depth_write(true);
  // The dirty bits alone would not bring the state back: the apply functions return early when the
  // object's uid matches the cached one. The value ~0 matches no object, so the next draw sets
  // everything again.
  _gl.rasterizer = _gl.blend = _gl.depth = ~0ull;
  _dirty |= dirty_raster | dirty_blend | dirty_depth;
}

void DeviceContext::before_blit()
{
  before_clear();
  // An impossible framebuffer name makes apply_targets bind again even if the targets are the same
  // as before the blit.
  _gl.fbo = ~0u;
  _dirty |= dirty_targets;
}

void DeviceContext::apply_targets()
{
  uint32_t count = 0;
  // count ends as the highest used slot plus one, so gaps are kept: views in slots 0 and 2 give 3,
  // with slot 1 empty.
  for (uint32_t i = 0; i < max_render_targets; ++i)
    if (_state.rtv[i]) count = i + 1;
  DepthStencilView* dsv = _state.dsv.get();
  // Kept as a member because apply tests it on every draw, also on those where the targets are not
  // dirty and this function does not run.
  _has_targets = count || dsv;
  if (!_has_targets) return;
  uint32_t fbo;
  // A single view in slot 0, or a depth view alone, brings its own framebuffer; other combinations
  // are asked of the device.
  if (count == 1 && !dsv)
    fbo = _state.rtv[0]->framebuffer();
  else if (count == 0)
    fbo = dsv->framebuffer();
  else
    fbo = _device->framebuffer_for(_state.rtv, count, dsv);
  if (fbo != _gl.fbo) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    _gl.fbo = fbo;
  }
}

void DeviceContext::apply_raster()
{
  static const RasterizerDesc defaults;
  const RasterizerDesc& d = _state.rasterizer ? _state.rasterizer->desc() : defaults;
  // Id 0 stands for the default description used when no object is bound, here and in the depth
  // and blend functions, so no real object may have uid 0.
  const uint64_t id = _state.rasterizer ? _state.rasterizer->uid() : 0;
  if (id == _gl.rasterizer) return;
  _gl.rasterizer = id;
  if (d.cull_mode == CullMode::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
  }
  // With the upper-left clip origin, facing comes out as the engine's convention states it.
  glFrontFace(d.front_counter_clockwise ? GL_CCW : GL_CW);
  glPolygonMode(GL_FRONT_AND_BACK, d.fill_mode == FillMode::Wireframe ? GL_LINE : GL_FILL);
  set_scissor_test(d.scissor_enable);
  // The two settings are opposites: depth clamping in OpenGL switches off clipping against the
  // near and far planes.
  d.depth_clip_enable ? glDisable(GL_DEPTH_CLAMP) : glEnable(GL_DEPTH_CLAMP);
  if (d.depth_bias || d.slope_scaled_depth_bias) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Offset is enabled per polygon mode, so the line switch is needed for the bias to hold in
    // wireframe as well.
    glEnable(GL_POLYGON_OFFSET_LINE);
    // OpenGL takes the slope factor first and the constant bias second.
    glPolygonOffset(d.slope_scaled_depth_bias, float(d.depth_bias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
  }
}

void DeviceContext::apply_depth()
{
  static const DepthStencilDesc defaults;
  const DepthStencilDesc& d = _state.depth_stencil ? _state.depth_stencil->desc() : defaults;
  const uint64_t id = _state.depth_stencil ? _state.depth_stencil->uid() : 0;
  if (id == _gl.depth) return;
  _gl.depth = id;
  if (d.depth_enable) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(depth_func(d.depth_func));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // Sent through the cached setter because before_clear changes the mask as well, and both have to
  // agree on what OpenGL holds.
  set_depth_write(d.depth_write_mask == DepthWriteMask::All);
}

void DeviceContext::apply_blend()
{
  static const BlendDesc defaults;
  const BlendDesc& d = _state.blend ? _state.blend->desc() : defaults;
  // Sent before the early return: the factor is set along with the blend object but is not part of
  // it, so it can change while the uid stays the same.
  glBlendColor(_state.blend_factor[0], _state.blend_factor[1], _state.blend_factor[2], _state.blend_factor[3]);
  const uint64_t id = _state.blend ? _state.blend->uid() : 0;
  if (id == _gl.blend) return;
  _gl.blend = id;
  // The first target's description is applied to all colour targets, through calls that are not
  // indexed by target.
  const RenderTargetBlendDesc& t = d.target[0];
  if (t.blend_enable) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(blend_factor(t.src_blend), blend_factor(t.dest_blend), blend_factor(t.src_blend_alpha),
                        blend_factor(t.dest_blend_alpha));
    glBlendEquationSeparate(blend_equation(t.blend_op), blend_equation(t.blend_op_alpha));
  } else {
    glDisable(GL_BLEND);
  }
  set_color_write(t.write_mask);
}

void DeviceContext::apply_shaders()
{
  // Pipelines are looked up by pair of shaders. The pixel shader may be null here, as apply
  // insists only on a vertex shader.
  uint32_t p = _device->pipeline_for(_state.vs.get(), _state.ps.get());
  if (p != _gl.pipeline) {
    glBindProgramPipeline(p);
    _gl.pipeline = p;
  }
}

void DeviceContext::apply_vertex_input(bool indexed)
{
  InputLayout* il = _state.input_layout.get();
  // A draw needs a vertex array bound in core OpenGL even when it reads no attributes, so draws
  // without a layout share an empty one, made on first use and cached under id 0.
  if (!il && !_empty_vao) glCreateVertexArrays(1, &_empty_vao);
  const uint32_t vao = il ? il->_vao : _empty_vao;
  const uint64_t vao_id = il ? il->uid() : 0;
  if (vao_id != _gl.vao) {
    glBindVertexArray(vao);
    _gl.vao = vao_id;
    // Buffer bindings belong to the vertex array, while _gl describes just the one that is bound.
    // After a switch the cached entries say nothing about the new one and are marked unknown, so
    // they are all set again.
    std::fill(std::begin(_gl.vb), std::end(_gl.vb), unknown);
    _gl.ib = unknown;
  }
  if (il) {
    // Walks only the slots the layout uses, one set bit at a time; buffers bound elsewhere cost
    // nothing.
    for (uint32_t slots = il->_slots; slots; slots &= slots - 1) {
      const uint32_t i = uint32_t(__builtin_ctz(slots));
      const Buffer* b = _state.vb[i].get();
      const uint64_t id = b ? b->uid() : 0;
      // Stride and offset are compared too, since the same buffer is often rebound at another
      // offset.
      if (id != _gl.vb[i] || _state.vb_stride[i] != _gl.vb_stride[i] || _state.vb_offset[i] != _gl.vb_offset[i]) {
        glVertexArrayVertexBuffer(vao, i, b ? b->_gl : 0, GLintptr(_state.vb_offset[i]), GLsizei(_state.vb_stride[i]));
        _gl.vb[i] = id;
        _gl.vb_stride[i] = _state.vb_stride[i];
        _gl.vb_offset[i] = _state.vb_offset[i];
      }
    }
  }
  // A draw without indices leaves the index buffer unset. apply makes up for it by comparing the
  // cached index buffer at each indexed draw, even with no vertex state dirty.
  if (indexed) {
    const uint64_t id = _state.ib ? _state.ib->uid() : 0;
    if (id != _gl.ib) {
      glVertexArrayElementBuffer(vao, _state.ib ? _state.ib->_gl : 0);
      _gl.ib = id;
    }
  }
}

void DeviceContext::apply_constant_buffers()
{
  // k counts the vertex slots first, then the pixel slots, and is also the uniform binding point.
  // With 14 slots per stage, k = 16 would be pixel slot 2.
  for (uint32_t k = 0; k < 2 * max_constant_buffers; ++k) {
    const Buffer* b = _state.cb[k / max_constant_buffers][k % max_constant_buffers].get();
    uint64_t& held = _gl.ubo[k];
    // A buffer without an OpenGL store, or whose CPU copy is smaller than its declared size, is
    // treated as no buffer: the upload below reads byte_width bytes from that copy.
    if (!b || !b->_gl || b->_cpu.size() < b->_desc.byte_width) {
      if (held != 0 || _gl.ubo_slot_bound[k]) {
        glBindBufferBase(GL_UNIFORM_BUFFER, k, 0);
        held = 0;
        _gl.ubo_slot_bound[k] = false;
      }
      continue;
    }
    // All three have to match: the same buffer, the same contents, and the slot's own store still
    // bound after a possible regrowth.
    if (held == b->uid() && _gl.ubo_version[k] == b->_version && _gl.ubo_slot_bound[k]) continue;
    const uint32_t size = b->_desc.byte_width;
    if (_cb_slot_size[k] < size) {
      // Grown to the largest buffer set in the slot; a new store needs a new binding.
      if (!_cb_slot[k]) glCreateBuffers(1, &_cb_slot[k]);
      glNamedBufferData(_cb_slot[k], size, nullptr, GL_DYNAMIC_DRAW);
      _cb_slot_size[k] = size;
      _gl.ubo_slot_bound[k] = false;
    }
    // The shader reads the slot's own store, filled from the CPU copy, and not the buffer's. That
    // is why update_subresource may leave a constant buffer's own store stale. A buffer bound in
    // two slots is uploaded to each.
    glNamedBufferSubData(_cb_slot[k], 0, size, b->_cpu.data());
    if (!_gl.ubo_slot_bound[k]) {
      glBindBufferBase(GL_UNIFORM_BUFFER, k, _cb_slot[k]);
      _gl.ubo_slot_bound[k] = true;
    }
    held = b->uid();
    _gl.ubo_version[k] = b->_version;
  }
}

void DeviceContext::apply_textures()
{
  // With no pixel shader there are no samplers to fill. Clearing the dirty bit afterwards loses
  // nothing, as ps_set_shader sets it again.
  if (!_state.ps) return;
  for (const ShaderSampler& p : _state.ps->_code.samplers) {
    const uint32_t unit = first_texture_unit(ShaderStage::Pixel) + p.unit;
    const ShaderResourceView* v = _state.srv[p.texture].get();
    const uint64_t tex = v ? v->uid() : (p.cube ? null_cube : 0);
    if (tex != _gl.texture[unit]) {
      glBindTextureUnit(unit, v ? v->_gl : _device->_null_texture[p.cube ? 1 : 0]);
      _gl.texture[unit] = tex;
    }
    const SamplerState* s = _state.sampler[p.sampler].get();
    const uint64_t smp = s ? s->uid() : 0;
    if (smp != _gl.sampler[unit]) {
      // Slots without a sampler object use the device's default one, cached as id 0.
      glBindSampler(unit, s ? s->_gl : _device->_default_sampler);
      _gl.sampler[unit] = smp;
    }
  }
}

bool DeviceContext::apply(bool indexed)
{
  // Targets come first because the test below reads the _has_targets flag this sets.
  if (_dirty & dirty_targets) apply_targets();
  if (!_has_targets || !_state.vs || primitive_mode(_state.topology) == GL_NONE) return false;
  if (_dirty & dirty_viewport) {
    const Viewport& v = _state.viewport;
    glViewportIndexedf(0, v.x, v.y, v.width, v.height);
    glDepthRangeIndexed(0, v.min_depth, v.max_depth);
  }
  if (_dirty & dirty_scissor) {
    const Rect& r = _state.scissor;
    // OpenGL rejects a negative size, so an inverted rectangle becomes an empty one: left 50 and
    // right 20 give width 0.
    glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
  }
  if (_dirty & dirty_raster) apply_raster();
  if (_dirty & dirty_depth) apply_depth();
  if (_dirty & dirty_blend) apply_blend();
  if (_dirty & dirty_shaders) apply_shaders();
  // The index buffer is part of the vertex array, so a change of either re-checks both.
  if (_dirty & dirty_vertex) apply_vertex_input(indexed);
  else if (indexed && (_state.ib ? _state.ib->uid() : 0) != _gl.ib) apply_vertex_input(true);
  if (_dirty & dirty_cbuffers) apply_constant_buffers();
  if (_dirty & dirty_textures) apply_textures();
  // Cleared only once everything has been applied. A draw refused above leaves the bits set, so
  // the next one that goes through still sends the pending changes.
  _dirty = 0;
  return true;
}

// ---- draws ----

void DeviceContext::draw(uint32_t vertex_count, uint32_t start_vertex)
{
  if (_deferred) return record(Command::Draw, [=](DeviceContext& c) { c.draw(vertex_count, start_vertex); });
  if (!apply(false)) return;
  glDrawArrays(primitive_mode(_state.topology), GLint(start_vertex), GLsizei(vertex_count));
}

void DeviceContext::draw_instanced(uint32_t vertex_count, uint32_t instance_count, uint32_t start_vertex, uint32_t start_instance)
{
  if (_deferred)
    return record(Command::Draw, [=](DeviceContext& c) { c.draw_instanced(vertex_count, instance_count, start_vertex, start_instance); });
  if (!apply(false)) return;
  glDrawArraysInstancedBaseInstance(primitive_mode(_state.topology), GLint(start_vertex), GLsizei(vertex_count),
                                    GLsizei(instance_count), start_instance);
}

void DeviceContext::draw_indexed(uint32_t index_count, uint32_t start_index, int32_t base_vertex)
{
  // Forwards as one instance, and the recording happens in there, so the command is recorded once.
  draw_indexed_instanced(index_count, 1, start_index, base_vertex, 0);
}

void DeviceContext::draw_indexed_instanced(uint32_t index_count, uint32_t instance_count, uint32_t start_index,
                                           int32_t base_vertex, uint32_t start_instance)
{
  // The index buffer and its format are checked at replay and not here, against the bindings the
  // replaying context has then.
  if (_deferred)
    return record(Command::Draw, [=](DeviceContext& c) {
      c.draw_indexed_instanced(index_count, instance_count, start_index, base_vertex, start_instance);
    });
  const bool wide = _state.ib_format == Format::R32_UInt;
  // Only 16-bit and 32-bit indices are drawn; without an index buffer or with another format the
  // draw is dropped before any state is applied.
  if (!_state.ib || !(wide || _state.ib_format == Format::R16_UInt)) return;
  if (!apply(true)) return;
  // OpenGL takes a byte offset, passed as a pointer: start index 6 with 16-bit indices and a
  // binding offset of 100 gives 112. The widening keeps a large start index from overflowing 32
  // bits.
  const uintptr_t offset = _state.ib_offset + uintptr_t(start_index) * (wide ? 4 : 2);
  glDrawElementsInstancedBaseVertexBaseInstance(primitive_mode(_state.topology), GLsizei(index_count),
                                                wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                                reinterpret_cast<const void*>(offset), GLsizei(instance_count), base_vertex,
                                                start_instance);
}

// ---- clears ----

void DeviceContext::clear_render_target_view(RenderTargetView* view, const float color[4])
{
  if (!view) return;
  if (_deferred) {
    // The colour is copied, as the caller's array may be gone by the time of the replay.
    std::array<float, 4> c4{color[0], color[1], color[2], color[3]};
    return record(Command::ClearTarget, [v = Ref<RenderTargetView>(view), c4](DeviceContext& c) { c.clear_render_target_view(v.get(), c4.data()); });
  }
  before_clear();
  // A view of the bound targets is cleared through the framebuffer the draws use: clearing through
  // another one makes llvmpipe switch framebuffers, run a scene of its own for the clear and load the
  // cleared tiles back for the next draw.
  for (uint32_t i = 0; i < max_render_targets; ++i)
    if (_state.rtv[i].get() == view) {
      // Called whether or not the targets are dirty, so that _gl.fbo surely holds them. The slot
      // number i then names the colour buffer to clear.
      apply_targets();
      glClearNamedFramebufferfv(_gl.fbo, GL_COLOR, GLint(i), color);
      return;
    }
  // In its own framebuffer the view is the only colour buffer, hence index 0.
  glClearNamedFramebufferfv(view->framebuffer(), GL_COLOR, 0, color);
}

void DeviceContext::clear_depth_stencil_view(DepthStencilView* view, uint32_t clear_flags, float depth, uint8_t stencil)
{
  if (!view) return;
  if (_deferred)
    return record(Command::ClearDepth, [v = Ref<DepthStencilView>(view), clear_flags, depth, stencil](DeviceContext& c) {
      c.clear_depth_stencil_view(v.get(), clear_flags, depth, stencil);
    });
  if (!(clear_flags & clear_depth)) return; // the stencil buffer is never read
  before_clear();
  // As with colour: if the view is bound, it is cleared through the framebuffer of the current
  // targets.
  if (_state.dsv.get() == view) {
    apply_targets();
    glClearNamedFramebufferfv(_gl.fbo, GL_DEPTH, 0, &depth);
    return;
  }
  glClearNamedFramebufferfv(view->framebuffer(), GL_DEPTH, 0, &depth);
}

// ---- data ----

void DeviceContext::update_subresource(Resource* dst, uint32_t sub, const Box* box, const void* data, uint32_t row_pitch,
                                       uint32_t depth_pitch)
{
  if (!dst || !data) return;
  (void)depth_pitch;
  if (dst->kind() == Resource::Kind::Buffer) {
    Buffer& b = *static_cast<Buffer*>(dst);
    // Dynamic buffers are written through map and unmap instead; a buffer has just one
    // subresource.
    if (sub != 0 || b._desc.usage != Usage::Default) {
      os::report(os::ReportLevel::Warning, ContextChannel, "update_subresource: only default-usage buffers take updates\n");
      return;
    }
    uint32_t offset = 0, size = b._desc.byte_width;
    if (box) {
      // For a buffer the box counts bytes and only left and right matter. The check runs before
      // recording too, so the replayed box is known to fit.
      if (box->right <= box->left || box->right > b._desc.byte_width) return;
      offset = box->left;
      size = box->right - box->left;
    }
    if (_deferred) {
      // The data travels in the list, right behind the command.
      struct RecordedBufferUpdate {
        Ref<Buffer> buffer;
        Box box;
        void operator()(DeviceContext& c) const
        {
          // Valid only because the object lies in the stream with its data right behind it; called
          // on a copy elsewhere it would read unrelated memory.
          c.update_subresource(buffer.get(), 0, &box, CommandStream::bytes_after(this), 0, 0);
        }
        // The buffer object first, then (it is in the cache by then) the bytes the update writes.
        void prefetch(int stage) const
        {
          // Stage 0 merely asks for the address. Stage 1 reads the object's fields, which is cheap
          // only if the earlier request has had time to arrive.
          const Buffer* b = buffer.get();
          if (stage == 0) {
            __builtin_prefetch(b);
            __builtin_prefetch(reinterpret_cast<const unsigned char*>(b) + 64);
          } else if (b->_cpu.size() > box.left) {
            // The second argument asks for the line for writing. The size test above keeps the
            // address inside the copy and skips buffers that have none.
            __builtin_prefetch(b->_cpu.data() + box.left, 1);
          }
        }
      };
      // The box is given in absolute bytes: offset 16 and size 32 become left 16 and right 48,
      // which the replayed call turns back into the same offset and size.
      void* bytes = _commands.push(RecordedBufferUpdate{Ref<Buffer>(&b), Box{offset, 0, 0, offset + size, 1, 1}}, size);
      // The data can be filled in only now, as push decides where the command and the room behind
      // it lie.
      std::memcpy(bytes, data, size);
      _kinds.push_back(Command::Update);
      return;
    }
    // Constant buffers are written to the CPU copy alone, since apply_constant_buffers uploads
    // from there. The mark tells that the buffer's own store is behind; copy_resource brings it up
    // to date before copying from it.
    if (b._desc.bind_flags & bind_constant_buffer) {
      std::memcpy(b._cpu.data() + offset, data, size);
      b._gl_stale = true;
    } else {
      glNamedBufferSubData(b._gl, GLintptr(offset), GLsizeiptr(size), data);
    }
    note_buffer_written(b);
    return;
  }

  Texture2D& t = *static_cast<Texture2D*>(dst);
  Region r;
  if (t._fi->depth || !texture_region(t, sub, box, r)) {
    os::report(os::ReportLevel::Warning, ContextChannel, "update_subresource: subresource %u or its box does not fit the texture\n", sub);
    return;
  }
  // For block formats the rows are rows of blocks, so sizes and copies below work alike for
  // compressed and plain textures.
  const uint32_t row = format_row_pitch(*t._fi, r.w), rows = format_rows(*t._fi, r.h);
  std::vector<uint8_t> tmp;
  const uint8_t* src = pack_rows(static_cast<const uint8_t*>(data), row_pitch, row, rows, tmp);
  if (_deferred) {
    // The copy is already tight and is replayed with row as its pitch, so pack_rows then returns
    // it as it is.
    std::vector<uint8_t> copy(src, src + size_t(row) * rows);
    // The resolved region is recorded, so a null box turns into one covering the whole level.
    Box bx{r.x, r.y, 0, r.x + r.w, r.y + r.h, 1};
    return record(Command::Update, [tex = Ref<Texture2D>(&t), sub, bx, copy = std::move(copy), row](DeviceContext& c) {
      c.update_subresource(tex.get(), sub, &bx, copy.data(), row, 0);
    });
  }
  if (t._desc.usage == Usage::Staging) {
    const uint32_t pitch = format_row_pitch(*t._fi, level_dim(t._desc.width, r.level));
    // Start of the subresource, plus the full rows above the box, plus the bytes left of it. With
    // 4 bytes a texel and a level 64 wide, x 8 and y 2 give 2 * 256 + 32 = 544 bytes.
    uint8_t* base = t._cpu.data() + t._offsets[sub] + size_t(format_rows(*t._fi, r.y)) * pitch + format_row_pitch(*t._fi, r.x);
    for (uint32_t i = 0; i < rows; ++i) std::memcpy(base + size_t(i) * pitch, src + size_t(i) * row, row);
    return;
  }
  // OpenGL addresses the faces of a cube map as layers of a 3D update, so the slice goes in as z
  // with a depth of 1.
  const bool cube = t._target == GL_TEXTURE_CUBE_MAP;
  if (t._fi->block) {
    const GLsizei bytes = GLsizei(size_t(row) * rows);
    if (cube)
      glCompressedTextureSubImage3D(t._gl, GLint(r.level), GLint(r.x), GLint(r.y), GLint(r.slice), GLsizei(r.w), GLsizei(r.h), 1,
                                    t._fi->gl_internal, bytes, src);
    else
      glCompressedTextureSubImage2D(t._gl, GLint(r.level), GLint(r.x), GLint(r.y), GLsizei(r.w), GLsizei(r.h), t._fi->gl_internal,
                                    bytes, src);
  } else if (cube) {
    glTextureSubImage3D(t._gl, GLint(r.level), GLint(r.x), GLint(r.y), GLint(r.slice), GLsizei(r.w), GLsizei(r.h), 1,
                        t._fi->gl_format, t._fi->gl_type, src);
  } else {
    glTextureSubImage2D(t._gl, GLint(r.level), GLint(r.x), GLint(r.y), GLsizei(r.w), GLsizei(r.h), t._fi->gl_format,
                        t._fi->gl_type, src);
  }
}

Result DeviceContext::map(Resource* resource, uint32_t sub, MapType type, uint32_t flags, MappedSubresource* out)
{
  (void)flags;
  if (!resource || !out) return result_invalid_arg;
  *out = MappedSubresource{};
  // The mapped memory is needed at once, which a recording cannot give; the caller gets an error
  // and an emptied result.
  if (_deferred) return result_invalid_call;
  const bool write = type == MapType::WriteDiscard || type == MapType::WriteNoOverwrite;
  if (resource->kind() == Resource::Kind::Buffer) {
    Buffer& b = *static_cast<Buffer*>(resource);
    if (sub != 0 || b._mapped) return result_invalid_arg;
    // Dynamic buffers accept only the two write types, staging buffers only types other than
    // those, and the remaining usages cannot be mapped.
    if (b._desc.usage == Usage::Dynamic ? !write : (b._desc.usage != Usage::Staging || write)) return result_invalid_arg;
    // The value ~0 marks a store that no unmap has written yet, which needs no wait. Otherwise
    // fences in the ring up to the writing frame are waited for.
    if (b._in_place && b._written_frame != ~0ull) wait_for_frame(b._written_frame);
    b._mapped = true;
    out->data = b._in_place ? b._in_place : b._cpu.data();
    out->row_pitch = out->depth_pitch = b._desc.byte_width;
    return result_ok;
  }
  Texture2D& t = *static_cast<Texture2D*>(resource);
  if (t._desc.usage != Usage::Staging || write || sub >= t.subresource_count()) return result_invalid_arg;
  const uint32_t level = sub % t._desc.mip_levels;
  out->data = t._cpu.data() + t._offsets[sub];
  out->row_pitch = format_row_pitch(*t._fi, level_dim(t._desc.width, level));
  out->depth_pitch = uint32_t(format_level_size(*t._fi, level_dim(t._desc.width, level), level_dim(t._desc.height, level)));
  // Textures count their maps, where buffers refuse a second one, so several subresources can be
  // mapped at the same time.
  ++t._mapped;
  return result_ok;
}

void DeviceContext::unmap(Resource* resource, uint32_t sub)
{
  (void)sub;
  // The largest value stands for everything; it is cut to the buffer's size below.
  unmap_written(resource, ~0u);
}

void DeviceContext::unmap_written(Resource* resource, uint32_t written)
{
  if (!resource || _deferred) return;
  if (resource->kind() == Resource::Kind::Buffer) {
    Buffer& b = *static_cast<Buffer*>(resource);
    if (!b._mapped) return;
    b._mapped = false;
    // A staging buffer was mapped for reading, so there is nothing to send and its version stays.
    if (b._desc.usage != Usage::Dynamic) return;
    // Only what was written is sent, into the store in place: respecifying a large ring's store at
    // every unmap cost a new allocation and a copy of all of it. Draws already issued are not
    // affected, as OpenGL orders the write after them.
    const uint32_t n = std::min(written, b._desc.byte_width);
    // A store mapped in place already holds what was written.
    if (n && !b._in_place) glNamedBufferSubData(b._gl, 0, GLsizeiptr(n), b._cpu.data());
    // Remembered so that the next map of this store can wait for the frame that used it.
    if (b._in_place) b._written_frame = _frame;
    note_buffer_written(b);
    return;
  }
  Texture2D& t = *static_cast<Texture2D*>(resource);
  if (t._mapped) --t._mapped;
}

void DeviceContext::copy_resource(Resource* dst, Resource* src)
{
  // Tested before recording, so a copy that could do nothing takes no room in the list.
  if (!dst || !src || dst == src || dst->kind() != src->kind()) return;
  if (_deferred) return record(Command::Copy, [d = Ref<Resource>(dst), s = Ref<Resource>(src)](DeviceContext& c) { c.copy_resource(d.get(), s.get()); });
  if (dst->kind() == Resource::Kind::Buffer) {
    Buffer& d = *static_cast<Buffer*>(dst);
    Buffer& s = *static_cast<Buffer*>(src);
    const uint32_t n = d._desc.byte_width;
    if (n != s._desc.byte_width || d._desc.usage == Usage::Immutable) return;
    const bool d_cpu = d._desc.usage == Usage::Staging, s_cpu = s._desc.usage == Usage::Staging;
    // The source's store may be behind its CPU copy after an update, and two of the cases below
    // read from the store.
    s.sync_gl_store();
    d._gl_stale = false; // all of it is written below
    // Staging resources live in CPU memory, so each of the four pairings of source and destination
    // needs its own way of copying.
    if (s_cpu && d_cpu) std::memcpy(d._cpu.data(), s._cpu.data(), n);
    else if (d_cpu) glGetNamedBufferSubData(s._gl, 0, n, d._cpu.data());
    else if (s_cpu) {
      // Some buffers outside staging keep a CPU copy as well, which apply_constant_buffers uploads
      // from; it has to change together with the store.
      if (!d._cpu.empty()) std::memcpy(d._cpu.data(), s._cpu.data(), n);
      glNamedBufferSubData(d._gl, 0, n, s._cpu.data());
    } else {
      glCopyNamedBufferSubData(s._gl, d._gl, 0, 0, n);
      // The new contents exist only on the GPU here, so the CPU copy is read back, which waits for
      // the copy to finish.
      if (!d._cpu.empty()) glGetNamedBufferSubData(d._gl, 0, n, d._cpu.data());
    }
    note_buffer_written(d);
    return;
  }
  Texture2D& d = *static_cast<Texture2D*>(dst);
  Texture2D& s = *static_cast<Texture2D*>(src);
  const Texture2DDesc &dd = d._desc, &sd = s._desc;
  if (dd.width != sd.width || dd.height != sd.height || dd.mip_levels != sd.mip_levels || dd.array_size != sd.array_size ||
      dd.format != sd.format || dd.usage == Usage::Immutable) {
    os::report(os::ReportLevel::Warning, ContextChannel, "copy_resource: textures differ in size, levels or format\n");
    return;
  }
  const FormatInfo& fi = *s._fi;
  // Both textures have the same levels and slices by now, so one subresource number serves for
  // both.
  for (uint32_t sub = 0; sub < s.subresource_count(); ++sub) {
    const uint32_t level = sub % sd.mip_levels, slice = sub / sd.mip_levels;
    const uint32_t w = level_dim(sd.width, level), h = level_dim(sd.height, level);
    const size_t size = format_level_size(fi, w, h);
    const bool d_cpu = dd.usage == Usage::Staging, s_cpu = sd.usage == Usage::Staging;
    if (d_cpu && s_cpu) {
      std::memcpy(d._cpu.data() + d._offsets[sub], s._cpu.data() + s._offsets[sub], size);
    } else if (d_cpu) {
      uint8_t* out = d._cpu.data() + d._offsets[sub];
      // For a cube map z picks the face to read; other targets read layer 0.
      const GLint z = s._target == GL_TEXTURE_CUBE_MAP ? GLint(slice) : 0;
      if (fi.block)
        glGetCompressedTextureSubImage(s._gl, GLint(level), 0, 0, z, GLsizei(w), GLsizei(h), 1, GLsizei(size), out);
      else
        glGetTextureSubImage(s._gl, GLint(level), 0, 0, z, GLsizei(w), GLsizei(h), 1, fi.gl_format, fi.gl_type, GLsizei(size), out);
      if (fi.format == Format::D24_UNorm_S8_UInt) {
        // OpenGL packs depth above stencil; the device format keeps depth in the low 24 bits.
        for (size_t i = 0; i + 4 <= size; i += 4) {
          uint32_t v;
          std::memcpy(&v, out + i, 4);
          // Rotates the value right by 8 bits: 0x80000001, depth 0x800000 over stencil 0x01,
          // becomes 0x01800000.
          v = (v >> 8) | (v << 24);
          std::memcpy(out + i, &v, 4);
        }
      }
    } else if (s_cpu) {
      // Depth formats are passed over because update_subresource refuses them.
      if (fi.depth) continue;
      update_subresource(&d, sub, nullptr, s._cpu.data() + s._offsets[sub], format_row_pitch(fi, w), 0);
    } else {
      // Copies the texels as they are on the GPU, with no conversion, which the equal formats
      // checked above allow.
      glCopyImageSubData(s._gl, s._target, GLint(level), 0, 0, GLint(slice), d._gl, d._target, GLint(level), 0, 0, GLint(slice),
                         GLsizei(w), GLsizei(h), 1);
    }
  }
}

void DeviceContext::generate_mips(ShaderResourceView* view)
{
  if (!view) return;
  if (_deferred) return record(Command::GenerateMips, [v = Ref<ShaderResourceView>(view)](DeviceContext& c) { c.generate_mips(v.get()); });
  const Texture2D& t = *view->_texture;
  // Levels are generated only for textures created with the flag; for others the call does
  // nothing.
  if (!(t._desc.misc_flags & misc_generate_mips)) return;
  glGenerateTextureMipmap(t._gl);
}

// ---- state and command lists ----

void DeviceContext::clear_state()
{
  set_state(ContextState{});
  // Resetting the recording context alone would not be enough: the replaying one must drop its
  // bindings at the same point for the two to stay in step.
  if (_deferred) record(Command::ClearState, [](DeviceContext& c) { c.clear_state(); });
}

void DeviceContext::flush()
{
  if (!_deferred) glFlush();
}

Result DeviceContext::finish_command_list(bool restore_deferred_state, CommandList** out)
{
  if (!out) return result_invalid_arg;
  *out = nullptr;
  if (!_deferred) return result_invalid_call;
  // A spare list comes emptied, its vectors keeping their room: after the swaps the context records
  // into the room the spare's last recording left.
  CommandList* list = _spare ? _spare.detach() : new CommandList();
  // Swapping exchanges the blocks without moving any command, so data reached relative to a
  // command's own address stays valid.
  list->_commands.swap(_commands);
  list->_kinds.swap(_kinds);
  list->_label_text.swap(_label_text);
  _commands.clear();
  _kinds.clear();
  _kinds.reserve(list->_kinds.size()); // the next list is most likely as long
  _label_text.clear();
  _event_depth = 0;
  // The full state, with its references, becomes the first command of the next list. Without it
  // that list starts from empty bindings, which is also what execute_command_list sets up;
  // recorded constant buffers rely on this match.
  if (restore_deferred_state)
    record(Command::RestoreState, [s = _state](DeviceContext& c) { c.set_state(s); }); // the next list starts from these bindings
  else
    _state = ContextState{};
  *out = list;
  return result_ok;
}

void DeviceContext::recycle_command_list(CommandList* list)
{
  if (!list) return;
  // The caller's reference is taken over either way. Reuse needs it to be the only one, since
  // another holder could still replay the list.
  if (!_deferred || list->ref_count() != 1) {
    list->release();
    return;
  }
  // Its commands hold references to buffers and views: they go now, as a release would have let them.
  list->_commands.clear();
  list->_kinds.clear();
  list->_label_text.clear();
  // Adopting keeps the caller's reference instead of adding one, so the count stays at 1 for
  // finish_command_list to pass on.
  _spare = Ref<CommandList>::adopt(list);
}

void DeviceContext::execute_command_list(CommandList* list, bool restore_context_state)
{
  if (!list || _deferred) return;
  ContextState saved;
  if (restore_context_state) saved = _state;
  // A replay starts from empty bindings whatever the caller had bound, matching the state the list
  // was recorded from.
  set_state(ContextState{});
  list->_commands.run(*this);
  // Bindings left by the list do not leak out: the caller gets its own back, or none. Only _state
  // is replaced; _gl still knows what OpenGL holds, so unchanged settings are not sent again.
  set_state(restore_context_state ? saved : ContextState{});
}

void DeviceContext::begin_event(const char* label)
{
  if (_deferred) {
    // The text travels in the list behind its command, so recording a label allocates nothing.
    const char* text = label ? label : "";
    // The terminating zero is counted and copied, because the replay reads the text as a plain C
    // string.
    const size_t n = std::strlen(text) + 1;
    // Labels are also gathered here one after another, each with its zero, in the order of the
    // BeginEvent kinds.
    _label_text.insert(_label_text.end(), text, text + n);
    struct RecordedEvent {
      void operator()(DeviceContext& c) const { c.begin_event(reinterpret_cast<const char*>(CommandStream::bytes_after(this))); }
    };
    std::memcpy(_commands.push(RecordedEvent{}, n), text, n);
    _kinds.push_back(Command::BeginEvent);
    return;
  }
  // A length of -1 tells OpenGL that the label ends at its zero.
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, label ? label : "");
  ++_event_depth;
}

void DeviceContext::end_event()
{
  if (_deferred) return record(Command::EndEvent, [](DeviceContext& c) { c.end_event(); });
  // An end without a begin is ignored, as popping OpenGL's outermost debug group is an error.
  if (_event_depth == 0) return;
  glPopDebugGroup();
  --_event_depth;
}

} // namespace gpu
