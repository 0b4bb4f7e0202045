/*
 * Feeds small configuration texts to the parser, applies the resulting tree to fresh start-up
 * settings and compares every outcome with fixed numbers. The first tests go through the apply
 * helper and cover defaults, clamping, the video rules, the console and the logos. The later ones
 * split the list of file names and read real files from a temporary folder, where the result code,
 * the path found and the tree are checked together. Log captures are opened before the calls they
 * watch, since warnings and errors are part of the expected behaviour.
 */
#include <gtest/gtest.h>

#include <string>

#include "App/qw_StartupConfig.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

// Stands in for the desktop's size. Wherever a test expects 1920x1080, or a height cut to 1080,
// the number comes from here.
const qw::ScreenSize Screen{1920, 1080};

// Each call starts from new settings, so one text can't leak values into the next. A parse failure
// is only an EXPECT, because ASSERT can't be used in a function that returns a value; the settings
// are then still applied and returned.
qw::StartupSettings apply(const std::string& text)
{
  DataTree tree;
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "t"))
      << parser.last_error() << "\n" << text;
  qw::StartupSettings s;
  qw::apply_startup_settings(tree, Screen, s);
  return s;
}

TEST(StartupConfig, DefaultsWithoutAnyKey)
{
  support::CaptureLog log;
  // The text parses but has no config node, so every value checked below is a default and not
  // something read.
  qw::StartupSettings s = apply("other { x = 1 }");
  EXPECT_EQ(s.width, 200u);
  EXPECT_EQ(s.height, 100u);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_FALSE(s.windowed_fullscreen);
  EXPECT_EQ(s.visualization_fps_limit, 10000u);
  EXPECT_FLOAT_EQ(s.max_update_ms, 1000.0f);
  EXPECT_FLOAT_EQ(s.min_update_ms, 1.0f);
  EXPECT_FALSE(s.sleep_when_inactive);
  EXPECT_TRUE(s.console_enabled);
  EXPECT_FALSE(s.console_show_at_start);
  EXPECT_FLOAT_EQ(s.timeline_step, 0.01f);
  EXPECT_EQ(s.logo_count, 0u);
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
}

TEST(StartupConfig, TimeSpansAndNumbersAreClamped)
{
  struct Case {
    // Seconds become milliseconds with a ceiling of 10000: 0.5 gives 500, and 20 gives 10000 just
    // as 10 does. Minus one second gives 0, but the last row expects -0.0005, not 0. The tolerance
    // of 0.0001 is tight enough to tell the two apart.
    float seconds, ms;
  } spans[] = {{20.0f, 10000.0f}, {-1.0f, 0.0f}, {0.5f, 500.0f}, {10.0f, 10000.0f}, {-0.0000005f, -0.0005f}};
  for (const Case& c : spans) EXPECT_NEAR(qw::span_ms(c.seconds), c.ms, 1e-4f) << c.seconds;
  // The conversion saturates at both ends and drops the fraction: -5 becomes 0, 3.9 becomes 3, and
  // 1e20 becomes the largest 32-bit value.
  EXPECT_EQ(qw::to_u32(-5.0f), 0u);
  EXPECT_EQ(qw::to_u32(3.9f), 3u);
  EXPECT_EQ(qw::to_u32(1e20f), 0xFFFFFFFFu);

  support::CaptureLog log;
  qw::StartupSettings s = apply("config { application { max_update_time_span = 20; min_update_time_span = -1;"
                                " visualization_fps_limit = -30; sleep_when_inactive = yes } }");
  // The same limits have to hold when the values arrive through the configuration: 20 s ends as
  // 10000 ms, -1 s as 0 ms and a frame limit of -30 as 0.
  EXPECT_FLOAT_EQ(s.max_update_ms, 10000.0f);
  EXPECT_FLOAT_EQ(s.min_update_ms, 0.0f);
  EXPECT_EQ(s.visualization_fps_limit, 0u);
  EXPECT_TRUE(s.sleep_when_inactive);
}

TEST(StartupConfig, VideoRules)
{
  support::CaptureLog log;
  // Each row pairs the inside of a video node with the resulting size and flags. A window needs
  // both width and height, or the default 200x100 stays. Windowed fullscreen wins over fullscreen
  // and takes the desktop's size. In true fullscreen the window node is ignored, and the native
  // size is used only when a screen node is present; without one the size stays 200x100.
  struct Case {
    const char* video;
    uint32_t w, h;
    bool fullscreen, windowed_fullscreen;
  } cases[] = {
      {"window { width = 800; height = 600 }", 800, 600, false, false},
      {"window { width = 800 }", 200, 100, false, false},
      {"use_native_fullscreen_resolution = yes", 1920, 1080, false, false},
      {"fullscreen = yes; windowed_fullscreen = yes; window { width = 800; height = 600 }", 1920, 1080, false, true},
      {"fullscreen = yes; screen { xres = 1280; yres = 720 }", 1280, 720, true, false},
      {"fullscreen = yes; use_native_fullscreen_resolution = yes; screen { xres = 1280; yres = 720 }", 1920, 1080,
       true, false},
      {"fullscreen = yes; use_native_fullscreen_resolution = yes", 200, 100, true, false},
      {"fullscreen = yes; window { width = 800; height = 600 }", 200, 100, true, false},
  };
  for (const Case& c : cases) {
    qw::StartupSettings s = apply(std::string("config { video { ") + c.video + " } }");
    EXPECT_EQ(s.width, c.w) << c.video;
    EXPECT_EQ(s.height, c.h) << c.video;
    EXPECT_EQ(s.fullscreen, c.fullscreen) << c.video;
    EXPECT_EQ(s.windowed_fullscreen, c.windowed_fullscreen) << c.video;
  }
  // Must run before the next apply, which causes this very warning; here it proves that no row of
  // the table did.
  EXPECT_FALSE(log.contains("screen resolution not specified"));
  // A screen node with only one of its two sizes is not used in part: 1280 is dropped and the pair
  // falls back to 640x480 with a warning.
  qw::StartupSettings s = apply("config { video { fullscreen = yes; screen { xres = 1280 } } }");
  EXPECT_EQ(s.width, 640u);
  EXPECT_EQ(s.height, 480u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "main", "screen resolution not specified, using 640x480"));
}

TEST(StartupConfig, ConsoleLogosAndWrongKinds)
{
  support::CaptureLog log;
  qw::StartupSettings s = apply(
      "config {\n"
      " console { enabled = no; show_at_start = yes; height = 5000; width = 300 }\n"
      " debug { timeline_step = 0.05 }\n"
      " application { logo { image = a.bmp; duration = 1.5 } logo { image = b.bmp } logo { image = c.bmp }\n"
      "   logo { image = d.bmp } logo { image = e.bmp } other { image = x.bmp } }\n"
      "}");
  EXPECT_FALSE(s.console_enabled);
  EXPECT_TRUE(s.console_show_at_start);
  // The height of 5000 is cut to the screen's 1080, while the width of 300 fits and is kept.
  EXPECT_EQ(s.console_height, 1080u);
  EXPECT_EQ(s.console_width, 300u);
  EXPECT_FLOAT_EQ(s.timeline_step, 0.05f);
  // Five logo nodes are given and four are kept in file order, so e.bmp is dropped; the node named
  // other is not counted. This is an ASSERT because the lines below index the logos.
  ASSERT_EQ(s.logo_count, 4u);
  EXPECT_STREQ(s.logos[0].image, "a.bmp");
  EXPECT_FLOAT_EQ(s.logos[0].duration, 1.5f);
  EXPECT_STREQ(s.logos[3].image, "d.bmp");
  // The second logo names no duration, which leaves it at 0.
  EXPECT_FLOAT_EQ(s.logos[1].duration, 0.0f);

  // A key of the wrong kind keeps its default and is reported instead of stopping the program.
  s = apply("config { application { visualization_fps_limit = fast } video { fullscreen = 1 } }");
  EXPECT_EQ(s.visualization_fps_limit, 10000u);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "main", "visualization_fps_limit"));
}

TEST(StartupConfig, FileListIsSplitAtCommasAndSemicolons)
{
  // The extra character in each row leaves room for the terminating zero of a name of the full
  // permitted length.
  char names[qw::MaxStartupFiles][qw::MaxStartupFileName + 1];
  ASSERT_EQ(qw::split_startup_file_list("a.tc;b.tc,c.tcb", names, qw::MaxStartupFiles), 3u);
  EXPECT_STREQ(names[0], "a.tc");
  EXPECT_STREQ(names[1], "b.tc");
  EXPECT_STREQ(names[2], "c.tcb");
  // Empty pieces between separators take no slot. Of the five names a to e only four are stored,
  // so the last slot holds d and e is left out.
  EXPECT_EQ(qw::split_startup_file_list(",a,,b;c;d;e", names, qw::MaxStartupFiles), 4u);
  EXPECT_STREQ(names[3], "d");
  ASSERT_EQ(qw::split_startup_file_list(qw::StartupFileList, names, qw::MaxStartupFiles), 2u);
  EXPECT_STREQ(names[1], "Quillwind-app.tcb");
}

TEST(StartupConfig, FileSearchStopsAtTheFirstFileThatOpens)
{
  support::CaptureLog log;
  support::TempDir dir;
  DataTree tree;
  char found[2048];
  // Neither listed file exists yet, which is reported as its own result and not as a parse
  // failure.
  EXPECT_EQ(qw::read_startup_file(dir.path().c_str(), "a.tc;b.tc", tree, found, sizeof found), qw::StartupRead::NoFile);

  dir.write("b.tc", "config { video { window { width = 640; height = 360 } } }");
  // The missing a.tc is passed over and the search goes on to b.tc. The buffer then receives the
  // full path of the file that was read, not just its listed name.
  EXPECT_EQ(qw::read_startup_file(dir.path().c_str(), "a.tc;b.tc", tree, found, sizeof found), qw::StartupRead::Parsed);
  EXPECT_EQ(std::string(found), dir / "b.tc");
  qw::StartupSettings s;
  qw::apply_startup_settings(tree, Screen, s);
  EXPECT_EQ(s.width, 640u);

  // The first listed file that opens but does not parse ends the search.
  dir.write("a.tc", "config { } }");
  // The surplus closing brace makes a.tc invalid. A good b.tc is still in the folder, so falling
  // through to it would return Parsed here.
  EXPECT_EQ(qw::read_startup_file(dir.path().c_str(), "a.tc;b.tc", tree, found, sizeof found),
            qw::StartupRead::ParseFailed);
  EXPECT_EQ(std::string(found), dir / "a.tc");
}

// A file over the limit is refused whole: read cut, it would run on the half before the cut (a misleading
// error when the cut falls in a string, trophies dropped without a word when it falls between entries).
TEST(StartupConfig, AFileOverTheLimitIsRefusedNotReadCut)
{
  support::CaptureLog log;
  support::TempDir dir;
  // The window node ends exactly at the limit; a cut there would read as a whole file.
  std::string head = "config { video { window { width = 320; height = 240 } } }\n";
  // Spaces bring the text to exactly the limit, the largest size that must still be accepted.
  std::string fits = head + std::string(qw::MaxStartupFileBytes - head.size(), ' ');
  dir.write("s.tc", fits);
  DataTree tree;
  ASSERT_EQ(qw::read_startup_file(dir.path().c_str(), "s.tc", tree), qw::StartupRead::Parsed);
  qw::StartupSettings s;
  qw::apply_startup_settings(tree, Screen, s);
  EXPECT_EQ(s.width, 320u);

  // The added node is valid text, so only the length can be the reason for the refusal.
  dir.write("s.tc", fits + "config { trophies { } }\n");
  char found[2048];
  EXPECT_EQ(qw::read_startup_file(dir.path().c_str(), "s.tc", tree, found, sizeof found), qw::StartupRead::TooLarge);
  EXPECT_EQ(std::string(found), dir / "s.tc");
  EXPECT_TRUE(log.contains(LogLevel::Error, "main", "is longer than 16384 bytes"));
  // The same tree was filled by the successful read above, so finding it empty shows that a
  // refused file leaves no earlier settings behind.
  EXPECT_TRUE(tree.empty());

  // A file that does not parse leaves its message, with the file and line, for the refusal.
  dir.write("s.tc", "config {\n  video { fullscreen = no + }\n}\n");
  EXPECT_EQ(qw::read_startup_file(dir.path().c_str(), "s.tc", tree), qw::StartupRead::ParseFailed);
  EXPECT_EQ(std::string(qw::startup_file_error()).rfind(dir / "s.tc(2:", 0), 0u) << qw::startup_file_error();
}

} // namespace
