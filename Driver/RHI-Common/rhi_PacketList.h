#pragma once
// Packet lists: the render interface's main road. A packet list wraps one command list of a render
// scene and remembers what the previous packet left bound, so consecutive packets sharing a pipeline
// state, render states or texture set cost only their draw.
//
// Per scene: create_packet_lists, submit_scene, then for each list PacketList::begin, any number of
// submit_packets, destroy_packet_list; then close_scene. The frame end replays and releases the scene.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "render-dx11/rhi_RenderScene.h"

namespace rhi {

constexpr uint32_t MaxPacketLists = 31; // per create_packet_lists call

enum PacketListStateFlags : uint32_t { plScissorOn = 1u << 0, plWireframeOn = 1u << 1 };

struct PacketList {
  Handle command_list = InvalidHandle;
  Handle last_pipeline_state = InvalidHandle;
  Handle last_depth_stencil_state = InvalidHandle;
  uint32_t last_cull_mode = 0;
  Handle last_sampler_state = InvalidHandle;
  uint32_t last_vertex_layout = 0;
  Handle last_texture_set = InvalidHandle;
  Handle default_depth_stencil_state = InvalidHandle;
  Handle default_sampler_state = InvalidHandle;
  uint32_t state_flags = 0;
  uint32_t packet_count = 0;

  // Starts recording; the four numbers are the viewport, all 0 the whole target.
  static void begin(Handle packet_list, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
};

ResourcePool<PacketList>& packet_list_pool();

// Makes the scene and its count command lists, and count packet lists bound to them in order. The
// scene handle goes to out_scene and is returned; a full packet-list pool leaves InvalidHandle in that
// slot of out_lists. A count of 0 makes nothing; more than 31 makes 31.
Handle create_packet_lists(Handle* out_scene, const RenderSceneDesc& desc, uint32_t count, Handle* out_lists);

// Records the packets in array order. Allocates nothing and takes no lock.
void submit_packets(Handle packet_list, const RenderPacket* packets, uint32_t count);
void submit_packet(Handle packet_list, const RenderPacket& packet);

// Ends the list's command list and frees the packet list; the command list waits for the frame end.
void destroy_packet_list(Handle packet_list);

const PacketList* find_packet_list(Handle packet_list);

// Off: every packet binds all its states, as if nothing were bound before it (for benchmarks that
// measure what the filtering saves). On by default.
void set_packet_filtering(bool on);

// The render-wide defaults the lists start from (made by the device set-up or the first packet lists).
Handle default_packet_depth_stencil_state();
Handle default_packet_sampler_state();

} // namespace rhi
