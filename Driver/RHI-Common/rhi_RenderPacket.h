#pragma once
// A render packet: everything one draw needs, filled once by its owner and submitted every frame into a
// packet list. Packets are plain values; the render interface keeps no pointer into them.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"

namespace rhi {

// Primitive kinds of packets and command-list draws. 2 and 3 count as triangles but draw nothing here.
enum PrimitiveKind : uint32_t { pkTriangleList = 1, pkLineList = 4 };

enum PacketFlags : uint32_t { pfScissor = 1u << 1, pfWireframe = 1u << 2 };

constexpr uint32_t MaxPacketStreams = 4;
constexpr uint32_t MaxPacketConstBuffers = 8;

struct RenderPacket {
  uint32_t user[2] = {0, 0}; // the owner's words; never read here
  uint32_t vertex_stream_count = 0;
  Handle vertex_buffers[MaxPacketStreams] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  int32_t base_vertex = 0;
  uint32_t first_index = 0;
  uint32_t vertex_layout = 0; // 0: the pipeline state's own layout
  Handle index_buffer = InvalidHandle;
  Handle pipeline_state = InvalidHandle;
  Handle depth_stencil_state = InvalidHandle; // InvalidHandle: the packet list's default
  Handle sampler_state = InvalidHandle;       // InvalidHandle: the packet list's default
  uint32_t vertex_const_buffer_count = 0;
  Handle vertex_const_buffers[MaxPacketConstBuffers] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                                        InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  uint32_t fragment_const_buffer_count = 0;
  Handle fragment_const_buffers[MaxPacketConstBuffers] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                                          InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  Handle texture_set = InvalidHandle; // InvalidHandle keeps the textures already bound
  uint32_t primitive = pkTriangleList;
  uint32_t primitive_count = 0; // 0: the packet is skipped
  uint32_t instance_count = 0;  // 0: a plain draw
  uint32_t scissor[4] = {0, 0, 0, 0}; // x, y, width, height; with pfScissor
  uint32_t flags = 0;
  uint32_t cull_mode = 1; // 0 none, 1 back faces, 2 front faces
  const char* label = nullptr; // shown as text around the packet's draw in graphics debuggers

  // Back to the values of a newly made packet.
  void reset() { *this = RenderPacket(); }
};

} // namespace rhi
