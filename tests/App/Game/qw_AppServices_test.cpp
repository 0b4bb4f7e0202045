// The application's services on a real application object: the music level read back from the audio
// system's music volume, languages, settings, screenshots; and the interface's colour helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/Data/qw_SaveDataStore.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_GuiColors.h"
#include "Core/core_DateTime.h"
#include "Core/core_Localization.h"
#include "Engine/Utility/Image/rhi_Image32.h"
#include "audio/audio_AudioSystem.h"
#include "tests/support/support_FakeClock.h"
#include "tests/support/support_TempDir.h"

namespace {

// These tests work on the global profile settings, the audio system's music volume and the
// selected language. The settings are saved and put back around each test. Setting the music
// volume to 1.0 lets heard_level() get the level by dividing by 0.8 alone.
class AppServicesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    saved_ = CurProfile_Settings();
    CurProfile_Settings().audio.music_volume = 1.0f;
    // The content's string tables, so that each language can be selected.
    for (const char* code : {"EN", "ES", "DE", "FR", "RU", "ZHS", "JA"}) {
      const std::string file = std::string(TARNIS_CONTENT_DIR "/data/text/GUI-") + code + ".inf";
      ASSERT_TRUE(Localization::load_string_table(code, nullptr, file.c_str())) << file;
    }
  }
  void TearDown() override { CurProfile_Settings() = saved_; }

  // The level the audio system was given (volume = level x 0.8 x the settings' music volume 1.0).
  static float heard_level() { return AudioSystem::get_music_volume() / 0.8f; }

  qw::App app;
  qw_Settings saved_;
};

// Each case starts a new App, whose level is 1.0. For the fade of 0.4 s down to 0, the first step
// of 0.1 s is a quarter of the way: smoothstep gives 3 x 0.0625 - 2 x 0.015625 = 0.15625, so the
// level is 0.84375.
TEST_F(AppServicesTest, MusicLevelFadesAsAskedAndReachesTheAudioSystem)
{
  struct Step {
    float dt;
    float level; // the application's level afterwards
    float heard; // what the audio system plays afterwards
  };
  struct Case {
    const char* name;
    float level, duration;
    // The call hands the target to the audio system straight away, even when a fade follows. With
    // duration 0 it plays 0.5 after the call and 0.75 after the first update, which writes the
    // faded level.
    float heard_at_once;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // At once: no fade follows.
      {"duration -1", 0.5f, -1.0f, 0.5f, {{0.05f, 0.5f, 0.5f}, {0.05f, 0.5f, 0.5f}}},
      // Duration 0 keeps the previous duration (0.1 s); smoothstep at half-way is half-way.
      {"duration 0", 0.5f, 0.0f, 0.5f, {{0.05f, 0.75f, 0.75f}, {0.05f, 0.5f, 0.5f}, {0.05f, 0.5f, 0.5f}}},
      {"duration 0.4", 0.0f, 0.4f, 0.0f, {{0.1f, 0.84375f, 0.84375f}, {0.1f, 0.5f, 0.5f}, {0.3f, 0.0f, 0.0f}}},
  };
  for (const Case& c : cases) {
    qw::App a;
    a.set_music_level(c.level, c.duration);
    EXPECT_NEAR(heard_level(), c.heard_at_once, 1e-5f) << c.name;
    for (const Step& s : c.steps) {
      a.update_services(s.dt);
      EXPECT_NEAR(a.music_level(), s.level, 1e-5f) << c.name;
      EXPECT_NEAR(heard_level(), s.heard, 1e-5f) << c.name;
    }
  }
}

TEST_F(AppServicesTest, ADelayedLevelWaitsItsDelayThenFadesAndALaterRequestCancelsIt)
{
  app.set_music_level(0.5f, -1.0f);
  app.set_music_level_delayed(1.0f, 0.3f, 2.0f);
  // 0.25 is exact in binary, so eight steps add up to 2.0 without rounding error. The delay has to
  // be exceeded, not just reached, so the request is still pending here.
  for (int i = 0; i < 8; ++i) app.update_services(0.25f); // exactly 2.0 s: not yet past the delay
  EXPECT_TRUE(app.music_level_pending());
  EXPECT_FLOAT_EQ(app.music_level(), 0.5f);
  EXPECT_NEAR(heard_level(), 0.5f, 1e-5f);
  // The step that passes the delay also counts in full for the fade: 0.15 s of 0.3 s is half-way,
  // and the level goes from 0.5 to 0.75.
  app.update_services(0.15f); // the fade starts and runs half its 0.3 s
  EXPECT_FALSE(app.music_level_pending());
  EXPECT_NEAR(app.music_level(), 0.75f, 1e-5f);
  EXPECT_NEAR(heard_level(), 0.75f, 1e-5f);
  app.update_services(0.2f);
  EXPECT_FLOAT_EQ(app.music_level(), 1.0f);

  app.set_music_level_delayed(0.0f, 0.3f, 0.5f);
  // Ducking replaces the request made just before it. The ten updates that follow last 1.0 s, well
  // past that request's delay of 0.5 s and its fade, so a request still alive would have brought
  // the level to 0.
  app.duck_music();
  EXPECT_NEAR(heard_level(), 0.2f, 1e-5f);
  for (int i = 0; i < 10; ++i) app.update_services(0.1f);
  EXPECT_FALSE(app.music_level_pending());
  EXPECT_FLOAT_EQ(app.music_level(), 0.2f); // the duck, not the cancelled request
  app.unduck_music();
  for (int i = 0; i < 4; ++i) app.update_services(0.1f);
  EXPECT_FLOAT_EQ(app.music_level(), 1.0f);
}

TEST_F(AppServicesTest, LanguagesCycleWithWrapAroundIntoTheSettings)
{
  app.init_languages();
  const char* const order[] = {"EN", "ES", "DE", "FR", "RU", "ZHS", "JA"};
  ASSERT_EQ(app.languages().count(), 7u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(app.languages()[i].code, order[i]);

  // The index is unsigned, so a step back from 0 has to wrap to the last entry, 6. The index, the
  // current locale and the saved setting must change together.
  app.prev_language(); // EN -> JA
  EXPECT_EQ(app.cur_language(), 6u);
  EXPECT_STREQ(Localization::current_locale().code, "JA");
  EXPECT_STREQ(CurProfile_Settings().language.c_str(), "JA");
  app.next_language(); // JA -> EN
  EXPECT_EQ(app.cur_language(), 0u);
  EXPECT_STREQ(Localization::current_locale().code, "EN");
  EXPECT_STREQ(CurProfile_Settings().language.c_str(), "EN");
}

TEST_F(AppServicesTest, SettingsSetVolumesAndALanguageOfTheListAnUnknownOneKeepsTheCurrent)
{
  app.init_languages();
  qw_Settings& s = CurProfile_Settings();
  s.audio.sfx_volume = 0.25f;
  s.audio.music_volume = 0.5f;
  // Written in lower case on purpose: the list holds "DE", at index 2.
  s.language = FixedName("de");
  app.apply_settings();
  EXPECT_EQ(app.cur_language(), 2u); // case ignored
  EXPECT_STREQ(Localization::current_locale().code, "DE");
  // 0.8 x level 1.0 x the setting of 0.5.
  EXPECT_NEAR(AudioSystem::get_music_volume(), 0.4f, 1e-6f);

  // A code that is not in the list leaves both the index and the locale as they were.
  s.language = FixedName("XX");
  app.apply_settings();
  EXPECT_EQ(app.cur_language(), 2u);
  EXPECT_STREQ(Localization::current_locale().code, "DE");
}

// The screenshot is written to the working folder, so the test runs in a temporary one.
class AppScreenshotTest : public support::InTempDirTest {};

TEST_F(AppScreenshotTest, NamedFromTheLocalTimeAndEveryAlphaOpaque)
{
  const char* tz = std::getenv("TZ");
  // Copied because setenv() may invalidate the text that getenv() returned. Afterwards the pointer
  // only tells whether TZ was set at all.
  const std::string saved_tz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  // The C library reads TZ again at this call; without it the local time could still follow the
  // old zone.
  tzset();
  support::FakeClock clock;
  const int64_t at = DateTime::from_fields(2019, 3, 4, 5, 6, 7, 89).value();
  clock.set_wall_time_us(at - int64_t(clock.ticks()));

  char name[128];
  // The clock doesn't move by itself, so the name built here is the one save_screenshot() arrives
  // at and the file can be opened by it. The milliseconds are padded to three digits, 89 giving
  // 089.
  qw::App::screenshot_name(DateTime::now().value(), name, sizeof name);
  EXPECT_STREQ(name, "quillwind-531--2019-03-04-0506'07'089.png");

  // Blue, green, red, alpha; the alphas as the back buffer left them.
  const uint8_t pixels[2 * 2 * 4] = {10, 20, 30, 0, 40, 50, 60, 7, 70, 80, 90, 128, 1, 2, 3, 255};
  qw::App::save_screenshot(2, 2, pixels);
  std::ifstream in(name, std::ios::binary);
  ASSERT_TRUE(in.good()) << name;
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string png = bytes.str();
  Image32 read;
  ASSERT_TRUE(read.load_memory(png.data(), png.size()));
  ASSERT_EQ(read.width(), 2u);
  ASSERT_EQ(read.height(), 2u);
  for (int i = 0; i < 4; ++i) {
    // The four alphas go in as 0, 7, 128 and 255 and must all read back as 255, while the colours
    // keep their values and their order.
    EXPECT_EQ(read.pixels()[i * 4 + 3], 255) << i;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(read.pixels()[i * 4 + c], pixels[i * 4 + c]) << i << " " << c;
  }
  // The zone is put back for later tests in the process, or removed if it was not set before.
  if (tz) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(GuiColors, ClampToleranceMixAndAdjust)
{
  struct ClampCase {
    float in, out;
  };
  // Values less than 0.001 outside the range from 0 to 1 pass unchanged: 1.0005 stays as it is.
  // From 0.001 on they are clamped, so 1.001 becomes 1 and -0.001 becomes 0.
  for (ClampCase c : {ClampCase{1.0005f, 1.0005f}, ClampCase{1.002f, 1.0f}, ClampCase{-0.0005f, -0.0005f},
                      ClampCase{-0.001f, 0.0f}, ClampCase{1.001f, 1.0f}, ClampCase{0.5f, 0.5f}}) {
    EXPECT_FLOAT_EQ(qw::ui_color(c.in, 0, 0, 1).r(), c.out) << c.in;
    EXPECT_FLOAT_EQ(qw::ui_color_alpha(Color(0, 0, 0, 0), c.in).a(), c.out) << c.in;
  }
  // A grey has no saturation to lose, so only the last factor shows: 0.6 x 0.6 = 0.36. Blue comes
  // out slightly lower than the other two and has its own expected value.
  const Color grey = qw::ui_color_adjust(Color(0.6f, 0.6f, 0.6f, 1), 0.0f, 0.3f, 0.6f);
  EXPECT_NEAR(grey.r(), 0.36f, 1e-4f);
  EXPECT_NEAR(grey.g(), 0.36f, 1e-4f);
  EXPECT_NEAR(grey.b(), 0.3598f, 1e-4f);
  EXPECT_FLOAT_EQ(grey.a(), 1.0f);
  const Color dark = qw::ui_color_adjust(Color(0.6f, 0.6f, 0.6f, 0.5f), 0.0f, 0.5f, 0.5f);
  EXPECT_NEAR(dark.r(), 0.3f, 1e-4f);
  EXPECT_NEAR(dark.b(), 0.2997f, 1e-4f);
  EXPECT_FLOAT_EQ(dark.a(), 0.5f);
  // A hue turn changes a colour's balance, not a grey's.
  const Color red = qw::ui_color_adjust(Color(1, 0, 0, 1), 120.0f, 1.0f, 1.0f);
  EXPECT_LT(red.r(), 0.5f);

  const Color from(0, 0, 0, 0), to(1, 0.5f, 0.25f, 1);
  struct MixCase {
    float t, want;
  };
  // The share t is held between 0 and 1: -2 gives the first colour, 3 the second. At 0.25 green is
  // 0.5 x 0.25 = 0.125.
  for (MixCase m : {MixCase{-2.0f, 0.0f}, MixCase{0.25f, 0.25f}, MixCase{3.0f, 1.0f}}) {
    const Color c = qw::ui_color_mix(from, to, m.t);
    EXPECT_FLOAT_EQ(c.r(), m.want) << m.t;
    EXPECT_FLOAT_EQ(c.g(), 0.5f * m.want) << m.t;
    EXPECT_FLOAT_EQ(c.a(), m.want) << m.t;
  }
  EXPECT_FLOAT_EQ(qw::ui_color_from_bytes(201, 183, 107).r(), 201.0f / 255.0f);
}

TEST(GuiColors, LayersAndTheLanguageBoxes)
{
  // Each step takes 2 off 120, so index 7 gives 120 - 14 = 106 and index 59 still gives 2.
  EXPECT_EQ(qw::ui_layer(0), 120);
  EXPECT_EQ(qw::ui_layer(7), 106);
  EXPECT_EQ(qw::ui_layer(59), 2);
  struct BoxCase {
    const char* language;
    float y, height;
  };
  // The box goes in with y = 100 and height 100, and only these two change with the language: JA
  // moves it down to 115 and cuts the height to 74. A null language gives the same box as EN.
  for (BoxCase c : {BoxCase{"EN", 99.0f, 88.0f}, BoxCase{"ZHS", 110.0f, 89.0f}, BoxCase{"JA", 115.0f, 74.0f},
                    BoxCase{nullptr, 99.0f, 88.0f}}) {
    const qw::TextBox b = qw::ui_adjust_text_box({10.0f, 100.0f, 300.0f, 100.0f}, c.language);
    EXPECT_FLOAT_EQ(b.x, 10.0f);
    EXPECT_FLOAT_EQ(b.width, 300.0f);
    EXPECT_NEAR(b.y, c.y, 1e-4f) << (c.language ? c.language : "none");
    EXPECT_NEAR(b.height, c.height, 1e-4f) << (c.language ? c.language : "none");
  }
}

} // namespace
