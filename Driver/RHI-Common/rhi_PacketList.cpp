/*
 * Turns render packets into command list calls, leaving out state that the list already has bound.
 * create_packet_lists makes a scene and pairs each of its command lists with a pooled PacketList,
 * begin puts that list into a known state, submit_packets records the draws, and
 * destroy_packet_list ends the command list. The last_* members carry the bound state from packet
 * to packet, so whatever sets state on the command list has to keep them in step.
 */
#include "Driver/RHI-Common/rhi_PacketList.h"

#include <atomic>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mt_CriticalSection.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_RenderStates.h"

namespace rhi {

namespace {

constexpr const char* packet_list_channel = "rhi.PacketList";

struct PacketDefaults {
  // InvalidHandle also means "not made yet", so a creation that returned it is tried again by the
  // next ensure_packet_defaults.
  std::atomic<Handle> depth_stencil{InvalidHandle};
  std::atomic<Handle> sampler{InvalidHandle};
  CriticalSection lock;
};

PacketDefaults& packet_defaults()
{
  // Allocated and not deleted, so the handles and the lock outlast static destruction at exit.
  static auto* d = new PacketDefaults();
  return *d;
}

// Made once for the process; lists may be created on any thread, so the first ones race for it.
void ensure_packet_defaults()
{
  PacketDefaults& d = packet_defaults();
  // The usual path takes no lock; these acquire loads pair with the release stores below.
  if (d.depth_stencil.load(std::memory_order_acquire) != InvalidHandle &&
      d.sampler.load(std::memory_order_acquire) != InvalidHandle)
    return;
  d.lock.lock();
  // Tested again under the lock, since another thread may have made the state after the first
  // test. Relaxed is enough here because the lock gives the ordering.
  if (d.depth_stencil.load(std::memory_order_relaxed) == InvalidHandle)
    d.depth_stencil.store(create_depth_stencil_state(DepthStencilDesc::make_default()), std::memory_order_release);
  if (d.sampler.load(std::memory_order_relaxed) == InvalidHandle) {
    SamplerStateDesc s; // sixteen zero descriptions: point filtering, wrapping, no bias
    s.count = MaxSamplers;
    d.sampler.store(create_sampler_state(s), std::memory_order_release);
  }
  d.lock.unlock();
}

bool g_packet_filtering = true;

// Without filtering the list and its command list forget what they bound, so the packet binds it all.
void forget_bound_state(PacketList& pl)
{
  // last_vertex_layout can stay as it is: it is tested together with the pipeline, and the invalid
  // pipeline already forces that call for a packet with a valid one.
  pl.last_pipeline_state = pl.last_depth_stencil_state = pl.last_sampler_state = pl.last_texture_set = InvalidHandle;
  pl.last_cull_mode = ~0u;
  CommandList* cl = command_list_pool().resolve(pl.command_list);
  if (!cl) return;
  cl->cur_pipelinestate = InvalidHandle;
  cl->topology = 0;
  cl->cached_rasterizer = cl->bound_rasterizer = nullptr;
  cl->bound_ib = InvalidHandle;
  for (Handle& h : cl->bound_vb) h = InvalidHandle;
}

// A packet whose counts would read past its arrays is not drawn at all.
bool packet_counts_ok(const RenderPacket& p)
{
  if (p.vertex_stream_count <= MaxPacketStreams && p.vertex_const_buffer_count <= MaxPacketConstBuffers &&
      p.fragment_const_buffer_count <= MaxPacketConstBuffers)
    return true;
  Log::error(packet_list_channel, "packet skipped: %u streams (at most %u), %u/%u const buffers (at most %u)\n",
             p.vertex_stream_count, MaxPacketStreams, p.vertex_const_buffer_count, p.fragment_const_buffer_count,
             MaxPacketConstBuffers);
  return false;
}

// Records one packet: changed state first, then buffers and textures, then the draw that uses
// them. Both early returns come before begin_marker, so a skipped packet leaves no marker open.
void submit_one(PacketList& pl, const RenderPacket& p)
{
  if (p.primitive_count == 0) return;
  if (!packet_counts_ok(p)) return;
  if (!g_packet_filtering) forget_bound_state(pl);
  const Handle cl = pl.command_list;
  // A packet without its own state gets the list's default, not what the packet before it used. If
  // packet A brings a sampler state and B brings none, B resolves to the default, which differs
  // from last_sampler_state, and it is bound again.
  const Handle ds = p.depth_stencil_state != InvalidHandle ? p.depth_stencil_state : pl.default_depth_stencil_state;
  const Handle ss = p.sampler_state != InvalidHandle ? p.sampler_state : pl.default_sampler_state;
  // The label goes through "%s" so that a percent sign in it is not read as a format.
  if (p.label) CommandList::begin_marker(cl, "%s", p.label);
  // One call sets both, so the same pipeline with another vertex layout has to be set again.
  if (p.pipeline_state != pl.last_pipeline_state || p.vertex_layout != pl.last_vertex_layout) {
    CommandList::set_pipeline_state(cl, p.pipeline_state, p.vertex_layout);
    pl.last_pipeline_state = p.pipeline_state;
    pl.last_vertex_layout = p.vertex_layout;
  }
  if (ds != pl.last_depth_stencil_state) {
    CommandList::set_depth_stencil_state(cl, ds);
    pl.last_depth_stencil_state = ds;
  }
  if (p.cull_mode != pl.last_cull_mode) {
    CommandList::set_cull_mode(cl, p.cull_mode);
    pl.last_cull_mode = p.cull_mode;
  }
  if (ss != pl.last_sampler_state) {
    CommandList::set_sampler_state(cl, ss);
    pl.last_sampler_state = ss;
  }
  // The list is resolved once for the calls every packet makes.
  CommandList* list = command_list_pool().resolve(cl);
  if (list) {
    // Buffers are passed on for every packet, with no comparison at this level.
    for (uint32_t s = 0; s < p.vertex_stream_count; ++s) list->use_vertex_buffer(p.vertex_buffers[s], s);
    if (p.index_buffer != InvalidHandle) list->use_index_buffer(p.index_buffer);
    for (uint32_t i = 0; i < p.vertex_const_buffer_count; ++i) list->use_vertex_const_buffer(p.vertex_const_buffers[i]);
    for (uint32_t i = 0; i < p.fragment_const_buffer_count; ++i)
      list->use_fragment_const_buffer(p.fragment_const_buffers[i]);
  }
  // Sets are compared by handle. A packet without a set keeps the textures already bound, and a
  // shorter set replaces only its own slots: two textures after four leave slots 2 and 3 as they
  // were.
  if (p.texture_set != InvalidHandle && p.texture_set != pl.last_texture_set) {
    if (const TextureSet* set = get_texture_set(p.texture_set))
      for (uint32_t i = 0; i < set->count && i < MaxSetTextures; ++i) CommandList::set_texture(cl, i, set->texture[i]);
    pl.last_texture_set = p.texture_set;
  }
  // The rectangle may differ between packets, so it is set for each flagged one. plScissorOn makes
  // the reset happen once: of a flagged packet and two plain ones, the second call clears the
  // scissor and the third packet makes none.
  if (p.flags & pfScissor) {
    CommandList::set_scissor(cl, p.scissor[0], p.scissor[1], p.scissor[2], p.scissor[3]);
    pl.state_flags |= plScissorOn;
  } else if (pl.state_flags & plScissorOn) {
    CommandList::set_scissor(cl, 0, 0, 0, 0);
    pl.state_flags &= ~plScissorOn;
  }
  // Same scheme as the scissor: mode 2 while packets ask for wireframe, and mode 1 once when they
  // stop.
  if (p.flags & pfWireframe) {
    CommandList::set_fill_mode(cl, 2);
    pl.state_flags |= plWireframeOn;
  } else if (pl.state_flags & plWireframeOn) {
    CommandList::set_fill_mode(cl, 1);
    pl.state_flags &= ~plWireframeOn;
  }
  const bool indexed = p.index_buffer != InvalidHandle;
  // Zero instances means an ordinary draw, not an empty one; a count of 1 already takes the
  // instanced calls.
  if (p.instance_count == 0) {
    if (!indexed) CommandList::draw(cl, p.primitive, p.primitive_count, uint32_t(p.base_vertex));
    else if (list) list->record_draw_indexed(p.primitive, p.primitive_count, p.base_vertex, p.first_index);
  } else {
    if (indexed)
      CommandList::draw_indexed_instanced(cl, p.primitive, p.instance_count, p.primitive_count, p.base_vertex,
                                          p.first_index);
    else CommandList::draw_instanced(cl, p.primitive, p.instance_count, p.primitive_count, uint32_t(p.base_vertex));
  }
  if (p.label) CommandList::end_marker(cl);
  // Counts only packets that got as far as the draw calls, not the ones rejected at the top.
  ++pl.packet_count;
}

void prefetch_const_buffers(const RenderPacket& p, void (*prefetch)(Handle))
{
  // Clamped here because prefetching runs ahead of packet_counts_ok, so a packet with excessive
  // counts gets here before it is rejected.
  const uint32_t nv = p.vertex_const_buffer_count < MaxPacketConstBuffers ? p.vertex_const_buffer_count : MaxPacketConstBuffers;
  const uint32_t nf =
      p.fragment_const_buffer_count < MaxPacketConstBuffers ? p.fragment_const_buffer_count : MaxPacketConstBuffers;
  for (uint32_t i = 0; i < nv; ++i) prefetch(p.vertex_const_buffers[i]);
  for (uint32_t i = 0; i < nf; ++i) prefetch(p.fragment_const_buffers[i]);
}

} // namespace

ResourcePool<PacketList>& packet_list_pool()
{
  static auto* pool = new ResourcePool<PacketList>(rtPacketList, "PacketList");
  return *pool;
}

void set_packet_filtering(bool on) { g_packet_filtering = on; }

// Both getters only read: they give InvalidHandle until create_packet_lists has made the defaults.
Handle default_packet_depth_stencil_state() { return packet_defaults().depth_stencil.load(std::memory_order_acquire); }
Handle default_packet_sampler_state() { return packet_defaults().sampler.load(std::memory_order_acquire); }

Handle create_packet_lists(Handle* out_scene, const RenderSceneDesc& desc, uint32_t count, Handle* out_lists)
{
  TASSERT_MSG(count < MaxPacketLists + 1, "packet_list_count<(sizeof(cl)/sizeof(cl[0]))");
  const uint32_t asked = count;
  if (count > MaxPacketLists) count = MaxPacketLists;
  // Clears as many entries as the caller asked for, not the clamped count. With MaxPacketLists + 2
  // asked, the last two stay InvalidHandle.
  for (uint32_t i = 0; out_lists && i < asked; ++i) out_lists[i] = InvalidHandle;
  if (out_scene) *out_scene = InvalidHandle;
  if (count == 0) return InvalidHandle;
  Handle cl[MaxPacketLists];
  const Handle scene = create_render_scene(desc, count, cl);
  if (out_scene) *out_scene = scene;
  if (scene == InvalidHandle) return InvalidHandle;
  ensure_packet_defaults();
  for (uint32_t i = 0; i < count; ++i) {
    const Handle h = packet_list_pool().allocate();
    PacketList* pl = packet_list_pool().resolve(h);
    // Without a pool slot this entry stays InvalidHandle while the scene is still returned, so
    // callers have to check each list as well as the scene.
    if (!pl) continue;
    *pl = PacketList();
    pl->command_list = cl[i];
    if (out_lists) out_lists[i] = h;
  }
  return scene;
}

void PacketList::begin(Handle packet_list, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
  PacketList* pl = packet_list_pool().resolve(packet_list);
  if (!pl) return;
  // An invalid pipeline and texture set make the first packet that brings valid ones bind them,
  // whatever an earlier recording left behind.
  pl->last_pipeline_state = InvalidHandle;
  pl->last_vertex_layout = 0;
  pl->last_texture_set = InvalidHandle;
  pl->packet_count = 0;
  CommandList::begin(pl->command_list, x, y, width, height);
  // The defaults are bound now and remembered as last, so packets that rely on them cost no
  // further state call.
  pl->default_depth_stencil_state = pl->last_depth_stencil_state = default_packet_depth_stencil_state();
  CommandList::set_depth_stencil_state(pl->command_list, pl->default_depth_stencil_state);
  CommandList::set_cull_mode(pl->command_list, 0);
  pl->last_cull_mode = 0;
  pl->default_sampler_state = pl->last_sampler_state = default_packet_sampler_state();
  CommandList::set_sampler_state(pl->command_list, pl->default_sampler_state);
  CommandList::set_scissor(pl->command_list, 0, 0, 0, 0);
  pl->state_flags = 0;
}

void submit_packets(Handle packet_list, const RenderPacket* packets, uint32_t count)
{
  PacketList* pl = packet_list_pool().resolve(packet_list);
  if (!pl || !packets) return;
  for (uint32_t i = 0; i < count; ++i) {
    // Each packet's const buffers and their device buffers are apart in memory, and every draw
    // reads them: asked for a few packets ahead, the entries first, then what they point to.
    if (i + 6 < count) prefetch_const_buffers(packets[i + 6], &prefetch_const_buffer_entry);
    // Packet 6 has its entries fetched at i = 0 and its data at i = 3, and is drawn at i = 6. The
    // bounds tests keep the look-ahead inside the array, so a batch of three or fewer prefetches
    // nothing.
    if (i + 3 < count) prefetch_const_buffers(packets[i + 3], &prefetch_const_buffer_data);
    submit_one(*pl, packets[i]);
  }
}

// A batch of one gets no prefetching, so several packets are better handed to submit_packets
// together.
void submit_packet(Handle packet_list, const RenderPacket& packet) { submit_packets(packet_list, &packet, 1); }

void destroy_packet_list(Handle packet_list)
{
  PacketList* pl = packet_list_pool().resolve(packet_list);
  if (!pl) return;
  // Has to come before the slot is reset, which wipes the command list handle.
  CommandList::end(pl->command_list);
  *pl = PacketList();
  packet_list_pool().release(packet_list);
}

// The result points into the pool slot, which destroy_packet_list resets, so it must not be kept
// beyond that call.
const PacketList* find_packet_list(Handle packet_list)
{
  return packet_list_pool().is_valid(packet_list) ? packet_list_pool().resolve(packet_list) : nullptr;
}

} // namespace rhi
