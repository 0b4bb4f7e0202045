// The developer configuration's keys and file, without a running program; the splash.
#include "App/Game/qw_App.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Game/qw_AppSplash.h"
#include "App/Game/qw_AppSplash.h"
#include "Core/core_Core.h"
#include "Engine/Utility/Image/rhi_Image32.h"
#include "Platform/window/win_Paint.h"
#include "Platform/window/win_Window.h"

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Driver/input_GamepadDX7.h"
#include "Driver/input_InputDX7.h"
#include "Driver/input_InputSystem.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VirtualPad.h"

namespace {

using qw::DevSettings;

DevSettings read_text(const std::string& text, uint32_t* taken = nullptr)
{
  DataTree tree;
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "dev.tc"));
  DevSettings s;
  const DataNode* node = tree.find_node("/qw");
  EXPECT_NE(node, nullptr);
  uint32_t n = node ? qw::read_dev_settings(*node, s) : 0;
  if (taken) *taken = n;
  return s;
}

TEST(AppDevSettings, EveryKeyIsReadIntoItsMember)
{
  uint32_t taken = 0;
  DevSettings s = read_text("qw {\n default_level = \"level/x.tc\"\n bypass_menu = yes\n no_music = yes\n"
                            " show_game_stats = yes\n hide_ui_hud = yes\n hide_ui_pickup = yes\n hide_watermark = yes\n"
                            " force_hud = yes\n ignore_display_settings = yes\n game_mode = 2\n force_world = 3.9\n"
                            " smoke_test = 7\n}\n",
                            &taken);
  EXPECT_EQ(taken, 12u);
  EXPECT_STREQ(s.default_level.c_str(), "level/x.tc");
  for (bool flag : {s.bypass_menu, s.no_music, s.show_game_stats, s.hide_ui_hud, s.hide_ui_pickup, s.hide_watermark,
                    s.force_hud, s.ignore_display_settings})
    EXPECT_TRUE(flag);
  EXPECT_EQ(s.game_mode, 2);
  EXPECT_EQ(s.force_world, 3); // a number truncated to an integer
  EXPECT_EQ(s.smoke_test, 7);
}

TEST(AppDevSettings, AKeyOfTheWrongKindIsReportedAndLeavesTheMember)
{
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"bypass_menu = 1", "bypass_menu"},
      {"default_level = yes", "default_level"},
      {"force_world = yes", "force_world"},
      {"no_music = 0.5", "no_music"},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    uint32_t taken = 1;
    DevSettings s = read_text(std::string("qw { ") + c.line + " }\n", &taken);
    EXPECT_EQ(taken, 0u) << c.line;
    EXPECT_TRUE(log.contains(LogLevel::Error, "App", std::string("developer key \"") + c.key + "\"")) << c.line;
    DevSettings stock;
    EXPECT_EQ(s.bypass_menu, stock.bypass_menu);
    EXPECT_EQ(s.no_music, stock.no_music);
    EXPECT_EQ(s.force_world, stock.force_world);
    EXPECT_STREQ(s.default_level.c_str(), "level/level--gb-00.tc");
  }
}

TEST(AppDevSettings, ALongDefaultLevelKeepsItsFirst251Characters)
{
  const std::string level(300, 'l');
  DevSettings s = read_text("qw { default_level = \"" + level + "\" }\n");
  EXPECT_EQ(s.default_level.length(), 251u);
  EXPECT_EQ(std::string(s.default_level.c_str()), level.substr(0, 251));
}

class AppDevConfigFile : public support::InTempDirTest {};

TEST_F(AppDevConfigFile, MissingBrokenOrWithoutItsNodeCountsAsAbsent)
{
  struct Case {
    const char* text; // null: no file
    qw::DevConfig want;
    bool error;
  };
  const Case cases[] = {
      {nullptr, qw::DevConfig::Absent, false},
      {"qw { bypass_menu = yes\n default_level = \"open\n", qw::DevConfig::Absent, true},
      {"other { bypass_menu = yes }\n", qw::DevConfig::Absent, false},
      {"qw { bypass_menu = yes }\n", qw::DevConfig::Read, false},
  };
  for (const Case& c : cases) {
    std::remove("dev-config.tc");
    if (c.text) tmp.write("dev-config.tc", c.text);
    support::CaptureLog log;
    DevSettings s;
    EXPECT_EQ(qw::load_dev_config("dev-config.tc", s), c.want) << (c.text ? c.text : "(none)");
    EXPECT_EQ(log.contains(LogLevel::Error, "App", "developer configuration \"dev-config.tc\" does not parse"), c.error);
    // Only a file that was read changes the settings.
    EXPECT_EQ(s.bypass_menu, c.want == qw::DevConfig::Read);
  }
}

// The glyph table follows raw-input gamepad 0 as the input system finds it: no controller, or one read
// through the Xbox 360 profile (a known one or an unknown pair), takes the X360 set; a DualShock the other.
TEST(AppGlyphs, TheTableFollowsTheFirstRawGamepad)
{
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  struct Case {
    bool pad;
    uint16_t vendor, product;
    const char* table;
  } cases[] = {{false, 0, 0, "text/GUI-buttons-X360.inf"},
               {true, 0x054C, 0x05C4, "text/GUI-buttons-DualShock.inf"},
               {true, 0x045E, 0x028E, "text/GUI-buttons-X360.inf"},
               {true, 0x1234, 0x5678, "text/GUI-buttons-X360.inf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SDL_Joystick* j = c.pad ? support::attach_virtual_pad(c.vendor, c.product) : nullptr;
    if (c.pad) { ASSERT_NE(j, nullptr) << SDL_GetError(); }
    InputSystem system;
    ASSERT_TRUE(system.initialize(nullptr));
    EXPECT_EQ(system.raw_gamepad(0) != nullptr, c.pad);
    EXPECT_STREQ(qw::App::gamepad_glyph_table(system.raw_gamepad(0)), c.table);
    system.uninitialize();
    if (j) SDL_JoystickClose(j);
    support::detach_virtual_pads();
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

int SDLCALL glyph_pad_rumble(void*, Uint16, Uint16) { return 0; }
void glyph_pad_ignore_messages(void*, win::Window&, const win::Msg&) {}

// The table by the pad's kind, each pad a real SDL virtual joystick read through the DirectInput-shaped
// class, which tells the layouts apart: five axes (kind 2) take the X360 glyphs, a DualShock 4 (kind 1)
// and any other layout (kind 0) the DualShock ones.
TEST(AppGlyphs, TheKindOfADirectInputPadChoosesTheTable)
{
  // The devices work on the game's window: without one they refuse to start.
  win::Window window;
  ASSERT_TRUE(window.create("glyphs", 64, 64, win::Style::Windowed, &glyph_pad_ignore_messages, nullptr, false))
      << win::last_error();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  struct Case {
    const char* what;
    uint16_t vendor, product;
    uint16_t axes;
    uint32_t kind;
    const char* table;
  } cases[] = {{"five axes", 0x045E, 0x028E, 5, 2, "text/GUI-buttons-X360.inf"},
               {"DualShock 4", 0x054C, 0x05C4, 6, 1, "text/GUI-buttons-DualShock.inf"},
               {"six axes", 0x1234, 0x5678, 6, 0, "text/GUI-buttons-DualShock.inf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputDX7::clear_device_lists();
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = c.axes;
    d.nbuttons = 12;
    d.nhats = 1;
    d.vendor_id = c.vendor;
    d.product_id = c.product;
    d.name = "glyph pad";
    d.Rumble = &glyph_pad_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr) << SDL_GetError();
    ASSERT_TRUE(InputDX7::add_gamepad_device(SDL_JoystickInstanceID(j)));
    {
      GamepadDX7 pad;
      ASSERT_TRUE(pad.initialize(0));
      EXPECT_EQ(pad.kind(), c.kind);
      EXPECT_STREQ(qw::App::gamepad_glyph_table(&pad), c.table);
    }
    InputDX7::clear_device_lists();
    SDL_JoystickClose(j);
    support::detach_virtual_pads();
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

} // namespace

namespace {

void splash_ignore_messages(void*, win::Window&, const win::Msg&) {}

constexpr uint32_t SplashRed = 0xFF0000, SplashGreen = 0x00FF00, SplashBlue = 0x0000FF, SplashWhite = 0xFFFFFF;

// 48 x 27 (16:9) in four upright bands: red, green, blue, white from left to right.
void make_splash_bands(Image32& image)
{
  std::vector<uint32_t> px(48 * 27);
  const uint32_t bands[4] = {SplashRed, SplashGreen, SplashBlue, SplashWhite};
  for (uint32_t y = 0; y < 27; ++y)
    for (uint32_t x = 0; x < 48; ++x) px[y * 48 + x] = 0xFF000000u | bands[x / 12];
  ASSERT_TRUE(image.alloc(48, 27, px.data()));
}

class SplashCoreWindow final : public CoreWindow {
public:
  explicit SplashCoreWindow(win::Window& w) : _w(w) {}
  bool client_size(int* width, int* height) const override
  {
    uint32_t w = 0, h = 0;
    _w.client_size(&w, &h);
    *width = int(w), *height = int(h);
    return true;
  }
  void set_title(const char*) override {}
  void* native_window() const override { return _w.sdl_window(); }

private:
  win::Window& _w;
};

} // namespace

// The image at the client's height and its own aspect, centred across, black around it. A window of
// the image's width but another height is the case that read past the image's rows before it was
// rescaled whenever either side differed.
TEST(Splash, FitsTheImageToTheClientHeightCentredAndBlackAround)
{
  Image32 bands;
  make_splash_bands(bands);
  struct Probe {
    int32_t x, y;
    uint32_t rgb;
  };
  struct Case {
    uint32_t w, h;
    std::vector<Probe> probes;
  } cases[] = {
      // The same size: copied as it is.
      {48, 27, {{6, 13, SplashRed}, {18, 13, SplashGreen}, {30, 13, SplashBlue}, {42, 13, SplashWhite}}},
      // Wider: 48 wide at x = 24, black bars at both sides.
      {96, 27, {{10, 13, 0}, {30, 13, SplashRed}, {66, 13, SplashWhite}, {90, 13, 0}}},
      // As wide but twice as tall: 96 x 54 at x = -24, so only its middle half shows.
      {48, 54, {{12, 27, SplashGreen}, {36, 27, SplashBlue}, {1, 1, SplashGreen}, {46, 52, SplashBlue}}},
      // Square: 114 x 64 at x = -25.
      {64, 64, {{15, 32, SplashGreen}, {45, 32, SplashBlue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    win::Window window;
    ASSERT_TRUE(window.create("splash", c.w, c.h, win::Style::Borderless, splash_ignore_messages, nullptr, false))
        << win::last_error();
    win::Painter p(window);
    ASSERT_TRUE(p.ok());
    p.fill({0, 0, int32_t(c.w), int32_t(c.h)}, 0x808080);
    EXPECT_TRUE(qw::paint_splash_image(p, bands, int32_t(c.w), int32_t(c.h)));
    for (const Probe& pr : c.probes) EXPECT_EQ(p.pixel(pr.x, pr.y), pr.rgb) << pr.x << ", " << pr.y;
  }

  // No image: the area is black and nothing else is drawn.
  win::Window window;
  ASSERT_TRUE(window.create("splash", 40, 20, win::Style::Borderless, splash_ignore_messages, nullptr, false));
  win::Painter p(window);
  p.fill({0, 0, 40, 20}, 0x808080);
  EXPECT_FALSE(qw::paint_splash_image(p, Image32(), 40, 20));
  EXPECT_EQ(p.pixel(20, 10), 0u);
}

// The application paints the splash it carries into the core's main window, and tells the window
// procedure so.
TEST(Splash, TheApplicationPaintsItsOwnImageIntoTheMainWindow)
{
  Image32 expected;
  ASSERT_TRUE(expected.load_memory(qw_splash_png, qw_splash_png_size));
  win::Window window;
  ASSERT_TRUE(window.create("splash", expected.width(), expected.height(), win::Style::Borderless, splash_ignore_messages,
                            nullptr, false));
  SplashCoreWindow core_window(window);
  Core::instance().set_window(&core_window, 1);
  {
    win::Painter p(window);
    p.fill({0, 0, int32_t(expected.width()), int32_t(expected.height())}, 0x808080);
  }
  {
    qw::App app;
    EXPECT_TRUE(app.paint());
  }
  Core::instance().set_window(nullptr, 1);
  win::Painter p(window);
  for (uint32_t y : {1u, expected.height() / 2, expected.height() - 2})
    for (uint32_t x : {1u, expected.width() / 3, expected.width() - 2})
      EXPECT_EQ(p.pixel(int32_t(x), int32_t(y)), expected.pixel(x, y) & 0xFFFFFFu) << x << ", " << y;
}
