#pragma once
// Drawing through render scenes and packet lists in tests: a few programs with their pipeline states,
// quads in vertex buffers of the render interface, and the frame's picture through the screenshot path.
#include <cstdint>
#include <vector>

#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "tests/support/support_GpuDevice.h"

namespace support {

// 24 bytes: position, colour as four normalised bytes, texture coordinate.
struct SceneVertex {
  float x, y, z;
  uint8_t rgba[4];
  float u, v;
};

struct ScenePrograms {
  // Vertex colour times the vertex stage's tint (b0: offset.xy, tint), moved by offset.
  rhi::Handle color = rhi::InvalidHandle;
  // The same times texture 0.
  rhi::Handle textured = rhi::InvalidHandle;
  // The same as color, moved further by a per-instance offset (stream 1: float2).
  rhi::Handle instanced = rhi::InvalidHandle;
};

// Built once per process on the render interface's device.
const ScenePrograms& scene_programs();

// A vertex const buffer of a program above (register 0 offset, register 1 tint); InvalidHandle on failure.
rhi::Handle make_tint_buffer(rhi::Handle pipeline_state, const float tint[4], float dx = 0, float dy = 0);
void set_tint(rhi::Handle buffer, const float tint[4], float dx = 0, float dy = 0);

// The six vertices of the rectangle (x0, y0) top-left to (x1, y1) bottom-right in clip space, two
// clockwise triangles, texture coordinates 0..1.
std::vector<SceneVertex> rect(float x0, float y0, float x1, float y1, const uint8_t rgba[4], float z = 0.5f);
// A static vertex buffer holding them; the caller destroys it.
rhi::Handle rect_buffer(float x0, float y0, float x1, float y1, const uint8_t rgba[4], float z = 0.5f);

// A packet drawing n triangles from one stream of SceneVertex with the state and its vertex const buffer.
rhi::RenderPacket scene_packet(rhi::Handle pipeline_state, rhi::Handle vertices, uint32_t triangles,
                               rhi::Handle tint_buffer);

// Asks for a screenshot, ends the frame and returns what the callback got (empty when it was not called).
gpu::test::Image end_frame_with_screenshot();
// One packet list on the whole of d's targets, in a scene queued for the frame's end: record(list) fills
// it (a scene that only clears records nothing).
template <class Record>
void queue_scene(const rhi::RenderSceneDesc& d, Record record)
{
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  record(list);
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
}
// One packet list into the back buffer cleared to black: record(list) fills it, then the frame ends
// and its screenshot comes back.
template <class Record>
gpu::test::Image back_buffer_frame(Record record)
{
  rhi::RenderSceneDesc d;
  d.targets[0].texture = rhi::InvalidHandle;
  for (float& c : d.targets[0].clear_color) c = 0.0f;
  d.targets[0].clear_color[3] = 1.0f;
  d.depth_target = rhi::InvalidHandle;
  queue_scene(d, record);
  return end_frame_with_screenshot();
}
// How often the test callback has run in this process.
uint32_t screenshot_calls();
// The callback the two functions above use; its picture is the one end_frame_with_screenshot returns.
void test_screenshot_callback(uint32_t width, uint32_t height, const void* pixels);
const gpu::test::Image& last_screenshot();

} // namespace support
