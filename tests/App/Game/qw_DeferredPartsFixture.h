#pragma once
// The game's parts drawn by the pipeline's deferred passes (decals, omni lights) on the render device:
// the bare entity system with the class under test, a camera, the packets a draw_all records, and for
// pixel cases a 256 x 256 back buffer over a flat surface whose depth the G-buffer would hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_GameParts.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "visual3d/cam_Camera.h"

namespace qwdeferred {

using DrawAll = void (*)(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                         cam::Camera* camera);

// A side x side depth target of one surface `depth` units ahead, encoded as the G-buffer pass stores
// it (24-bit fraction of 4096 over red, green, blue; alpha says a surface is there).
inline rhi::Handle flat_depth_texture(uint32_t side, float depth)
{
  const double v = double(depth) / 4096.0;
  double e[3] = {v, v * 255.0, v * 65025.0};
  for (double& x : e) x -= std::floor(x);
  e[0] -= e[1] / 255.0;
  e[1] -= e[2] / 255.0;
  auto byte = [](double x) { return uint32_t(std::lround(x * 255.0)) & 0xFFu; };
  const uint32_t px = (2u << 24) | (byte(e[0]) << 16) | (byte(e[1]) << 8) | byte(e[2]);
  std::vector<uint32_t> pixels(size_t(side) * side, px);
  rhi::TextureDesc d;
  d.format = rhi::tfA8R8G8B8;
  d.width = d.height = side;
  d.data[0] = pixels.data();
  d.name = "flat-depth";
  return rhi::create_texture(d);
}

inline std::vector<float> matrix_floats(const Matrix4& m) { return std::vector<float>(m.m, m.m + 16); }

class DeferredPartsTest : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    camera.set_fov(60.0f);
    camera.set_clip_planes(0.5f, 200.0f);
    camera.set_position(Vector3{0, 5, -10});
    camera.look_at(Vector3{0, 0, 0});
  }
  void TearDown() override
  {
    world.stop();
    support::TextureCaseTest::TearDown();
  }
  // draw_all into a fresh list; the packets it recorded.
  uint32_t record(DrawAll draw_all, uint32_t gw = 2048, uint32_t gh = 1024, uint32_t vw = 1280, uint32_t vh = 720)
  {
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::RenderSceneDesc d;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &list), rhi::InvalidHandle);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    draw_all(list, gw, gh, vw, vh, &camera);
    const uint32_t n = rhi::find_packet_list(list)->packet_count;
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    support::end_frame_with_screenshot();
    return n;
  }

  support::PartsWorld world;
  cam::Camera camera;
};

// The back buffer at Side x Side with the flat surface SurfaceDepth ahead of a camera at the origin
// looking along +z; start() and stop() bracket the pixel cases.
class FlatSurface {
public:
  static constexpr uint32_t Side = 256;
  static constexpr float SurfaceDepth = 10.0f;

  void start(cam::Camera& camera)
  {
    _old_w = rhi::current_width();
    _old_h = rhi::current_height();
    rhi::request_resize(Side, Side, false);
    support::end_frame_with_screenshot();
    depth = flat_depth_texture(Side, SurfaceDepth);
    camera.set_position(Vector3{0, 0, 0});
    camera.look_at(Vector3{0, 0, 10});
  }
  void stop()
  {
    if (depth != rhi::InvalidHandle) rhi::destroy_texture(depth);
    depth = rhi::InvalidHandle;
    if (_old_w) rhi::request_resize(_old_w, _old_h, false);
    support::end_frame_with_screenshot();
  }
  // One frame of draw_all over a grey clear of the given level.
  gpu::test::Image frame(DrawAll draw_all, cam::Camera& camera, float clear)
  {
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::RenderSceneDesc d;
    for (int k = 0; k < 3; ++k) d.targets[0].clear_color[k] = clear;
    d.targets[0].clear_color[3] = 1.0f;
    // As the pipeline's plain passes: no depth buffer (the lights' depth test passes everywhere).
    d.depth_target = rhi::InvalidHandle;
    d.clear_depth = 0;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &list), rhi::InvalidHandle);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    draw_all(list, Side, Side, Side, Side, &camera);
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    return support::end_frame_with_screenshot();
  }

  rhi::Handle depth = rhi::InvalidHandle;

private:
  uint32_t _old_w = 0, _old_h = 0;
};

} // namespace qwdeferred
