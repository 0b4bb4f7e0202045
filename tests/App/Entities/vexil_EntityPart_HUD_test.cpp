// HUD markers drawn by the real 2-D layer: where each label lands, its alpha by the distance from the
// viewer (not the camera), and the markers that are not drawn; then the same read back as pixels.
#include "App/Entities/vexil_EntityPart_HUD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Render2D/rhi_Drawable2D.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Device.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"
#include "tests/support/support_GameParts.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "visual3d/cam_Camera.h"

namespace {

using game::Handle;
using HUD = vexil::EntityPart::HUD;

struct Label {
  bool drawn = false;
  float cx = 0, cy = 0; // centre of the glyph boxes, window pixels
  uint32_t alpha = 0;
};

class HudMarkers : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    Render2D& r = r2d_test::module();
    r.clear_batches();
    // "ui.menu": boxes of 8 x 10 for the label's letters, 8 apart.
    pack::Font2Desc d;
    pack::Font2Font f = r2d_test::sample_font("ui.menu");
    f.glyphs = {r2d_test::glyph('T', 0, -10, 8), r2d_test::glyph('E', 0, -10, 8), r2d_test::glyph('S', 0, -10, 8)};
    f.kerning.clear();
    d.fonts = {f};
    ASSERT_TRUE(r2d_test::load_font_package("HudFonts", "ui", d));
    world.start({HUD::get_part_class()});
    camera.set_fov(60.0f);
    camera.set_clip_planes(0.5f, 500.0f);
    camera.set_position(Vector3{0, 0, 0});
    camera.look_at(Vector3{0, 0, 10});
  }
  void TearDown() override
  {
    end_pass();
    world.stop();
    HUD::set_viewer_position(0, 0, 0);
    r2d_test::unload_font_package("HudFonts");
    support::TextureCaseTest::TearDown();
  }
  static void end_pass()
  {
    Render2D& r = r2d_test::module();
    if (r.render_in_progress()) support::back_buffer_frame([&](rhi::Handle list) { r.end(list, 0, 0, 0, 0); });
  }
  Handle marker(const Vector3& at, const char* members = "")
  {
    Handle e = game::InvalidHandle;
    world.spawn_part("vexil.HUD", members, &e, Matrix4::translation_matrix(at));
    return e;
  }
  // One 2-D pass of draw_all; the label's glyph quads read back from the batches.
  Label draw()
  {
    Render2D& r = r2d_test::module();
    end_pass();
    r.begin();
    HUD::draw_all(camera, r);
    Label l;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Vertex2DPTC& v : r2d_test::all_image_vertices(r)) {
      l.drawn = true;
      x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
      // The batches keep y negated.
      y0 = std::min(y0, -v.y), y1 = std::max(y1, -v.y);
      l.alpha = v.color >> 24;
    }
    l.cx = (x0 + x1) * 0.5f, l.cy = (y0 + y1) * 0.5f;
    return l;
  }
  Vector2 screen_of(const Vector3& p)
  {
    Vector2 s;
    EXPECT_TRUE(camera.project_to_window(p, &s));
    return s;
  }

  support::PartsWorld world;
  cam::Camera camera;
};

TEST_F(HudMarkers, AlphaFollowsTheViewersDistance)
{
  const Vector3 at{4, -3, 120};
  marker(at);
  struct Case {
    float distance;
    bool drawn;
    uint32_t alpha;
  };
  const Case cases[] = {{5, true, 255}, {55, true, 127}, {90, true, 8}, {99.9f, true, 0}, {100, false, 0}, {150, false, 0}};
  const Vector2 s = screen_of(at);
  for (const Case& c : cases) {
    // The viewer (the player) stands behind the marker along x; the camera stays where it is.
    HUD::set_viewer_position(at.x - c.distance, at.y, at.z);
    const Label l = draw();
    ASSERT_EQ(l.drawn, c.drawn) << c.distance;
    if (!c.drawn) continue;
    EXPECT_EQ(l.alpha, c.alpha) << c.distance;
    // Centred in a 200 x 50 box whose corner is the projected point; the glyphs sit on the baseline,
    // 1.5 pixels above the line's centre.
    EXPECT_NEAR(l.cx, s.x + 100.0f, 1.0f) << c.distance;
    EXPECT_NEAR(l.cy, s.y + 25.0f - 1.5f, 1.0f) << c.distance;
  }
}

TEST_F(HudMarkers, WhatIsNotDrawn)
{
  // Behind the camera, however near the viewer.
  marker(Vector3{0, 0, -20});
  HUD::set_viewer_position(0, 0, -21);
  EXPECT_FALSE(draw().drawn);
}

TEST_F(HudMarkers, ARangeThatIsNotARangeIsOpaqueBelowItsEnd)
{
  struct Case {
    const char* fade;
    float distance;
    bool drawn;
  };
  const Case cases[] = {{"fade { min_distance = 50 ; max_distance = 50 }", 10, true},
                        {"fade { min_distance = 50 ; max_distance = 50 }", 49.9f, true},
                        {"fade { min_distance = 50 ; max_distance = 50 }", 50, false},
                        {"fade { min_distance = 80 ; max_distance = 20 }", 19, true}};
  for (const Case& c : cases) {
    world.stop();
    world.start({HUD::get_part_class()});
    const Vector3 at{0, 0, 60};
    marker(at, c.fade);
    HUD::set_viewer_position(at.x, at.y, at.z - c.distance);
    const Label l = draw();
    ASSERT_EQ(l.drawn, c.drawn) << c.fade << " at " << c.distance;
    if (c.drawn) {
      EXPECT_EQ(l.alpha, 255u) << c.fade << " at " << c.distance;
    }
  }
}

// The labels on the back buffer: the window the camera projects into has no client area here, so
// the screen is 640 x 480 and the back buffer is made that size.
class HudMarkerPixels : public HudMarkers {
protected:
  static constexpr uint32_t W = 640, H = 480;
  void SetUp() override
  {
    HudMarkers::SetUp();
    _old_w = rhi::current_width(), _old_h = rhi::current_height();
    rhi::request_resize(W, H, false);
    support::end_frame_with_screenshot();
  }
  void TearDown() override
  {
    if (_old_w) rhi::request_resize(_old_w, _old_h, false);
    support::end_frame_with_screenshot();
    HudMarkers::TearDown();
  }
  gpu::test::Image frame()
  {
    Render2D& r = r2d_test::module();
    end_pass();
    r.begin();
    HUD::draw_all(camera, r);
    return support::back_buffer_frame([&](rhi::Handle list) { r.end(list, 0, 0, 0, 0); });
  }
  // "TEST" is one 32 x 10 block of ink centred 100 right of and 25 - 1.5 below the projected point:
  // probes 3 pixels inside its ends take `ink`, probes beyond its ends and above and below it black.
  std::vector<gpu::test::Probe> label_probes(const Vector2& s, uint32_t ink)
  {
    const float cx = s.x + 100.0f, cy = s.y + 25.0f - 1.5f;
    auto at = [](float x, float y) { return std::pair<uint32_t, uint32_t>{uint32_t(std::floor(x)), uint32_t(std::floor(y))}; };
    std::vector<gpu::test::Probe> probes;
    for (float dx : {-13.0f, 0.0f, 13.0f}) {
      auto [x, y] = at(cx + dx, cy);
      probes.push_back({x, y, ink});
    }
    for (auto [dx, dy] : {std::pair{-19.0f, 0.0f}, {19.0f, 0.0f}, {0.0f, -7.0f}, {0.0f, 7.0f}, {-100.0f, -25.0f}}) {
      auto [x, y] = at(cx + dx, cy + dy);
      probes.push_back({x, y, gpu::test::argb(0, 0, 0)});
    }
    return probes;
  }

  uint32_t _old_w = 0, _old_h = 0;
};

TEST_F(HudMarkerPixels, LabelsShowCentredInTheirBoxAtTheirAlpha)
{
  const Vector3 at{-3, 2, 40};
  marker(at);
  const Vector2 s = screen_of(at);
  // The alpha blend leaves white times alpha and the source alpha squared in the target.
  struct Case {
    float distance;
    uint32_t ink;
  };
  const Case cases[] = {{5, 0xFFFFFFFFu}, {55, 0x3F7F7F7Fu}};
  for (const Case& c : cases) {
    HUD::set_viewer_position(at.x, at.y, at.z - c.distance);
    const gpu::test::Image img = frame();
    ASSERT_EQ(img.width, W);
    EXPECT_TRUE(gpu::test::pixels_match(img, label_probes(s, c.ink), 3)) << c.distance;
  }
}

TEST_F(HudMarkerPixels, AMarkerBehindTheCameraLeavesTheScreenBlack)
{
  // Its mirror image ahead lands on the screen; a projection blind to the side would draw it there.
  const Vector3 at{-3, 2, -40};
  marker(at);
  HUD::set_viewer_position(at.x, at.y, at.z + 5);
  const gpu::test::Image img = frame();
  ASSERT_EQ(img.width, W);
  Vector2 mirror;
  ASSERT_TRUE(camera.project(Vector3{3, -2, 40}, int32_t(W), int32_t(H), &mirror));
  uint32_t lit = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) lit += (img.at(x, y) & 0xFFFFFFu) != 0;
  EXPECT_EQ(lit, 0u);
}

} // namespace
