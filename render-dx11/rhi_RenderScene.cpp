/*
 * Records the draws of a render scene into command lists for the device. create_render_scene takes
 * one pool entry per list and gives it the immediate context or two deferred contexts of its own.
 * begin binds and clears the targets, the buffer and raster setters note the wanted state in the
 * entry, and prepare_draw sends what changed just before a draw is issued. end finishes a deferred
 * list into main_list and updater_list, or hands an immediate one back to the pool. Setters and
 * draws belong between begin and end, with the pipeline state set before the vertex buffers.
 */
#include "render-dx11/rhi_RenderScene.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>

#include "Core/core_StatCounters.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "render-dx11/rhi_VertexLayout.h"

namespace rhi {

namespace {

constexpr const char* scene_channel = "rhi.RenderScene";

CommandList* resolve_list(Handle h) { return command_list_pool().resolve(h); }

// Makes the entry's deferred contexts once; later scenes reuse them.
bool ensure_deferred_contexts(CommandList& cl)
{
  gpu::Device* dev = device();
  if (!dev) return false;
  // Each context has its own check: when the second creation fails, the first stays in the entry
  // and a later attempt makes just the missing one.
  if (!cl.own_context) {
    const gpu::Result r = dev->create_deferred_context(0, &cl.own_context);
    TASSERT_MSG(gpu::succeeded(r), "(((HRESULT)(hr)) >= 0)");
    TASSERT_MSG(cl.own_context, "cl->context");
  }
  if (!cl.own_updater_context) {
    const gpu::Result r = dev->create_deferred_context(0, &cl.own_updater_context);
    TASSERT_MSG(gpu::succeeded(r), "(((HRESULT)(hr)) >= 0)");
    TASSERT_MSG(cl.own_updater_context, "cl->updater_context");
  }
  return cl.own_context && cl.own_updater_context;
}

// Takes the pointer by reference and nulls it, so a second drop or the destructor finds nothing
// left to release.
void drop_list(gpu::CommandList*& list)
{
  if (list) list->release();
  list = nullptr;
}

// Width and height of a mip level: the level's own size, never below one pixel.
uint32_t level_size(uint32_t size, uint32_t level) { return level >= 32 ? 1u : std::max(1u, size >> level); }

// Kinds other than pkLineList are set up as triangles; for a kind primitive_vertex_count does not
// know, the draw then gets 0 vertices.
gpu::Topology topology_of(uint32_t kind) { return kind == pkLineList ? gpu::Topology::LineList : gpu::Topology::TriangleList; }

// Steps 1-5 of every draw; false when nothing can be drawn.
bool prepare_draw(CommandList& cl, uint32_t kind, bool indexed)
{
  // Topology, rasterizer, index buffer and vertex buffers are compared with what this list last
  // sent, and equal values are skipped. The comparison sees these fields, not the context, so code
  // that changes such state directly on the context would leave the fields out of date.
  gpu::DeviceContext* c = cl.context;
  if (!c) return false;
  const uint32_t topology = uint32_t(topology_of(kind));
  if (cl.topology != topology) {
    c->ia_set_primitive_topology(gpu::Topology(topology));
    cl.topology = topology;
  }
  // Null means the raster key was touched since the last lookup. If the lookup returns the object
  // already bound, as when a mode is switched and switched back between draws, no device call
  // follows.
  if (!cl.cached_rasterizer) cl.cached_rasterizer = get_rasterizer_state(cl.raster_key);
  if (cl.cached_rasterizer != cl.bound_rasterizer) {
    c->rs_set_state(cl.cached_rasterizer);
    cl.bound_rasterizer = cl.cached_rasterizer;
  }
  if (indexed && cl.cur_ib != cl.bound_ib) {
    bind_index_buffer(cl.cur_ib, 0, c);
    cl.bound_ib = cl.cur_ib;
  }
  TASSERT_MSG(cl.cur_vstream_count, "cur_vstream_count");
  // The stream count comes from the pipeline state, so a buffer set on a stream beyond it is not
  // bound. The stride is compared too, because the same buffer read with another layout has to be
  // bound again.
  for (uint32_t s = 0; s < cl.cur_vstream_count && s < MaxPacketStreams; ++s) {
    if (cl.cur_vb[s] == cl.bound_vb[s] && cl.cur_vb_stride[s] == cl.bound_vb_stride[s]) continue;
    bind_vertex_buffer(cl.cur_vb[s], s, 0, cl.cur_vb_stride[s], c);
    cl.bound_vb[s] = cl.cur_vb[s];
    cl.bound_vb_stride[s] = cl.cur_vb_stride[s];
  }
  // Sent at each draw without a comparison. apply_const passes these arrays to apply_const_buffer
  // when a buffer is set, and begin nulls them, so a list does not inherit the buffers of its
  // previous recording.
  c->vs_set_constant_buffers(0, MaxDrawConstBuffers, cl.vs_const_buffers);
  c->ps_set_constant_buffers(0, MaxDrawConstBuffers, cl.fs_const_buffers);
  return true;
}

void count_draw(uint32_t kind, uint32_t primitive_count, bool indexed)
{
  StatCounters::add(indexed ? stat.dip : stat.dp, 1, 0);
  // Kinds outside 1 to 3 count as a draw call but add no triangles.
  if (kind >= 1 && kind <= 3) StatCounters::add(stat.triangles, primitive_count, 0);
}

void apply_const(CommandList& cl, Handle buffer, gpu::Buffer* slots[MaxDrawConstBuffers])
{
  if (buffer == InvalidHandle) return;
  ConstBuffer* cb = const_buffer_pool().resolve(buffer);
  if (!cb) return;
  // Uploaded on the main context, just before the draws that follow: a buffer changed between two
  // draws of one frame shows each value in its own draw. A list that has not uploaded this value yet
  // does so even when another list already has, as the lists may replay in another order.
  CommandList::UploadedConst& u = cl.uploaded[handle_index(buffer) % CommandList::UploadSlots];
  // Buffers whose indices are equal modulo UploadSlots share an entry, such as 1 and 1 +
  // UploadSlots, and displace each other. That costs a repeated upload but cannot hide a needed
  // one, since the whole handle is compared along with the version.
  if (u.buffer != buffer || u.version != cb->version) {
    cb->flags |= 1;
    u.buffer = buffer;
    u.version = cb->version;
  }
  apply_const_buffer(*cb, cl.context, slots);
}

} // namespace

// Releases the two own_ contexts and not context, updater_context or annotation: those are
// aliases, either of the own_ pair or of the shared immediate context, which the entry does not
// own.
CommandList::~CommandList()
{
  drop_list(main_list);
  drop_list(updater_list);
  if (own_context) own_context->release();
  if (own_updater_context) own_updater_context->release();
}

ResourcePool<RenderScene>& render_scene_pool()
{
  // Created on first use and not deleted, so entries holding device objects are not destroyed
  // during static destruction at exit.
  static auto* pool = new ResourcePool<RenderScene>(rtRenderScene, "RenderScene");
  return *pool;
}

ResourcePool<CommandList>& command_list_pool()
{
  static auto* pool = new ResourcePool<CommandList>(rtCommandList, "CommandList");
  return *pool;
}

uint32_t primitive_vertex_count(uint32_t kind, uint32_t primitive_count)
{
  if (kind == pkTriangleList) return 3 * primitive_count;
  if (kind == pkLineList) return 2 * primitive_count;
  return 0;
}

Handle create_render_scene(const RenderSceneDesc& desc, uint32_t list_count, Handle* out_lists)
{
  TASSERT_MSG(list_count > 0, "cmd_list_count");
  // Cleared ahead of the early returns, so a caller who gets InvalidHandle finds no old handles in
  // the array. out_lists may be null.
  for (uint32_t i = 0; out_lists && i < list_count; ++i) out_lists[i] = InvalidHandle;
  if (list_count == 0) return InvalidHandle;
  const Handle scene_h = render_scene_pool().allocate();
  RenderScene* scene = render_scene_pool().resolve(scene_h);
  if (!scene) return InvalidHandle;
  scene->command_lists.clear();
  scene->immediate = desc.flags & rsImmediate;
  scene->label = desc.label;
  for (uint32_t d = 0; d < list_count; ++d) {
    const Handle h = command_list_pool().allocate();
    CommandList* cl = resolve_list(h);
    bool ok = cl != nullptr;
    if (ok) {
      cl->desc = desc;
      // With three lists the positions are clFirst, 0 and clLast; a single list carries both bits.
      // begin relies on clFirst to clear the targets once per scene.
      cl->position = uint8_t((d == 0 ? clFirst : 0) | (d + 1 == list_count ? clLast : 0));
      cl->label = desc.label;
      // A reused pool entry can still hold the finished lists of its earlier scene; they are
      // released before the entry serves a new one.
      drop_list(cl->main_list);
      drop_list(cl->updater_list);
      cl->recording = 0;
      if (scene->immediate) {
        cl->context = cl->updater_context = cl->annotation = immediate_context();
        ok = cl->context != nullptr;
      } else {
        ok = ensure_deferred_contexts(*cl);
        cl->context = cl->annotation = cl->own_context;
        cl->updater_context = cl->own_updater_context;
      }
    }
    if (!ok) {
      // A scene missing a list would draw half a pass: none of it is made.
      if (cl) command_list_pool().release(h);
      // The failing entry was not yet added to command_lists, hence its separate release above.
      // The caller's array is blanked again because earlier rounds have already written handles
      // into it.
      for (const Handle made : scene->command_lists) command_list_pool().release(made);
      scene->command_lists.clear();
      render_scene_pool().release(scene_h);
      for (uint32_t i = 0; out_lists && i < list_count; ++i) out_lists[i] = InvalidHandle;
      return InvalidHandle;
    }
    scene->command_lists.add(1, &h);
    if (out_lists) out_lists[d] = h;
  }
  return scene_h;
}

const RenderScene* find_render_scene(Handle scene)
{
  return render_scene_pool().is_valid(scene) ? render_scene_pool().resolve(scene) : nullptr;
}

const CommandList* find_command_list(Handle list)
{
  return command_list_pool().is_valid(list) ? command_list_pool().resolve(list) : nullptr;
}

void CommandList::begin(Handle list, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !cl->context) return;
  gpu::DeviceContext* c = cl->context;
  if (cl->label && cl->annotation) cl->annotation->begin_event(cl->label);

  // Forgets the state of the previous recording so that the first draw sends its own. Wanted and
  // bound buffers both start invalid, therefore equal: a stream or index buffer is bound only once
  // one has been set.
  cl->topology = 0;
  for (uint32_t s = 0; s < MaxPacketStreams; ++s) {
    cl->cur_vb[s] = cl->bound_vb[s] = InvalidHandle;
    cl->cur_vb_stride[s] = cl->bound_vb_stride[s] = 0;
  }
  cl->cur_ib = cl->bound_ib = InvalidHandle;
  cl->cur_pipelinestate = InvalidHandle;
  cl->cur_vertex_layout = 0;
  cl->cur_vstream_count = 0;
  for (uint32_t i = 0; i < MaxDrawConstBuffers; ++i) cl->vs_const_buffers[i] = cl->fs_const_buffers[i] = nullptr;
  cl->raster_key = rkCullBack;
  cl->cached_rasterizer = cl->bound_rasterizer = nullptr;
  cl->full_viewport = gpu::Viewport{0, 0, 0, 0, 0, 1};
  // An emptied table makes the first use of each constant buffer in this recording flag it for
  // upload, even when its version has not changed since the last one.
  for (CommandList::UploadedConst& u : cl->uploaded) u = {InvalidHandle, 0};

  const RenderSceneDesc& d = cl->desc;
  gpu::DepthStencilView* dsv = nullptr;
  // The view stays null when the scene names no depth target; the depth clear further down is then
  // skipped.
  if (d.depth_target == SwapChainDepth) dsv = depth_view();
  else if (d.depth_target != InvalidHandle) dsv = get_depth_stencil_view(d.depth_target);

  gpu::RenderTargetView* views[MaxSceneTargets] = {};
  bool is_back_buffer[MaxSceneTargets] = {};
  const float* clear_color[MaxSceneTargets] = {};
  bool clear[MaxSceneTargets] = {};
  uint32_t count = 0;
  const RenderTargetDesc& t0 = d.targets[0];
  // No texture in target 0 selects the back buffer. Its size is filled in after the targets are
  // bound, so full_viewport is not complete until then.
  if (t0.texture == InvalidHandle) {
    views[0] = back_buffer_view();
    is_back_buffer[0] = true;
  } else {
    views[0] = get_render_target_view(t0.texture, t0.mip_level, t0.face, c);
    uint32_t w = 0, h = 0;
    get_texture_size(t0.texture, &w, &h);
    // The level drawn into, not level 0: a viewport of the full texture would draw past it.
    cl->full_viewport.width = float(level_size(w, t0.mip_level));
    // For a texture 256 high, level 3 gives 256 >> 3 = 32. For one 4 high, level 5 shifts down to
    // 0 and is raised to 1.
    cl->full_viewport.height = float(level_size(h, t0.mip_level));
  }
  clear_color[0] = t0.clear_color;
  clear[0] = t0.clear == 1;
  count = 1;
  for (uint32_t i = 1; i < MaxSceneTargets; ++i) {
    const RenderTargetDesc& t = d.targets[i];
    // Unused targets are closed up instead of leaving a hole: with targets 0 and 2 set, target 2
    // is bound in slot 1 and count is 2.
    if (t.texture == InvalidHandle) continue;
    views[count] = get_render_target_view(t.texture, t.mip_level, t.face, c);
    clear_color[count] = t.clear_color;
    clear[count] = t.clear == 1;
    ++count;
  }
  cl->target_count = count;
  c->om_set_render_targets(count, views, dsv);

  // Only the scene's first list clears. A clear in a later list would wipe out what the lists
  // before it had drawn into the same targets.
  const bool first = (cl->position & clFirst) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!views[i]) continue;
    if (i == 0 && is_back_buffer[0]) {
      if (gpu::Texture2D* bb = back_buffer()) {
        cl->full_viewport.width = float(bb->desc().width);
        cl->full_viewport.height = float(bb->desc().height);
      }
    }
    if (first && clear[i]) c->clear_render_target_view(views[i], clear_color[i]);
  }
  if (first && d.clear_depth == 1 && dsv) c->clear_depth_stencil_view(dsv, gpu::clear_depth, d.depth_clear_value, 0);

  // Four zeros ask for the whole target. This has to follow the loop above, which supplies the
  // back buffer's size.
  if (x || y || width || height) {
    const gpu::Viewport v{float(x), float(y), float(width), float(height), 0, 1};
    c->rs_set_viewports(1, &v);
  } else {
    c->rs_set_viewports(1, &cl->full_viewport);
  }
  cl->recording = 1;
}

void CommandList::end(Handle list)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !cl->context) return;
  if (cl->label && cl->annotation) cl->annotation->end_event();
  cl->recording = 0;
  if (cl->context == immediate_context()) {
    // It drew while it was recorded: nothing waits for the frame end, so the entry goes back now.
    cl->context = cl->updater_context = cl->annotation = nullptr;
    command_list_pool().release(list);
    return;
  }
  // Only deferred contexts get this far. The targets are unbound before finishing because passing
  // true restores the context's state afterwards, which would otherwise keep them bound.
  cl->context->om_set_render_targets(0, nullptr, nullptr);
  // finish_command_list writes new pointers into these fields, so lists left by an earlier begin
  // and end must be released first or they would leak.
  drop_list(cl->updater_list);
  drop_list(cl->main_list);
  cl->updater_context->finish_command_list(true, &cl->updater_list);
  cl->context->finish_command_list(true, &cl->main_list);
}

void CommandList::set_pipeline_state(Handle list, Handle pipeline_state, uint32_t vertex_layout_id)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !cl->context) return;
  // The layout id is part of the comparison, since one pipeline state uses different input layouts
  // for differently laid out buffers. The counter sees actual binds, not repeated requests.
  if (pipeline_state != cl->cur_pipelinestate || vertex_layout_id != cl->cur_vertex_layout) {
    bind_pipeline_state(pipeline_state, vertex_layout_id, cl->context);
    StatCounters::add(stat.set_pipeline_state, 1, 0);
  }
  cl->cur_pipelinestate = pipeline_state;
  cl->cur_vertex_layout = vertex_layout_id;
  cl->cur_vstream_count = pipeline_stream_count(pipeline_state);
  const VertexLayout* layout = vertex_layout_id ? find_vertex_layout(vertex_layout_id) : nullptr;
  // Rewrites the stride of each stream, even when nothing was bound. With layout id 0 they all
  // become 0, which use_vertex_buffer takes as a request for the program's own stride; vertex
  // buffers must therefore be set again after this call.
  for (uint32_t s = 0; s < MaxPacketStreams; ++s)
    cl->cur_vb_stride[s] = layout && s < layout->stream_count() ? layout->stream_stride(s) : 0;
}

void CommandList::set_vertex_buffer(Handle list, Handle buffer, uint32_t stream)
{
  if (CommandList* cl = resolve_list(list)) cl->use_vertex_buffer(buffer, stream);
}

// The use_ methods work on a list that is already resolved; the static forms look the handle up
// first and do nothing when that fails.
void CommandList::use_vertex_buffer(Handle buffer, uint32_t stream)
{
  TASSERT_MSG(cur_pipelinestate != InvalidHandle, "cl->cur_pipelinestate != InvalidHandle");
  if (stream >= MaxPacketStreams) {
    Log::error(scene_channel, "vertex stream %u ignored: a list has %u streams\n", stream, MaxPacketStreams);
    return;
  }
  cur_vb[stream] = buffer;
  // A stride given by a registered layout wins; 0 means there is none, and the pipeline state's
  // stride for the stream fills in.
  if (cur_vb_stride[stream] == 0) cur_vb_stride[stream] = pipeline_stream_stride(cur_pipelinestate, stream);
}

void CommandList::set_index_buffer(Handle list, Handle buffer)
{
  // Just noted here; the buffer is bound by the next indexed draw, and a non-indexed draw leaves
  // it waiting.
  if (CommandList* cl = resolve_list(list)) cl->cur_ib = buffer;
}

void CommandList::set_vertex_const_buffer(Handle list, uint32_t slot, Handle buffer)
{
  (void)slot; // the buffer knows its register
  if (CommandList* cl = resolve_list(list)) cl->use_vertex_const_buffer(buffer);
}

void CommandList::set_fragment_const_buffer(Handle list, uint32_t slot, Handle buffer)
{
  (void)slot;
  if (CommandList* cl = resolve_list(list)) cl->use_fragment_const_buffer(buffer);
}

void CommandList::use_vertex_const_buffer(Handle buffer) { apply_const(*this, buffer, vs_const_buffers); }
void CommandList::use_fragment_const_buffer(Handle buffer) { apply_const(*this, buffer, fs_const_buffers); }

void CommandList::set_texture(Handle list, uint32_t slot, Handle texture)
{
  // An invalid handle does not unbind: the slot keeps the texture it had.
  if (texture == InvalidHandle) return;
  CommandList* cl = resolve_list(list);
  if (!cl) return;
  bind_texture(texture, slot, cl->context);
  StatCounters::add(stat.set_tex, 1, 0);
}

void CommandList::set_sampler_state(Handle list, Handle sampler_state)
{
  if (CommandList* cl = resolve_list(list)) bind_sampler_state(sampler_state, cl->context);
}

void CommandList::set_depth_stencil_state(Handle list, Handle depth_stencil_state)
{
  if (CommandList* cl = resolve_list(list)) bind_depth_stencil_state(depth_stencil_state, cl->context);
}

void CommandList::set_scissor(Handle list, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !cl->context) return;
  // Four zeros switch the scissor test off. Otherwise the rectangle is stored by its edges: x 10
  // with width 100 gives left 10 and right 110. The rectangle goes to the context at once, while
  // the switch itself travels in the raster key and takes effect at the next draw.
  if (!x && !y && !width && !height) {
    cl->raster_key = uint8_t(cl->raster_key & ~rkScissor);
  } else {
    const gpu::Rect r{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
    cl->context->rs_set_scissor_rects(1, &r);
    cl->raster_key = uint8_t(cl->raster_key | rkScissor);
  }
  cl->cached_rasterizer = nullptr;
}

void CommandList::set_fill_mode(Handle list, uint32_t mode)
{
  CommandList* cl = resolve_list(list);
  if (!cl) return;
  // Mode 2 is wireframe and other values mean solid; the cull and scissor bits are left alone.
  cl->raster_key = uint8_t(mode == 2 ? cl->raster_key | rkWireframe : cl->raster_key & ~rkWireframe);
  cl->cached_rasterizer = nullptr;
}

void CommandList::set_cull_mode(Handle list, uint32_t mode)
{
  CommandList* cl = resolve_list(list);
  if (!cl) return;
  // The cull mode occupies the low three bits of the key. Masking keeps a larger value out of the
  // flags above: 9 is stored as 1.
  cl->raster_key = uint8_t((cl->raster_key & ~7u) | (mode & 7u));
  cl->cached_rasterizer = nullptr;
}

void CommandList::draw(Handle list, uint32_t kind, uint32_t primitive_count, uint32_t first_vertex)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !prepare_draw(*cl, kind, false)) return;
  cl->context->draw(primitive_vertex_count(kind, primitive_count), first_vertex);
  count_draw(kind, primitive_count, false);
}

void CommandList::draw_indexed(Handle list, uint32_t kind, uint32_t primitive_count, int32_t base_vertex,
                               uint32_t first_index)
{
  if (CommandList* cl = resolve_list(list)) cl->record_draw_indexed(kind, primitive_count, base_vertex, first_index);
}

void CommandList::record_draw_indexed(uint32_t kind, uint32_t primitive_count, int32_t base_vertex, uint32_t first_index)
{
  if (!prepare_draw(*this, kind, true)) return;
  // The device call takes first_index before base_vertex, the reverse of this method's parameters.
  // Both are integers, so a swap would compile unnoticed.
  context->draw_indexed(primitive_vertex_count(kind, primitive_count), first_index, base_vertex);
  count_draw(kind, primitive_count, true);
}

void CommandList::draw_instanced(Handle list, uint32_t kind, uint32_t instance_count, uint32_t primitive_count,
                                 uint32_t first_vertex)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !prepare_draw(*cl, kind, false)) return;
  TASSERT_MSG(uint32_t(feature_level()) >= uint32_t(gpu::FeatureLevel::Level_9_2),
              "_D3D11_FeatureLevel >= D3D_FEATURE_LEVEL_9_2");
  // Vertices per instance come first here, then the instance count, while the method receives the
  // instance count first. The closing 0 starts at the first instance.
  cl->context->draw_instanced(primitive_vertex_count(kind, primitive_count), instance_count, first_vertex, 0);
  count_draw(kind, primitive_count, false);
}

void CommandList::draw_indexed_instanced(Handle list, uint32_t kind, uint32_t instance_count, uint32_t primitive_count,
                                         int32_t base_vertex, uint32_t first_index)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !prepare_draw(*cl, kind, true)) return;
  cl->context->draw_indexed_instanced(primitive_vertex_count(kind, primitive_count), instance_count, first_index,
                                      base_vertex, 0);
  count_draw(kind, primitive_count, true);
}

void CommandList::begin_marker(Handle list, const char* format, ...)
{
  CommandList* cl = resolve_list(list);
  if (!cl || !cl->annotation || !format) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and still terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  cl->annotation->begin_event(text);
}

// Each begin_marker needs its end_marker before end, which closes one more event for the list's
// label; an unmatched marker would shift that nesting.
void CommandList::end_marker(Handle list)
{
  CommandList* cl = resolve_list(list);
  if (cl && cl->annotation) cl->annotation->end_event();
}

} // namespace rhi
