#pragma once
// Frames of the debug drawing layer on the render interface's device: one scene over a 640 x 480
// texture target (the size the core reports without a window), one packet list, the layer's render,
// the frame end; then the target read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/core_Matrix.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_RenderDevice.h"

namespace dbg_test {

constexpr uint32_t Width = 640, Height = 480;

// Packed 0xAABBGGRR, as the layer takes colours.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

class DrawFrames : public ::testing::Test {
protected:
  void SetUp() override
  {
    support::render_env();
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = Width;
    d.height = Height;
    d.flags = rhi::tfRenderTarget;
    d.name = "dbg-test-target";
    _target = rhi::create_texture(d);
    ASSERT_NE(_target, rhi::InvalidHandle);
    rhi::DbgDraw::init();
    // Whatever an earlier case left in the buffers goes out with one empty frame.
    frame();
  }
  void TearDown() override
  {
    frame();
    rhi::DbgDraw::use_normal_font();
    rhi::DbgDraw::set_2d_depth_direct(false);
    if (_target != rhi::InvalidHandle) rhi::destroy_texture(_target);
  }

  // One frame: packets the layer submitted into the list, the target then holding the frame.
  uint32_t frame(const Matrix4& view = Matrix4(), const Matrix4& projection = Matrix4(),
                 const rhi::RenderPacket* extra = nullptr)
  {
    rhi::RenderSceneDesc d;
    d.targets[0].texture = _target;
    d.targets[0].clear_color[0] = 0;
    d.targets[0].clear_color[1] = 0;
    d.targets[0].clear_color[2] = 1;
    d.targets[0].clear_color[3] = 1;
    d.depth_target = rhi::InvalidHandle;
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::create_packet_lists(&scene, d, 1, &list);
    EXPECT_NE(list, rhi::InvalidHandle);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    if (extra) rhi::submit_packet(list, *extra);
    rhi::DbgDraw::render(list, view, projection);
    const rhi::PacketList* pl = rhi::find_packet_list(list);
    const uint32_t packets = pl ? pl->packet_count - (extra ? 1 : 0) : 0;
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    rhi::end_frame();
    return packets;
  }

  gpu::test::Image picture() { return gpu::test::read_back(rhi::get_device_texture(_target)); }

  // The vertices written so far this frame into a category's mapped buffer.
  template <class V>
  std::vector<V> written(uint32_t category)
  {
    const rhi::DbgDraw::Category& c = rhi::DbgDraw::category(category);
    std::vector<V> out;
    if (!c._cur_v) return out;
    const uint8_t* start = c._end_v - c.capacity;
    out.resize(size_t(c._cur_v - start) / sizeof(V));
    std::memcpy(out.data(), start, out.size() * sizeof(V));
    return out;
  }

  rhi::Handle _target = rhi::InvalidHandle;
};

struct PCVertex {
  float x, y, z;
  uint32_t color;
};
struct PTCVertex {
  float x, y, z, u, v;
  uint32_t color;
};

} // namespace dbg_test
