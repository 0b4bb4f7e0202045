#pragma once
// One 2-D batch as the packet the pass end records into the 2-D pass's packet list.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"

struct Packet2D {
  enum : uint32_t { TriangleList = 1, LineList = 4 };

  rhi::Handle vertex_buffer = rhi::InvalidHandle;
  uint32_t first_vertex = 0;
  uint32_t stride = 0;
  uint32_t primitive = TriangleList;
  uint32_t primitive_count = 0;
  rhi::Handle pipeline = rhi::InvalidHandle;
  rhi::Handle const_buffer = rhi::InvalidHandle;
  rhi::Handle depth_stencil = rhi::InvalidHandle;
  rhi::Handle sampler = rhi::InvalidHandle;
  rhi::Handle texture_set = rhi::InvalidHandle;
  bool scissor = false;
  int32_t rect[4] = {0, 0, 0, 0};
};

void submit_packet_2d(rhi::Handle packet_list, const Packet2D& p);
