// The game's GUI theme on the render interface's device: what its panels, bars and texts put on the
// screen, read back through the screenshot path (written as PNG when a check fails).
#include "App/Game/qw_GuiTheme.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_App_MainMenu.h"
#include "App/Game/qw_ui_Notification.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Core/core_Hash.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/cam_Camera.h"
#include "tests/App/Game/qw_BakedFonts.h"
#include "tests/support/support_AllocCount.h"
#include "tests/support/support_GpuDevice.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "render-dx11/rhi_TextureAtlas.h"

namespace qw_GuiTheme_test_local {

using gpu::test::Image;

class GuiThemePixels : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    support::render_env();
    if (!Render2D::instance().is_initialized()) Render2D::instance().initialize(nullptr);
    // "ui.hud": the list "ui" with its font "hud"; "ja.hud" twice its size, so its text shows which drew.
    fonts_loaded = qw_test::load_baked_fonts("ThemeFonts", {{"ui", {{"hud", 24}}}, {"ja", {{"hud", 48}}}});
  }
  static void TearDownTestSuite() { ResourceCache::instance().unload_package("ThemeFonts"); }

  template <class F>
  Image frame(F draw)
  {
    return support::back_buffer_frame([&](rhi::Handle list) {
      Render2D& r = Render2D::instance();
      r.begin();
      draw();
      r.end(list, 0, 0, 0, 0);
    });
  }

  static GameUI::DrawInfo item(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t tag = 0)
  {
    GameUI::DrawInfo i;
    i.left = left, i.top = top, i.right = right, i.bottom = bottom, i.tag = tag, i.level = 1;
    return i;
  }

  // The brightest red, green and blue anywhere in the rectangle.
  static uint32_t peak(const Image& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
  {
    uint32_t best = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) best = std::max(best, (img.at(x, y) >> 8) & 0xFF);
    return best;
  }

  void keep_on_failure(const Image& img, const char* name)
  {
    if (HasFailure()) gpu::test::save_png(img, name);
  }

  // Every case draws on a 640 x 360 screen: the theme and the menus lay out by its height.
  support::RenderScreen screen{640, 360};
  qw::GuiTheme theme;
  static inline bool fonts_loaded = false;
};

uint32_t rgb_of(uint32_t argb) { return argb & 0xFFFFFF; }

// The first and last rows holding any ink in the rectangle; {0, 0} for none.
std::pair<uint32_t, uint32_t> ink_rows(const Image& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
  uint32_t first = 0, last = 0;
  bool any = false;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      if (rgb_of(img.at(x, y)) > 0x202020u && ((img.at(x, y) >> 8) & 0xFF) > 32) {
        if (!any) first = y;
        last = y, any = true;
        break;
      }
  return {first, last};
}

TEST_F(GuiThemePixels, PausePanelHeaderInItsColourAndPlainPanelHighlightSquaresTheOpacity)
{
  theme.set_frame_state(nullptr, 0.0f, false, 1.0f);
  Image img = frame([&] { theme.draw_panel(item(100, 150, 540, 330, calc_hash("pause-menu")), false); });
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 360u);
  const int32_t h = GameUI::scale_by_height(1.0f); // the theme's sizes are fractions of this height
  ASSERT_EQ(h, 360);
  const int32_t ix = int32_t(float(h) * 0.1f), top = 150 + int32_t(float(h) * -0.085f);
  const int32_t header_h = int32_t(float(h) * 0.065f);
  // Inside the header bar; outside it (left of its inset) nothing of it.
  EXPECT_EQ(rgb_of(img.at(uint32_t(100 + ix + 4), uint32_t(top + header_h / 2))), 0xC9B76Bu); // (201, 183, 107)
  EXPECT_EQ(rgb_of(img.at(uint32_t(100 + ix - 4), uint32_t(top + header_h / 2))), 0u);
  keep_on_failure(img, "GuiTheme-pause-panel");

  // A plain panel: the unselected frame grey (green 0.45) at alpha 0.05, the selected white at 0.16, each
  // times opacity x opacity, over black.
  struct Case {
    float opacity;
    bool selected;
    uint32_t want;
  };
  for (Case c : {Case{1.0f, false, 5}, Case{0.5f, false, 1}, Case{1.0f, true, 40}}) {
    theme.set_frame_state(nullptr, 0.0f, false, c.opacity);
    img = frame([&] { theme.draw_panel(item(100, 100, 300, 200), c.selected); });
    const uint32_t g = (img.at(200, 150) >> 8) & 0xFF;
    EXPECT_NEAR(double(g), double(c.want), 2.0) << c.opacity << " " << c.selected;
    EXPECT_EQ(rgb_of(img.at(50, 150)), 0u);
  }
}

// A button tagged "JA" draws in the Japanese font whatever the current language (here the default).
TEST_F(GuiThemePixels, AJapaneseButtonDrawsInTheJapaneseFont)
{
  ASSERT_TRUE(fonts_loaded);
  theme.set_frame_state(nullptr, 0.0f, false, 1.0f);
  Image plain = frame([&] { theme.draw_button(item(100, 100, 540, 260), "JA", false); });
  Image ja = frame([&] { theme.draw_button(item(100, 100, 540, 260, calc_hash("JA")), "JA", false); });
  const auto [p0, p1] = ink_rows(plain, 100, 90, 540, 270);
  const auto [j0, j1] = ink_rows(ja, 100, 90, 540, 270);
  ASSERT_GT(p1, p0) << "the plain button drew its text";
  ASSERT_GT(j1, j0) << "the Japanese button drew its text";
  EXPECT_GT(double(j1 - j0), 1.6 * double(p1 - p0)) << "the 48-pixel font, not the 24-pixel one";
  keep_on_failure(ja, "GuiTheme-ja-button");
}

TEST_F(GuiThemePixels, BarsFillTheirValueOverTheTrackInTheMiddleBand)
{
  theme.set_frame_state(nullptr, 0.0f, false, 1.0f);
  struct Case {
    float value;
  };
  for (Case c : {Case{0.0f}, Case{0.5f}}) {
    Image img = frame([&] { theme.draw_bar(item(100, 100, 500, 200), c.value); });
    // The band: 0.23 of the height off each edge (123..177).
    const uint32_t track = 58; // the text grey's green (0.76, 193) at 0.3 over black
    const uint32_t fill = 193;
    EXPECT_NEAR(double((img.at(450, 150) >> 8) & 0xFF), double(track), 2.0) << c.value;
    EXPECT_NEAR(double((img.at(150, 150) >> 8) & 0xFF), double(c.value > 0 ? fill : track), 2.0) << c.value;
    EXPECT_EQ(rgb_of(img.at(150, 115)), 0u) << "above the band";
    EXPECT_EQ(rgb_of(img.at(150, 185)), 0u) << "below the band";
    keep_on_failure(img, "GuiTheme-bar");
  }
}

TEST_F(GuiThemePixels, TextHalvesItsAlphaWithTheOpacityAndDrawsPercentSignsAsWritten)
{
  ASSERT_TRUE(fonts_loaded);
  theme.set_frame_state(nullptr, 0.0f, false, 1.0f);
  Image full = frame([&] { theme.draw_text(item(100, 100, 540, 160), "Quillwind"); });
  theme.set_frame_state(nullptr, 0.0f, false, 0.5f);
  Image half = frame([&] { theme.draw_text(item(100, 100, 540, 160), "Quillwind"); });
  const uint32_t p_full = peak(full, 100, 90, 540, 170), p_half = peak(half, 100, 90, 540, 170);
  EXPECT_NEAR(double(p_full), 193.0, 2.0); // the unselected text's grey, green 0.76
  EXPECT_NEAR(double(p_half), double(p_full) / 2.0, 2.0);
  keep_on_failure(half, "GuiTheme-text-half");

  // A name holding conversions draws them as characters: the same picture as the wide text itself.
  theme.set_frame_state(nullptr, 0.0f, false, 1.0f);
  GameUI::DrawInfo name = item(100, 100, 540, 160);
  name.value = 1;
  Image themed = frame([&] { theme.draw_text(name, "%s%n"); });
  Image plain = frame([&] {
    Render2D::TextOptions o;
    o.font = theme.font();
    qw::TextBox b = qw::ui_adjust_text_box({100, 100, 440, 60}, "EN");
    o.x = b.x, o.y = b.y, o.box_width = b.width, o.box_height = b.height;
    o.layer = qw::GuiTheme::layer(1);
    o.color = pack_color_2d(0.72f, 0.76f, 0.82f, 1.0f);
    Render2D::instance().draw_text(o, u"%s%n");
  });
  EXPECT_GT(peak(themed, 100, 90, 540, 170), 100u) << "the text was drawn";
  EXPECT_EQ(themed.bgra, plain.bgra);
  keep_on_failure(themed, "GuiTheme-percent");
}

TEST_F(GuiThemePixels, TheApplicationsUiRenderDrawsTheLastFrameThroughTheThemeAtItsOpacity)
{
  qw::App app;
  GameUI::reset();
  for (int i = 0; i < 2; ++i) {
    GameUI::begin_frame();
    GameUI::begin_sizer(GameUI::Vertical, 0, 0, GameUI::Plain);
    GameUI::bar(0.5f, 0.5f, 0.1f);
    GameUI::end_sizer();
    GameUI::end_frame(0.016f, nullptr);
  }
  Image img = frame([&] { app.render_ui(0.5f); });
  // The bar: 0.5 x 0.1 of the 360-pixel height (180 x 36) at the top left; its band 8..28, half of it
  // (to x 90) filled. The grey's green 0.76 (193): the track at 0.3 x 0.5, the fill at 0.5 over it.
  const double track = 193.0 * 0.15, fill = 193.0 * 0.5 + 0.5 * track;
  EXPECT_NEAR(double((img.at(45, 18) >> 8) & 0xFF), fill, 2.0);
  EXPECT_NEAR(double((img.at(135, 18) >> 8) & 0xFF), track, 2.0);
  EXPECT_EQ(rgb_of(img.at(45, 4)), 0u);
  EXPECT_EQ(rgb_of(img.at(200, 18)), 0u) << "the bar ends at half the height across";
  keep_on_failure(img, "GuiTheme-render-ui");
}

TEST_F(GuiThemePixels, MainMenuBackgroundDrawsItsTitleBandWhereTheArtworkIsMissing)
{
  qw::App_MainMenu menu(nullptr);
  menu.initialize();
  Image img = frame([&] { menu.record_background(Render2D::instance(), 640.0f, 360.0f, 1.0f); });
  // The band from 0.13 to 0.135 of the height (46.8..48.6): (117, 162, 209) at alpha 0.25 over black.
  const uint32_t band = img.at(320, 47);
  EXPECT_NEAR(double((band >> 16) & 0xFF), 117 * 0.25, 2.0);
  EXPECT_NEAR(double((band >> 8) & 0xFF), 162 * 0.25, 2.0);
  EXPECT_NEAR(double(band & 0xFF), 209 * 0.25, 2.0);
  EXPECT_EQ(rgb_of(img.at(320, 45)), 0u);
  EXPECT_EQ(rgb_of(img.at(320, 50)), 0u);
  EXPECT_EQ(rgb_of(img.at(320, 300)), 0u);
  keep_on_failure(img, "MainMenu-background");
}

// An entry that changes with Left and Right shows an arrow at each end inside its box (a row's arrows
// never reach past the row), at the box's height and its picture's own aspect: a picture half as wide as
// high gives arrows half as wide as the box is high.
TEST_F(GuiThemePixels, ArrowsKeepTheirPicturesAspectAtTheBoxHeight)
{
  rhi::register_texture_atlas_class();
  pack::PackageWriter w;
  w.add("Texture3", "arrow-page", pack::write_Texture3(pack::texture_from_argb(16, 32, std::vector<uint32_t>(16 * 32, 0xFFFFFFFFu))),
        pack::Texture3Version);
  pack::TextureAtlas3Desc atlas;
  atlas.pages = {"arrow-page"};
  atlas.images = {{"arrow-left", 0, 0.0f, 0.0f, 1.0f, 1.0f, 0}, {"arrow-right", 0, 0.0f, 0.0f, 1.0f, 1.0f, 0}};
  w.add("TextureAtlas3", "ui", pack::write_TextureAtlas3(atlas), pack::TextureAtlas3Version);
  std::vector<uint8_t> b = w.bytes();
  InMemStream s(b.data(), uint32_t(b.size()));
  ASSERT_TRUE(ResourceCache::instance().load_package_once(s, "ThemeArrows"));

  const int32_t left = 200, right = 440;
  Image img = frame([&] { theme.draw_text(item(left, 100, right, 140, 0x350905A0u), ""); });
  // The arrows' box within a span of columns (the item's faint fill is far darker than the arrows).
  auto ink_box = [&](uint32_t x0, uint32_t x1, uint32_t* xa, uint32_t* xb, uint32_t* h) {
    uint32_t ya = ~0u, yb = 0;
    *xa = ~0u, *xb = 0;
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = x0; x < x1; ++x)
        if (((rgb_of(img.at(x, y)) >> 8) & 0xFFu) > 120)
          *xa = std::min(*xa, x), *xb = std::max(*xb, x), ya = std::min(ya, y), yb = std::max(yb, y);
    *h = ya == ~0u ? 0 : yb - ya + 1;
  };
  uint32_t xa = 0, xb = 0, ah = 0;
  ink_box(0, img.width, &xa, &xb, &ah);
  EXPECT_GE(xa, uint32_t(left)) << "an arrow starts left of its box";
  EXPECT_LT(xb, uint32_t(right)) << "an arrow ends right of its box";
  const uint32_t middle = uint32_t(left + right) / 2;
  for (bool right_side : {false, true}) {
    SCOPED_TRACE(right_side ? "right arrow" : "left arrow");
    if (right_side) ink_box(middle, img.width, &xa, &xb, &ah);
    else ink_box(0, middle, &xa, &xb, &ah);
    ASSERT_GT(ah, 10u);
    EXPECT_NEAR(double(xb - xa + 1), double(ah) / 2.0, 1.5) << (xb - xa + 1) << " x " << ah;
  }
  keep_on_failure(img, "Theme-arrows");
  ResourceCache::instance().unload_package("ThemeArrows");
}

TEST_F(GuiThemePixels, ScoreLinesEndRightAlignedAtTheirColumnAndAlphaZeroDrawsNoInk)
{
  ASSERT_TRUE(fonts_loaded);
  ParamDB.ui.score_notification.font = FixedName("ui.hud");
  ParamDB.ui.score_notification.color_normal = 0xFFFFFFFFu;
  ParamDB.ui.score_notification.color_hilite = 0xFF00FFFFu;
  for (int i = 0; i < 4; ++i) qw::update_notifications(2.5f, nullptr, 0, 0, 0);
  qw::reset_score_notifications();
  qw::notify_score("Close call", 250);

  Image img = frame([&] { qw::draw_notifications(Render2D::instance(), 0.0f, 1.0f); });
  // 640 x 360: line height 12, step 14, the list from y 21 and the last message a step above it;
  // values end at 640 - 0.03 x 360.
  ASSERT_EQ(img.height, 360u);
  const float right = 640.0f - 0.03f * 360.0f;
  int32_t rightmost = -1;
  bool list_ink = false, last_ink = false;
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if (rgb_of(img.at(x, y)) != 0) {
        rightmost = std::max(rightmost, int32_t(x));
        if (y >= 21) list_ink = true;
      }
  for (uint32_t y = 0; y < 21; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if ((img.at(x, y) & 0xFF) == 0 && ((img.at(x, y) >> 8) & 0xFF) > 100) last_ink = true; // yellow: no blue
  EXPECT_TRUE(list_ink);
  EXPECT_TRUE(last_ink) << "the last message above the list in the highlight colour";
  EXPECT_LE(rightmost, int32_t(right) + 1);
  EXPECT_GE(rightmost, int32_t(right) - 4);
  // The font is scaled into the line: its ink (white, the list's line) stays inside the 12-pixel line less
  // its two margins of 1, where the 24-pixel font unscaled would stand about 17 pixels tall.
  int32_t top = -1, bottom = -1;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if ((img.at(x, y) & 0xFF) > 100) {
        if (top < 0) top = int32_t(y);
        bottom = int32_t(y);
      }
  ASSERT_GE(top, 0);
  EXPECT_LE(bottom - top + 1, 10);
  EXPECT_GE(bottom - top + 1, 4);
  keep_on_failure(img, "Notifications-score");

  Image none = frame([&] { qw::draw_notifications(Render2D::instance(), 0.0f, 0.0f); });
  bool ink = false;
  for (uint32_t y = 0; y < none.height && !ink; ++y)
    for (uint32_t x = 0; x < none.width && !ink; ++x) ink = rgb_of(none.at(x, y)) != 0;
  EXPECT_FALSE(ink);
  keep_on_failure(none, "Notifications-alpha0");
  for (int i = 0; i < 4; ++i) qw::update_notifications(2.5f, nullptr, 0, 0, 0);
}

TEST_F(GuiThemePixels, APickupTextFadesInHoldsAndFadesOutAtItsPointAndAScoreLineTimesOut)
{
  ASSERT_TRUE(fonts_loaded);
  qw::clear_pickup_notifications();
  for (int i = 0; i < 4; ++i) qw::update_notifications(2.5f, nullptr, 0, 0, 0);
  qw::reset_score_notifications();
  auto& styles = ParamDB.ui.notification.pickup_style;
  const uint32_t saved = styles.count();
  param::PickupStyle style;
  style.uid = FixedName("life-test");
  style.font = FixedName("ui.hud");
  style.height = 0.1f;
  style.animation.set("");
  styles.push(style); // 5 s in all: 0.3 s in, 1 s out

  cam::Camera camera; // at the origin looking along +z: the point 10 ahead is the screen's centre
  qw::PickupRequest at_centre;
  at_centre.style = calc_hash("life-test");
  at_centre.position = Vector3{0, 0, 10};
  ASSERT_TRUE(qw::notify_pickup(at_centre, "+%d", 50));
  auto draw_at = [&](float total, float* elapsed) {
    qw::update_notifications(total - *elapsed, &camera, 0, 0, 0);
    *elapsed = total;
    return frame([&] { qw::draw_notifications(Render2D::instance(), 0.0f, 1.0f); });
  };
  float elapsed = 0.0f;
  const Image held = draw_at(2.0f, &elapsed);
  // The text's ink sits around the projected point (320, 180) of the 640 x 360 screen.
  uint32_t x0 = ~0u, x1 = 0, y0 = ~0u, y1 = 0;
  for (uint32_t y = 0; y < held.height; ++y)
    for (uint32_t x = 0; x < held.width; ++x)
      if (((held.at(x, y) >> 8) & 0xFF) > 64) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_NE(x0, ~0u) << "no pickup text drawn";
  EXPECT_NEAR(0.5 * double(x0 + x1), 320.0, 8.0);
  EXPECT_NEAR(0.5 * double(y0 + y1), 180.0, 8.0);
  const double full = double(peak(held, 200, 140, 440, 220));
  ASSERT_GT(full, 200.0);
  keep_on_failure(held, "Notifications-pickup-held");

  // Replayed from a fresh push: each time with the fade it must show (squared in, smoothstep out).
  qw::clear_pickup_notifications();
  ASSERT_TRUE(qw::notify_pickup(at_centre, "+%d", 50));
  elapsed = 0.0f;
  struct Moment {
    float t;
    double alpha;
  };
  for (const Moment m : {Moment{0.15f, 0.25}, Moment{0.3f, 1.0}, Moment{3.5f, 1.0}, Moment{4.5f, 0.5}, Moment{4.8f, 0.104}}) {
    SCOPED_TRACE(m.t);
    const Image img = draw_at(m.t, &elapsed);
    EXPECT_NEAR(double(peak(img, 200, 140, 440, 220)) / full, m.alpha, 0.05);
    keep_on_failure(img, "Notifications-pickup-fade");
  }
  const Image gone = draw_at(5.05f, &elapsed);
  EXPECT_EQ(qw::pickup_notification_count(), 0u);
  EXPECT_EQ(peak(gone, 0, 0, gone.width, gone.height), 0u);
  keep_on_failure(gone, "Notifications-pickup-gone");

  // A score line stays 2 s after it came, leaves over 2 s more (counted from the update that saw the
  // stay run out) and is gone.
  ParamDB.ui.score_notification.font = FixedName("ui.hud");
  ParamDB.ui.score_notification.color_normal = 0xFFFFFFFFu;
  ParamDB.ui.score_notification.color_hilite = 0xFFFFFFFFu;
  qw::notify_score("Close call", 250);
  elapsed = 0.0f;
  EXPECT_GT(peak(draw_at(1.9f, &elapsed), 320, 0, 640, 60), 200u);
  EXPECT_GT(peak(draw_at(3.0f, &elapsed), 320, 0, 640, 60), 0u) << "leaving";
  EXPECT_GT(peak(draw_at(4.5f, &elapsed), 320, 0, 640, 60), 0u) << "still leaving";
  const Image left = draw_at(5.2f, &elapsed);
  EXPECT_EQ(peak(left, 0, 0, left.width, left.height), 0u);
  uint32_t lines = 0;
  qw::visible_score_lines(&lines);
  EXPECT_EQ(lines, 0u);
  keep_on_failure(left, "Notifications-score-gone");
  styles.resize(saved);
}

} // namespace qw_GuiTheme_test_local
using namespace qw_GuiTheme_test_local;

// The main menu entered on its title screen (the language already chosen), left again at the end.
struct TitleMenu {
  qw::App app;
  qw::App_MainMenu menu{&app};
  uint8_t chosen = CurProfile_Settings().need_language_select;
  TitleMenu()
  {
    CurProfile_Settings().need_language_select = 0;
    menu.initialize();
    menu.enter();
  }
  ~TitleMenu()
  {
    menu.leave();
    CurProfile_Settings().need_language_select = chosen;
  }
};

TEST_F(GuiThemePixels, TheTitleScreenShowsTheBandAndThePlayerLevelInItsBox)
{
  ASSERT_TRUE(fonts_loaded);
  TitleMenu title;
  qw::App_MainMenu& menu = title.menu;
  for (int i = 0; i < 3; ++i) menu.update(16);
  Image img = frame([&] { menu.record_background(Render2D::instance(), 640.0f, 360.0f, 1.0f); });
  // The band at 0.13..0.135 of 360 over the black backdrop, left of everything else.
  const uint32_t band = img.at(300, 47);
  EXPECT_NEAR(double((band >> 16) & 0xFF), 117 * 0.25, 2.0);
  EXPECT_NEAR(double((band >> 8) & 0xFF), 162 * 0.25, 2.0);
  EXPECT_NEAR(double(band & 0xFF), 209 * 0.25, 2.0);
  // "Lv.1" in white inside its box (x0 = 640 - 2 m - 2 c = 524.8, from 0.03 H to 0.08 H: 10.8..28.8),
  // none left of it.
  uint32_t inside = 0, left = 0;
  for (uint32_t y = 11; y < 29; ++y) {
    for (uint32_t x = 525; x < 579; ++x) inside += ((img.at(x, y) >> 8) & 0xFF) > 200 ? 1u : 0u;
    for (uint32_t x = 460; x < 523; ++x) left += (img.at(x, y) & 0xFFFFFF) != 0 ? 1u : 0u;
  }
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(left, 0u);
  // The experience bar's outline from 0.085 H to 0.0975 H (30.6..35.1).
  EXPECT_EQ(rgb_of(img.at(550, uint32_t(0.085f * 360.0f))), 0xFFFFFFu);
  keep_on_failure(img, "MainMenu-title-panel");
}

TEST_F(GuiThemePixels, AWarmTitleScreenFrameAllocatesNothing)
{
  ASSERT_TRUE(fonts_loaded);
  ASSERT_TRUE(support::count_heap_allocations());
  TitleMenu title;
  qw::App_MainMenu& menu = title.menu;
  // The menu's update (its screen stack and GameUI frame), the theme's drawing and the player panel.
  uint64_t made[6] = {};
  for (uint64_t& n : made) {
    frame([&] {
      const uint64_t before = support::allocation_count();
      menu.update(16);
      menu.record_background(Render2D::instance(), 640.0f, 360.0f, 1.0f);
      n = support::allocation_count() - before;
    });
  }
  // The first frames fill the GUI's and the batches' pools; from then on they are reused.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(made[i], 0u) << "frame " << i;
}
