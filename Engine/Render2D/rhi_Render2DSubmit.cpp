#include "Engine/Render2D/rhi_Render2DSubmit.h"

// Until the packet lists are built, the 2-D layer records nothing.
#if __has_include("Driver/RHI-Common/rhi_PacketList.cpp")
#include "Driver/RHI-Common/rhi_PacketList.h"

void submit_packet_2d(rhi::Handle packet_list, const Packet2D& p)
{
  rhi::RenderPacket r;
  r.vertex_stream_count = 1;
  r.vertex_buffers[0] = p.vertex_buffer;
  r.base_vertex = int32_t(p.first_vertex);
  r.pipeline_state = p.pipeline;
  r.depth_stencil_state = p.depth_stencil;
  r.sampler_state = p.sampler;
  r.vertex_const_buffer_count = 1;
  r.vertex_const_buffers[0] = p.const_buffer;
  r.texture_set = p.texture_set;
  r.primitive = p.primitive;
  r.primitive_count = p.primitive_count;
  // Mirrored frames and caller triangles come in either winding.
  r.cull_mode = 0;
  if (p.scissor) {
    r.flags |= rhi::pfScissor;
    for (int i = 0; i < 4; ++i) r.scissor[i] = uint32_t(p.rect[i]);
  }
  r.label = "Render2D";
  rhi::submit_packet(packet_list, r);
}
#else
void submit_packet_2d(rhi::Handle, const Packet2D&) {}
#endif
