// The mission HUD read back from the 2-D batches Render2D records: each image on a texture of its own,
// so the quads of every element are counted, measured and their colours read.
#include "App/Game/qw_App_Mission_Hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "App/Data/qw_ParamDB.h"
#include "Core/mem_Allocator.h"
#include "Engine/Render2D/rhi_Drawable2D.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Texture.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "Core/core_Core.h"
#include "tests/App/Game/qw_BakedFonts.h"
#include "tests/support/support_GpuDevice.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"

namespace {

struct Quad {
  float x[4], y[4];
  uint32_t color;
  float edge() const { return std::hypot(x[1] - x[0], y[1] - y[0]); }        // along the image's width
  float angle() const { return std::atan2(y[1] - y[0], x[1] - x[0]) * 57.29578f; } // of that edge, degrees
  float cx() const { return 0.25f * (x[0] + x[1] + x[2] + x[3]); }
  uint32_t alpha() const { return color >> 24; }
};

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

class MissionHudTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    support::render_env();
    if (!Render2D::instance().is_initialized()) Render2D::instance().initialize(nullptr);
  }
  void SetUp() override
  {
    ParamDB = qw_Param();
    // Every image on its own texture; the warning sign twice as wide as high.
    for (uint32_t i = 0; i < qw::HudImageCount; ++i)
      hud.image(qw::HudImage(i)).assign(make_texture(i == qw::HudWarning ? 16 : 8, 8), 0, 0, 1, 1, false);
    for (char c = 'a'; c <= 'z'; ++c) hud.letter_image(c).assign(make_texture(8, 8), 0, 0, 1, 1, false);
    view.mode = 0;
    view.has_player_ctrl = view.has_player = true;
    view.ship_x = 320, view.ship_y = 240;
    view.fuel = view.max_fuel = 50;
    view.course_length = 100;
    view.opacity = 1;
  }
  void TearDown() override
  {
    finish();
    hud.release();
    for (rhi::Handle t : textures) rhi::destroy_texture(t);
  }
  // The open pass ends into a real list of a frame that goes to the screen.
  static gpu::test::Image finish()
  {
    Render2D& r = Render2D::instance();
    if (!r.render_in_progress()) return {};
    return support::back_buffer_frame([&](rhi::Handle list) { r.end(list, 0, 0, 0, 0); });
  }
  rhi::Handle make_texture(uint32_t w, uint32_t h)
  {
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = w, d.height = h;
    std::vector<uint32_t> px(size_t(w) * h, 0xFFFFFFFFu);
    d.data[0] = px.data();
    const rhi::Handle t = rhi::create_texture(d);
    textures.push_back(t);
    return t;
  }
  // One draw into a fresh pass; the batches stay readable until the next.
  // Returns the allocations the HUD's own draw made.
  uint32_t draw()
  {
    Render2D& r = Render2D::instance();
    finish();
    r.begin();
    const uint32_t before = mem::tmp_mem().stats().alloc_count;
    hud.draw(r, view);
    return mem::tmp_mem().stats().alloc_count - before;
  }
  // The quads drawn with a texture, in drawing order.
  std::vector<Quad> quads(rhi::Handle tex, uint32_t layer = 10) const
  {
    std::vector<Quad> out;
    Render2D& r = Render2D::instance();
    const uint32_t index = r.texture_index(tex);
    for (uint32_t i = 0; i < r.sorted_batch_count(); ++i) {
      const Drawable2D* d = r.sorted_batch(i);
      if (d->type() != Drawable2D::Image) continue;
      for (auto* b = static_cast<const ImageBatch*>(d); b; b = b->continuation()) {
        if (b->texture_index() != index || b->layer() != layer) continue;
        const auto* v = static_cast<const Vertex2DPTC*>(b->vertex_data());
        const uint32_t n = v ? b->primitive_count() * 3 : 0;
        for (uint32_t k = 0; k + 6 <= n; k += 6) {
          // Two triangles a quad, corners 0 1 2 and 0 2 3; the batches keep y negated.
          const uint32_t at[4] = {k, k + 1, k + 2, k + 5};
          Quad q{};
          q.color = v[k].color;
          for (int c = 0; c < 4; ++c) q.x[c] = v[at[c]].x, q.y[c] = -v[at[c]].y;
          out.push_back(q);
        }
      }
    }
    return out;
  }
  std::vector<Quad> image_quads(qw::HudImage i) { return quads(hud.image(i).frame(0).texture); }
  std::vector<Quad> letter_quads(char c) { return quads(hud.letter_image(c).frame(0).texture); }
  size_t all_hud_quads()
  {
    size_t n = 0;
    for (uint32_t i = 0; i < qw::HudImageCount; ++i) n += image_quads(qw::HudImage(i)).size();
    for (char c = 'a'; c <= 'z'; ++c) n += letter_quads(c).size();
    return n;
  }

  qw::MissionHud hud;
  qw::HudView view;
  std::vector<rhi::Handle> textures;
};

} // namespace

namespace {

// 640 x 480 without a window: H = 480.
constexpr float H = 480.0f;

TEST_F(MissionHudTest, TheModeTableAndTheGates)
{
  draw();
  EXPECT_EQ(image_quads(qw::HudCapsule).size(), 50u);
  const size_t arcade = all_hud_quads();
  struct Case {
    const char* name;
    int32_t mode;
    bool ctrl, hide_hud, hide_pickup, force;
    bool ring;
  };
  const Case cases[] = {
      {"zen", 2, true, false, false, false, false},
      {"no player control", 0, false, false, false, false, false},
      {"hide_ui_hud", 0, true, true, false, false, false},
      {"hide_ui_hud and pickup", 0, true, true, true, false, false},
      {"forced", 0, true, true, true, true, false}, // forced past the gate, then hide_ui_hud ends it
      {"challenge", 1, true, false, false, false, true},
      {"dark flight", 4, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    view.mode = c.mode, view.has_player_ctrl = c.ctrl;
    view.hide_ui_hud = c.hide_hud, view.hide_ui_pickup = c.hide_pickup, view.force_hud = c.force;
    draw();
    EXPECT_EQ(image_quads(qw::HudCapsule).size(), c.ring ? 50u : 0u) << c.name;
    if (!c.ring) { EXPECT_EQ(all_hud_quads(), 0u) << c.name; }
  }
  // Zone draws the letters Arcade draws; Challenge draws the chain frame instead of the message.
  view = qw::HudView{};
  view.has_player_ctrl = view.has_player = true, view.max_fuel = 50, view.course_length = 100, view.opacity = 1;
  hud.set_key_word("ab");
  view.mode = 3;
  draw();
  EXPECT_EQ(letter_quads('a').size(), 1u);
  view.mode = 1;
  draw();
  EXPECT_EQ(letter_quads('a').size(), 0u);
  EXPECT_EQ(image_quads(qw::HudInfobox).size(), 1u);
  EXPECT_GT(arcade, 100u);
}

TEST_F(MissionHudTest, TheScoreBlockGoesWithTheHudFlagAndItsBarShowsTheFraction)
{
  ParamDB.gameplay.score_calc.multiplier.max_value = 10;
  // The bar from 0.8 W to W - m (m = trunc(0.03 H) = 14): 626 - 512 = 114 wide.
  struct Case {
    int32_t shown;
    float value;
    float width;
  };
  const Case cases[] = {{3, 3.25f, 0.25f * 114}, {3, 3.0f, 0.0f}, {10, 10.5f, 114.0f}, {12, 12.5f, 114.0f}};
  for (const Case& c : cases) {
    view.score_multiplier = c.shown, view.multiplier = c.value;
    draw();
    // The white texture the rectangles use is made with the first of them.
    const rhi::Handle white = Render2D::instance().white_texture();
    const std::vector<Quad> fill = quads(white, 10), back = quads(white, 12);
    ASSERT_LE(fill.size(), 1u) << c.value;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(fill.empty() ? 0.0f : fill[0].x[1] - fill[0].x[0], c.width, 0.01f) << c.value;
    EXPECT_NEAR(back[0].x[0], 512.0f, 0.01f);
    EXPECT_EQ(back[0].color, rgba(0, 0, 0, 76));
  }
  view.hud_visible = false;
  draw();
  EXPECT_TRUE(quads(Render2D::instance().white_texture(), 10).empty());
  EXPECT_TRUE(quads(Render2D::instance().white_texture(), 12).empty());
  EXPECT_EQ(image_quads(qw::HudCapsule).size(), 50u);
}

TEST_F(MissionHudTest, FuelLightsOneCapsuleInFiftyAndAnEmptyOrMissingTankNone)
{
  const uint32_t lit = rgba(64, 165, 255, 255), unlit = rgba(69, 69, 69, 255);
  struct Case {
    int32_t fuel, max;
    size_t lit;
  };
  const Case cases[] = {{50, 50, 50}, {49, 50, 49}, {25, 50, 25}, {1, 50, 1}, {0, 50, 0}, {0, 0, 0}, {10, 0, 0}, {200, 400, 25}};
  for (const Case& c : cases) {
    view.fuel = c.fuel, view.max_fuel = c.max;
    draw();
    const std::vector<Quad> q = image_quads(qw::HudCapsule);
    ASSERT_EQ(q.size(), 50u);
    size_t n = 0;
    for (const Quad& k : q) {
      n += k.color == lit;
      EXPECT_TRUE(k.color == lit || k.color == unlit);
    }
    EXPECT_EQ(n, c.lit) << c.fuel << "/" << c.max;
    // Lit ones first, from 3.3 degrees up: capsule i turned by -(i + 3) x 1.1.
    EXPECT_NEAR(q[0].angle(), -3.3f, 0.01f);
    EXPECT_NEAR(q[49].angle(), -57.2f, 0.01f);
  }
  // On the screen: the first capsule, 175 pixels right of the ring centre (320, 240) and 3.3 degrees up.
  view.fuel = 50;
  draw();
  const gpu::test::Image img = finish();
  const uint32_t px = img.at(495, 231);
  EXPECT_EQ(px & 0xFFFFFFu, 0x40A5FFu) << std::hex << px; // (64, 165, 255)
  EXPECT_EQ(img.at(495, 250) & 0xFFFFFFu, 0u);
  if (HasFailure()) gpu::test::save_png(img, "MissionHud-fuel");
  // At half opacity every alpha halves.
  view.opacity = 0.5f, view.fuel = 50;
  draw();
  EXPECT_EQ(image_quads(qw::HudCapsule)[0].alpha(), 127u);
}

TEST_F(MissionHudTest, CourseProgressSizesTheDotsAndHidesThePortalAtTheEnd)
{
  struct Case {
    float built;
    size_t large;
    bool portal;
  };
  const Case cases[] = {{0, 50, true}, {100, 1, false}, {50, 26, true}, {150, 1, false}};
  for (const Case& c : cases) {
    view.built_length = c.built;
    draw();
    const std::vector<Quad> dots = image_quads(qw::HudDot);
    ASSERT_EQ(dots.size(), 50u);
    size_t large = 0;
    for (const Quad& d : dots) large += std::fabs(d.edge() - 0.008f * H) < 0.01f;
    EXPECT_EQ(large, c.large) << c.built;
    EXPECT_EQ(image_quads(qw::HudPortal).size(), c.portal ? 1u : 0u) << c.built;
  }
  // Challenge has no progress: all large, the portal shown.
  view.mode = 1, view.built_length = 100;
  draw();
  size_t large = 0;
  for (const Quad& d : image_quads(qw::HudDot)) large += std::fabs(d.edge() - 0.008f * H) < 0.01f;
  EXPECT_EQ(large, 50u);
  EXPECT_EQ(image_quads(qw::HudPortal).size(), 1u);
}

TEST_F(MissionHudTest, TheChainTimerShowsThirtyNineDotsAtMostAndTurnsRed)
{
  ParamDB.gameplay.score_calc.chain.fade_duration = 4.0f;
  view.mode = 1;
  struct Case {
    float time;
    size_t dots;
  };
  const Case cases[] = {{4.0f, 39}, {9.0f, 39}, {2.0f, 19}, {0.19f, 0}, {0.21f, 1}};
  for (const Case& c : cases) {
    view.chain_time = c.time;
    draw();
    EXPECT_EQ(image_quads(qw::HudDot).size(), 50u + c.dots) << c.time;
  }
  // At c <= 0.1 the frame is pure red at 0.7 alpha, at the top of its blink.
  view.chain_time = 0.4f;
  view.t_ms = 75; // a quarter of the 0.3 s blink: full saturation
  draw();
  const std::vector<Quad> frame = image_quads(qw::HudInfobox);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].color & 0xFFFFFFu, rgba(255, 0, 0, 0));
  EXPECT_EQ(frame[0].alpha(), 178u);
}

TEST_F(MissionHudTest, LinesShorterThanSixteenAreCentredInBlanks)
{
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"fifteen chars..", " fifteen chars.. "},
                        {"sixteen chars...", "sixteen chars..."},
                        {"", std::string(8, ' ') + std::string(8, ' ')},
                        {"x7", std::string(7, ' ') + "x7" + std::string(7, ' ')}};
  for (const Case& c : cases) {
    char out[qw::MissionHud::TextMax + 1];
    qw::MissionHud::centre_line(c.in.c_str(), out);
    EXPECT_EQ(std::string(out), c.out) << "'" << c.in << "'";
  }
  hud.show_message("Multiplier x3", nullptr, 1, 1, 1, 1);
  EXPECT_STREQ(hud.message_title(), "  Multiplier x3  ");
  EXPECT_STREQ(hud.message_subtitle(), std::string(16, ' ').c_str());
  hud.show_message(nullptr, "sub", 1, 1, 1, 1);
  EXPECT_STREQ(hud.message_title(), "  Multiplier x3  ");
  // The pop: 1 at the start, 1.15 held, back to 1 after 0.45 s.
  EXPECT_FLOAT_EQ(qw::MissionHud::pop_scale(0), 1.0f);
  EXPECT_FLOAT_EQ(qw::MissionHud::pop_scale(0.1f), 1.15f);
  EXPECT_NEAR(qw::MissionHud::pop_scale(0.31f), 1.075f, 1e-4f);
  EXPECT_FLOAT_EQ(qw::MissionHud::pop_scale(0.5f), 1.0f);
}

TEST_F(MissionHudTest, LimitWarningsByDistanceSideAndLevel)
{
  view.limit_min_x = -100, view.limit_max_x = 100, view.limit_max_y = 100;
  view.t_ms = 250; // a quarter of the 1 s blink: full saturation
  struct Case {
    const char* name;
    float x, y;
    bool on;
    float level;
    int side; // +1 right, -1 left, 0 none
  };
  const Case cases[] = {
      {"30 from the right", 70, 0, false, 0, 0},   {"at the right limit", 100, 0, true, 1, 1},
      {"at the left limit", -100, 0, true, 1, -1}, {"15 from the top", 0, 85, true, 0.5f, 0},
  };
  for (const Case& c : cases) {
    view.player_x = c.x, view.player_y = c.y;
    draw();
    EXPECT_EQ(view.limit_warning_on, c.on) << c.name;
    EXPECT_NEAR(view.limit_warning_level, c.level, 1e-5f) << c.name;
    const std::vector<Quad> tri = image_quads(qw::HudTri), sign = image_quads(qw::HudWarning);
    EXPECT_EQ(tri.size(), c.on ? 1u : 0u) << c.name;
    EXPECT_EQ(sign.size(), tri.size()) << c.name;
    if (c.side && !tri.empty()) {
      EXPECT_EQ(tri[0].cx() > 320.0f ? 1 : -1, c.side) << c.name;
      // At the limit: pure red (the blink only turns saturation), alpha o; tilted 17 degrees up.
      EXPECT_EQ(tri[0].alpha(), 255u) << c.name;
      EXPECT_EQ(sign[0].color & 0xFFu, 255u);
      EXPECT_NEAR(std::fabs(sign[0].angle()), 17.0f, 0.01f) << c.name;
    }
  }
  // Equally near to both sides: the right one warns.
  view.limit_min_x = -10, view.limit_max_x = 10, view.player_x = 0, view.player_y = 0;
  draw();
  ASSERT_EQ(image_quads(qw::HudTri).size(), 1u);
  EXPECT_GT(image_quads(qw::HudTri)[0].cx(), 320.0f);
}

TEST_F(MissionHudTest, KeyWordLettersSkipWhatHasNoImageAndShakeInRed)
{
  hud.set_key_word("Sky!");
  view.key_collected = 0b0001; // the S
  draw();
  EXPECT_EQ(letter_quads('s').size(), 2u); // collected: the letter and its copy above
  EXPECT_EQ(letter_quads('k').size(), 1u);
  EXPECT_EQ(letter_quads('y').size(), 1u);
  size_t letters = 0;
  for (char c = 'a'; c <= 'z'; ++c) letters += letter_quads(c).size();
  EXPECT_EQ(letters, 4u);
  // The y keeps the third place: turned by 3 x 7 degrees about the ring.
  EXPECT_NEAR(letter_quads('y')[0].angle(), 21.0f, 0.01f);
  EXPECT_EQ(letter_quads('k')[0].color, rgba(114, 114, 114, 255));

  view.opacity = 0.4f;
  hud.start_key_shake();
  hud.update(0.01f, 0);
  ASSERT_NE(hud.key_wobble().count, 0u);
  draw();
  const Quad s = letter_quads('s')[0];
  EXPECT_EQ(s.color & 0xFFu, 255u);       // red clamped
  EXPECT_LT((s.color >> 8) & 0xFFu, 255u); // green and blue down
  EXPECT_EQ(s.alpha(), 255u);              // whatever the opacity
  EXPECT_GT(letter_quads('k')[0].color & 0xFFu, 114u);
}

TEST_F(MissionHudTest, AWarmFrameAllocatesNothing)
{
  hud.set_key_word("sky");
  view.limit_min_x = -10, view.limit_max_x = 10;
  hud.show_message("Hello", "there", 1, 1, 1, 1);
  for (int mode : {0, 1, 3, 4}) {
    view.mode = mode;
    draw();
    draw();
    EXPECT_EQ(draw(), 0u) << mode;
  }
}

} // namespace

namespace {

// The core's window 1 at 640 x 360, so the HUD lays itself out for that screen (the device's back
// buffer stays 640 x 480; the HUD's pixels land at the same places in its top 360 rows).
class WideWindow final : public CoreWindow {
public:
  WideWindow() { Core::instance().set_window(this, 1); }
  ~WideWindow() override { Core::instance().set_window(nullptr, 1); }
  bool client_size(int* width, int* height) const override
  {
    *width = 640, *height = 360;
    return true;
  }
  void set_title(const char*) override {}
};

// The HUD with real glyphs: "ui.hud" (the banner, its metrics) and "ui.notification" (the score).
class MissionHudPixels : public MissionHudTest {
protected:
  static void SetUpTestSuite()
  {
    MissionHudTest::SetUpTestSuite();
    fonts_loaded = qw_test::load_baked_fonts("HudFonts", {{"ui", {{"hud", 24}, {"notification", 24}}}});
  }
  static void TearDownTestSuite() { ResourceCache::instance().unload_package("HudFonts"); }
  void SetUp() override
  {
    MissionHudTest::SetUp();
    uint32_t hud_font = 0, notify_font = 0;
    Render2D::find_font(&hud_font, "ui.hud");
    Render2D::find_font(&notify_font, "ui.notification");
    hud.set_fonts(hud_font, notify_font);
    view.ship_x = 320, view.ship_y = 180;
    view.points = 1234567;
  }
  gpu::test::Image shot(int32_t mode)
  {
    view.mode = mode;
    draw();
    return finish();
  }
  void keep_on_failure(const gpu::test::Image& img, const char* name)
  {
    if (HasFailure()) ADD_FAILURE() << "saved as " << gpu::test::save_png(img, ::testing::TempDir() + name);
  }

  static inline bool fonts_loaded = false;
  WideWindow window;
};

struct Ink {
  uint32_t count = 0;
  uint32_t right = 0; // the rightmost column holding ink, +1
};

// The pixels of the rectangle near an RGB colour (each channel within tol).
template <class Match>
Ink ink(const gpu::test::Image& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Match match)
{
  Ink out;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint32_t p = img.at(x, y);
      if (!match((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) continue;
      ++out.count;
      if (x + 1 > out.right) out.right = x + 1;
    }
  return out;
}

auto near_rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t tol)
{
  return [=](uint32_t pr, uint32_t pg, uint32_t pb) {
    auto d = [](uint32_t a, uint32_t c) { return a > c ? a - c : c - a; };
    return d(pr, r) <= tol && d(pg, g) <= tol && d(pb, b) <= tol;
  };
}

TEST_F(MissionHudPixels, EachModesScreenShowsItsOwnElementsAtKnownPlaces)
{
  ASSERT_TRUE(fonts_loaded);
  // At H = 360 the margin m is 10 and the score line s is 21: the points end at x = 630.
  const auto white = [](uint32_t r, uint32_t g, uint32_t b) { return r > 200 && g > 200 && b > 200; };
  const auto lit_capsule = near_rgb(64, 165, 255, 3);
  const auto banner = near_rgb(232, 113, 49, 3);
  struct Case {
    const char* name;
    int32_t mode;
    bool ring, score, banner;
  };
  const Case cases[] = {
      {"arcade", 0, true, true, false},  {"challenge", 1, true, false, false}, {"zen", 2, false, false, false},
      {"zone", 3, true, false, true},    {"dark-flight", 4, true, false, false},
  };
  for (const Case& c : cases) {
    const gpu::test::Image img = shot(c.mode);
    ASSERT_EQ(img.width, 640u) << c.name;
    const Ink ring = ink(img, 0, 0, 640, 360, lit_capsule);
    EXPECT_EQ(ring.count > 0, c.ring) << c.name;
    const Ink points = ink(img, 320, 10, 640, 31, white);
    if (c.score) {
      EXPECT_GT(points.count, 20u) << c.name;
      EXPECT_LE(points.right, 631u) << c.name;
      EXPECT_GE(points.right, 624u) << c.name; // right-aligned at the margin, not short of it
    }
    const Ink zone = ink(img, 0, 0, 640, 40, banner);
    EXPECT_EQ(zone.count > 5, c.banner) << c.name;
    if (c.mode == 2) { EXPECT_EQ(ink(img, 0, 0, 640, 480, [](uint32_t r, uint32_t g, uint32_t b) { return r + g + b > 0; }).count, 0u); }
    keep_on_failure(img, (std::string("hud-") + c.name + ".png").c_str());
  }
}

} // namespace
