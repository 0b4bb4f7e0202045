// Billboards and strips drawn through the visual world on the back buffer, headless: each frame's
// set-up hands its camera to them, so they face the camera of that frame; their colours blend as their
// packed colour and blending mode say.
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_SegmentBillboard.h"

#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "tests/support/support_RenderScene.h"
#include "tests/visual3d/v3_BillboardFixture.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace bbpixels {

using gpu::test::argb;

class BillboardFrames : public bbtest::Billboards {
protected:
  void SetUp() override
  {
    bbtest::Billboards::SetUp();
    _world = VisualWorld3D::instance();
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    _scene = _world->create_scene("billboards");
    _camera.set_clip_planes(0.5f, 100.0f);
  }
  void TearDown() override
  {
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    bbtest::Billboards::TearDown();
  }

  // One frame as the game's pipeline draws it: the view set up, the pass's transparent run over blue.
  gpu::test::Image frame()
  {
    _world->setup_view(&_camera, false);
    Array<rhi::RenderPacket> opaque(&mem::tmp_mem()), transparent(&mem::tmp_mem());
    _world->render(FixedName("default"), &_camera, &opaque, &transparent);
    EXPECT_EQ(opaque.count(), 0u);
    rhi::Handle scene = rhi::InvalidHandle, pl = rhi::InvalidHandle;
    rhi::RenderSceneDesc d;
    d.targets[0].clear_color[2] = 1.0f;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &pl), rhi::InvalidHandle);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(pl, 0, 0, 0, 0);
    rhi::submit_packets(pl, transparent.begin(), transparent.count());
    rhi::destroy_packet_list(pl);
    rhi::close_scene(scene);
    _drawn = transparent.count();
    return support::end_frame_with_screenshot();
  }

  // The colour channels only: what blending leaves in the back buffer's alpha is not what is shown.
  static ::testing::AssertionResult colours_match(const gpu::test::Image& img, const std::vector<gpu::test::Probe>& probes,
                                                 int tolerance)
  {
    std::string bad;
    for (const gpu::test::Probe& p : probes) {
      const uint32_t got = img.at(p.x, p.y);
      for (int shift = 0; shift < 24; shift += 8) {
        const int g = int(got >> shift & 0xFF), w = int(p.argb >> shift & 0xFF);
        if (g - w > tolerance || w - g > tolerance) {
          char line[96];
          std::snprintf(line, sizeof line, "(%u,%u): got %06X, want %06X\n", p.x, p.y, got & 0xFFFFFFu, p.argb & 0xFFFFFFu);
          bad += line;
          break;
        }
      }
    }
    if (bad.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad;
  }

  // Where a world point lands on the back buffer.
  gpu::test::Probe at(const Vector3& p, uint32_t colour)
  {
    Vector2 s;
    EXPECT_TRUE(_camera.project(p, int32_t(rhi::current_width()), int32_t(rhi::current_height()), &s));
    return {uint32_t(s.x), uint32_t(s.y), colour};
  }

  void look(const Vector3& from, const Vector3& target)
  {
    _camera.set_position(from);
    _camera.look_at(target);
  }

  VisualWorld3D* _world = nullptr;
  viz3::Scene* _scene = nullptr;
  cam::Camera _camera;
  uint32_t _drawn = 0;
};

} // namespace bbpixels

using bbpixels::BillboardFrames;
using gpu::test::argb;

// A billboard and a strip seen from the front, then from the side after the camera turned: both face
// the camera of the frame they are drawn in. From the side, a quad still laid along the first frame's
// axes, or a strip turned to the first frame's eye, would be seen edge on and leave the spot blue.
TEST_F(BillboardFrames, BillboardAndStripFaceEachFramesCamera)
{
  viz3::Billboard b;
  b.set_image("bb-white");
  b.set_size(2.0f, 2.0f);
  b.set_color(Color(1, 0, 0, 1));
  b.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, 10}));
  viz3::SegmentBillboard s;
  s.set_image("bb-white", 0.0f);
  s.set_segment(Vector3{0, -1.5f, 0}, Vector3{0, 1.5f, 0}, 1.0f);
  s.set_color(Color(0, 1, 0, 1));
  s.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, 13}));
  _scene->add(&b);
  _scene->add(&s);

  struct View {
    Vector3 eye;
    const char* tag;
  };
  const View views[] = {{{0, 0, 0}, "billboard-front"}, {{20, 0, 11.5f}, "billboard-side"}, {{-12, 6, 3}, "billboard-above"}};
  for (const View& v : views) {
    look(v.eye, Vector3{0, 0, 11.5f});
    // Both centres, and a point of each off its centre in the plane facing this camera.
    const Vector3 b_edge = Vector3{0, 0, 10} + _camera.right() * 0.7f + _camera.up() * 0.7f;
    const Vector3 s_edge = Vector3{0, 1.2f, 13} + _camera.right() * 0.0f;
    gpu::test::Image img = frame();
    EXPECT_EQ(_drawn, 2u) << v.tag;
    std::vector<gpu::test::Probe> probes = {at(Vector3{0, 0, 10}, argb(1, 0, 0)), at(b_edge, argb(1, 0, 0)),
                                            at(s_edge, argb(0, 1, 0))};
    if (v.eye.x == 0) probes.erase(probes.begin() + 2); // from the front the billboard hides the strip
    EXPECT_TRUE(colours_match(img, probes, 2)) << gpu::test::save_png(img, v.tag) << " " << v.tag;
  }
  _scene->remove(&b);
  _scene->remove(&s);
}

// Over blue: alpha blending mixes by the packed alpha, additive adds, opaque ignores the alpha; the
// opacity of a strip scales its colour as well.
TEST_F(BillboardFrames, ColoursBlendAsThePackedColourSays)
{
  struct Look {
    uint32_t blending;
    Color colour;
    float opacity;
    Vector3 pos;
    uint32_t want;
  };
  const Look looks[] = {
      {2, Color(0, 1, 0, 1), 0.5f, {-3, 1.5f, 10}, argb(0, 0.5f, 0.5f)}, // alpha 0.5 over blue
      {4, Color(1, 0, 0, 1), 1.0f, {0, 1.5f, 10}, argb(1, 0, 1)},        // additive
      {1, Color(0, 1, 0, 0.5f), 1.0f, {3, 1.5f, 10}, argb(0, 1, 0)},     // opaque: the alpha is not used
  };
  std::vector<std::unique_ptr<viz3::Billboard>> boards;
  std::vector<gpu::test::Probe> probes;
  for (const Look& l : looks) {
    boards.push_back(std::make_unique<viz3::Billboard>());
    viz3::Billboard& b = *boards.back();
    ASSERT_NE(b.set_blending(l.blending), nullptr);
    b.set_image("bb-white");
    b.set_size(2.0f, 2.0f);
    b.set_color(l.colour);
    b.set_opacity(l.opacity);
    b.set_local_xform(Matrix4::translation_matrix(l.pos));
    _scene->add(&b);
    probes.push_back(at(l.pos, l.want));
  }
  // A white strip at half opacity: the colour is scaled too, then blended by the halved alpha.
  viz3::SegmentBillboard s;
  s.set_image("bb-white", 0.0f);
  s.set_segment(Vector3{-4, -1.5f, 10}, Vector3{4, -1.5f, 10}, 1.0f);
  s.set_opacity(0.5f);
  _scene->add(&s);
  probes.push_back(at(Vector3{0, -1.5f, 10}, argb(0.25f, 0.25f, 0.75f)));
  probes.push_back(at(Vector3{0, 0, 10}, argb(0, 0, 1))); // between them: the clear colour

  gpu::test::Image img = frame();
  EXPECT_EQ(_drawn, 4u);
  EXPECT_TRUE(colours_match(img, probes, 3)) << gpu::test::save_png(img, "billboard-blending");
  for (auto& b : boards) _scene->remove(b.get());
  _scene->remove(&s);
}
