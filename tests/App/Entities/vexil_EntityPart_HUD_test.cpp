// HUD markers drawn by the real 2-D layer: where each label lands, its alpha by the distance from the
// viewer (not the camera), and the markers that are not drawn.
#include "App/Entities/vexil_EntityPart_HUD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Render2D/rhi_Drawable2D.h"
#include "Engine/Render2D/rhi_Render2D.h"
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
    if (c.drawn) EXPECT_EQ(l.alpha, 255u) << c.fade << " at " << c.distance;
  }
}

} // namespace
