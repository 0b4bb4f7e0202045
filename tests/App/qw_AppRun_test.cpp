// The real program, headless, in smoke-test mode in a fresh working folder: what its start-up logs and
// in which order, what the developer configuration changes, what it saves and sends at exit.
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Utility/Image/rhi_Image32.h"
#include "tests/support/support_Loopback.h"
#include "tests/support/support_TempDir.h"

namespace qw_AppRun_test_local {

struct ProgramRun {
  int exit_code = -1;
  std::string log; // the log file in the working folder
};

std::string read_whole(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in dir with the given arguments; sound through OpenAL's null driver unless another
// driver list is given.
ProgramRun run_program(const std::string& dir, std::vector<std::string> args, const char* sound_drivers = "null")
{
  ProgramRun r;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int out = open((dir + "/terminal.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1), dup2(out, 2);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", sound_drivers, 1);
    setenv("LP_NUM_THREADS", "2", 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    // Under the sanitizers: the GL and sound drivers the program unloads at exit leave allocations
    // behind that have no symbols left to suppress them by; this process itself is still checked.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QW_PROGRAM));
    argv.push_back(const_cast<char*>("-smoketest"));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QW_PROGRAM, argv.data());
    _exit(121);
  }
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  glob_t g{};
  if (glob((dir + "/Tarnis[[]*].log").c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1) r.log = read_whole(g.gl_pathv[0]);
  globfree(&g);
  return r;
}

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Every marked error line (continuations belong to their first line).
std::vector<std::string> error_lines(const std::string& log)
{
  std::vector<std::string> errors;
  for (const std::string& l : lines_of(log))
    if (l.size() > 7 && l.compare(4, 4, "[E] ") == 0) errors.push_back(l.substr(8));
  return errors;
}

// Where each wanted text first occurs, at or after the previous one's place; npos when out of order.
::testing::AssertionResult in_order(const std::string& log, const std::vector<std::string>& wanted)
{
  size_t at = 0;
  for (const std::string& w : wanted) {
    size_t found = log.find(w, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order";
    at = found + w.size();
  }
  return ::testing::AssertionSuccess();
}

const std::vector<std::string> ModuleOrder = {
    "\"InputSystem\" module registered", "\"rhi\" module registered",
    "\"Render2D\" module registered",    "\"v3.VisualWorld3D\" module registered",
    "\"AudioSystem\" module registered", "\"AudioWorld3D\" module registered",
    "\"PhysWorld\" module registered",   "\"Logic3D\" module registered",
    "\"Animation\" module registered",   "\"game\" module registered",
    "\"GameUI\" module registered",      "\"ScoreBoard\" module registered",
    "\"TrophySet\" module registered",   "\"ScriptEnv\" module registered",
};

const std::vector<std::string> StepOrder = {
    "init step  1 common materials",
    "init step  2 update priorities",
    "Quillwind (steam) build#531",
    "running on \"",
    "init step  3 title and names",
    "init step  4 base packages",
    "init step  5 render pipeline",
    "init step  6 common package",
    "init step  7 entity tags",
    "init step  8 part classes",
    "init step  9 configuration",
    "init step 10 parameters",
    "init step 11 debug drawing",
    "init step 12 developer configuration",
    "init step 13 button glyphs",
    "init step 14 locales",
    "init step 15 languages",
    "init step 16 text styles",
    "init step 17 texture provider",
    "init step 18 collision groups",
    "init step 19 notifications",
    "init step 20 imgui",
    "init step 21 gui input",
    "init step 22 catalogs and save data",
    "init step 23 settings",
    "init step 24 music",
    "init step 25 stages",
    "init step 26 bypass",
    "init step 27 global rank",
    "init step 28 presence",
    "init step 29 how-to image",
    "init step 30 first stage",
    "App initialized in",
};

class AppRunTest : public support::TempDirTest {};

TEST_F(AppRunTest, ReleaseStartUpRegistersModulesAndRunsTheStepsInOrderToTheMainMenu)
{
  ProgramRun r = run_program(tmp.path(), {});
  ASSERT_EQ(r.exit_code, 0) << read_whole(tmp / "terminal.txt");
  EXPECT_TRUE(in_order(r.log, ModuleOrder));
  EXPECT_TRUE(in_order(r.log, StepOrder));
  EXPECT_EQ(error_lines(r.log), std::vector<std::string>{});
  // No developer configuration: release mode.
  EXPECT_TRUE(in_order(r.log, {"Core            > auto-reload disabled", "init step 12 developer configuration"}));
  EXPECT_EQ(r.log.find("auto-reload enabled"), std::string::npos);
  EXPECT_TRUE(in_order(r.log, {"MainMenu        > entered", "first frame of stage 2 presented",
                               "SMOKETEST passed", "log upload: no target set, nothing sent",
                               "app un-initialized"}));
  EXPECT_EQ(r.log.find("App_Mission     > entered"), std::string::npos);
  EXPECT_TRUE(tmp.exists("savedata.tcb"));
  EXPECT_FALSE(tmp.exists("savedata.tc"));
}

TEST_F(AppRunTest, WithoutASoundDeviceOnlyTheDevicesErrorsAreLogged)
{
  ProgramRun r = run_program(tmp.path(), {}, "no-such-driver");
  ASSERT_EQ(r.exit_code, 0) << read_whole(tmp / "terminal.txt");
  std::vector<std::string> errors = error_lines(r.log);
  ASSERT_EQ(errors.size(), 3u) << r.log;
  EXPECT_NE(errors[0].find("sound devices not found"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("AudioSystem     > initialization FAILED"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("AudioWorld3D    > initialization FAILED"), std::string::npos) << errors[2];
  EXPECT_TRUE(in_order(r.log, {"init step 30 first stage", "MainMenu        > entered"}));
}

TEST_F(AppRunTest, DeveloperConfigurationBypassesTheMenuSavesAsTextAndCountsEveryRun)
{
  tmp.write("Quillwind-dev.tc", "qw {\n  bypass_menu = yes\n  default_level = \"level/w01-arcade.tc\"\n}\n");
  // The mission flies its course for every frame of the run: a small window at the lowest qualities keeps
  // those frames cheap on the software renderer.
  tmp.write("savedata.tc", "qw_SaveData\n{\n  version:n = 531\n  settings\n  {\n    video\n    {\n"
                           "      fullscreen:b = false\n      window_width:n = 320\n      window_height:n = 180\n"
                           "      shadows_quality:n = 0\n      ssao_quality:n = 0\n      sblur_quality:n = 0\n"
                           "    }\n  }\n}\n");
  for (int run = 1; run <= 2; ++run) {
    ProgramRun r = run_program(tmp.path(), {});
    ASSERT_EQ(r.exit_code, 0) << read_whole(tmp / "terminal.txt");
    EXPECT_EQ(error_lines(r.log), std::vector<std::string>{});
    EXPECT_TRUE(in_order(r.log, {"Core            > auto-reload enabled", "init step 12 developer configuration",
                                 "App_Mission     > entered", "first frame of stage 3 presented"}));
    EXPECT_EQ(r.log.find("MainMenu        > entered"), std::string::npos);
    // Not in release mode: nothing is sent, not even a note about it.
    EXPECT_EQ(r.log.find("log upload"), std::string::npos);
    EXPECT_FALSE(tmp.exists("savedata.tcb"));
    std::string saved = tmp.read("savedata.tc");
    EXPECT_NE(saved.find("play_count:n = " + std::to_string(run) + "\n"), std::string::npos) << saved;
  }
}

TEST_F(AppRunTest, ABrokenDeveloperConfigurationCountsAsAbsent)
{
  tmp.write("Quillwind-dev.tc", "qw {\n  bypass_menu = yes\n  default_level = \"unterminated\n");
  ProgramRun r = run_program(tmp.path(), {});
  ASSERT_EQ(r.exit_code, 0) << read_whole(tmp / "terminal.txt");
  std::vector<std::string> errors = error_lines(r.log);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("developer configuration \"Quillwind-dev.tc\" does not parse"), std::string::npos)
      << errors.back();
  EXPECT_TRUE(in_order(r.log, {"auto-reload disabled", "init step 12", "MainMenu        > entered"}));
  EXPECT_TRUE(tmp.exists("savedata.tcb"));
  EXPECT_FALSE(tmp.exists("savedata.tc"));
}

TEST_F(AppRunTest, TheLogIsSentOnlyInReleaseModeAndOnlyToTheTargetGiven)
{
  struct Case {
    bool dev_config;
    bool sent;
  };
  for (Case c : {Case{false, true}, Case{true, false}}) {
    support::TempDir dir;
    if (c.dev_config) dir.write("Quillwind-dev.tc", "qw { no_music = yes }\n");
    support::HttpReceiver server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ProgramRun r = run_program(dir.path(), {"-log_upload=127.0.0.1:" + std::to_string(server.port())});
    ASSERT_EQ(r.exit_code, 0) << read_whole(dir / "terminal.txt");
    if (c.sent) {
      ASSERT_TRUE(server.wait_request(5000));
      EXPECT_NE(server.head().find("POST /quillwind/submit_error.php"), std::string::npos) << server.head();
      EXPECT_NE(server.body().find("[AUTO-SENT]  Quillwind Steam  build#531  Linux"), std::string::npos);
      EXPECT_NE(server.body().find("SMOKETEST passed"), std::string::npos);
    } else {
      EXPECT_EQ(server.connections(), 0);
    }
  }
}

} // namespace qw_AppRun_test_local
using namespace qw_AppRun_test_local;

namespace qw_AppRun_test_local {

// The log lines of a run from the first scripted update on, without the wall-clock figures.
std::string script_lines(const std::string& log)
{
  std::string out;
  for (const std::string& l : lines_of(log))
    if (l.find("script quits") != std::string::npos || l.find("screenshot saved") != std::string::npos ||
        l.find("probe ") != std::string::npos)
      out += l + "\n";
  return out;
}

} // namespace qw_AppRun_test_local

TEST_F(AppRunTest, AScriptedFixedStepRunPlaysItsInputTakesItsShotAndQuitsTheSameWayTwice)
{
  const std::string script = "0.5 key down DOWN\n0.6 key up DOWN\n1 pad down a\n1.1 pad up a\n"
                             "1.5 shot menu\n1.6 probe menu\n2 quit\n";
  std::string first;
  for (const char* sub : {"/a", "/b"}) {
    std::string dir = tmp.path() + sub;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::ofstream(dir + "/flight.txt") << script;
    ProgramRun r = run_program(dir, {"-fixed_step_ms=16.667", "-draw_every=4", "-input_script=flight.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(in_order(r.log, {"input script \"flight.txt\": 7 actions", "fixed step 16.667 ms, a draw every 4 updates",
                                 "screenshot saved as \"menu.png\"", "probe menu t=1.600", "script quits at t=2.000"}));
    // The script quit the run, long before the smoke test's 101 drawn frames.
    EXPECT_EQ(r.log.find("SMOKETEST passed"), std::string::npos);
    EXPECT_TRUE(error_lines(r.log).empty());
    std::string png = read_whole(dir + "/menu.png");
    Image32 shot;
    ASSERT_TRUE(shot.load_memory(png.data(), png.size()));
    EXPECT_GT(shot.width(), 0u);
    // The menu was drawn: the frame is not one flat colour.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(shot.pixels());
    bool varied = false;
    for (size_t i = 1, n = size_t(shot.width()) * shot.height(); i < n && !varied; ++i) varied = px[i] != px[0];
    EXPECT_TRUE(varied);
    // Frame numbers lead each line: the same script is the same run.
    std::string lines = script_lines(r.log);
    if (first.empty()) first = lines;
    else EXPECT_EQ(lines, first);
  }
}

TEST_F(AppRunTest, AShotAskedBeforeTheLastOneWasDrawnIsSkippedNotFatal)
{
  // Two shots in one update: the device serves one request a present, so the second is skipped with a
  // warning; a later one, after frames were presented, is written again.
  std::ofstream(tmp.path() + "/shots.txt") << "1.5 shot one\n1.5 shot two\n1.8 shot three\n2 quit\n";
  ProgramRun r = run_program(tmp.path(), {"-fixed_step_ms=16.667", "-draw_every=4", "-input_script=shots.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.log;
  EXPECT_TRUE(in_order(r.log, {"shot two at t=1.500 skipped: \"one.png\" still waits for a drawn frame",
                               "screenshot saved as \"one.png\"", "screenshot saved as \"three.png\""}));
  EXPECT_FALSE(read_whole(tmp.path() + "/one.png").empty());
  EXPECT_TRUE(read_whole(tmp.path() + "/two.png").empty());
  EXPECT_FALSE(read_whole(tmp.path() + "/three.png").empty());
}

TEST_F(AppRunTest, AShotIsDrawnAtOnceWhereTheScriptThinsTheDraws)
{
  // With a draw every 1000 updates no frame would follow the shot's request before the quit.
  std::ofstream(tmp.path() + "/sparse.txt") << "0 draw_every 1000\n1 shot sparse\n1.5 quit\n";
  ProgramRun r = run_program(tmp.path(), {"-fixed_step_ms=16.667", "-draw_every=4", "-input_script=sparse.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.log;
  EXPECT_TRUE(in_order(r.log, {"a draw every 1000 updates from t=0.000", "screenshot saved as \"sparse.png\""}));
  EXPECT_FALSE(read_whole(tmp.path() + "/sparse.png").empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.log, m, std::regex("fixed step run: ([0-9]+) updates, ([0-9]+) drawn"))) << r.log;
  EXPECT_LT(std::stoi(m[2].str()), 10) << m[0];
}

TEST_F(AppRunTest, ABadScriptLineStopsTheProgramAtStartNamingFileAndLine)
{
  std::ofstream(tmp.path() + "/bad.txt") << "0 key down SPACE\n# fine\n1 fly away\n";
  ProgramRun r = run_program(tmp.path(), {"-input_script=bad.txt"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(in_order(r.log, {"bad.txt:3: unknown action", "the input script cannot be played"}));
  EXPECT_EQ(r.log.find("init step  1"), std::string::npos);
  ProgramRun missing = run_program(tmp.path(), {"-input_script=none.txt"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.log.find("none.txt: cannot be read"), std::string::npos);
}

// A flight's frame shows the sky dome in the level's colours and, with the streaks on, the flow-fx
// round the ship. A level whose sky turns from the fog's colour at the horizon to red above it leaves
// the strip of sky between the canyon walls red (without the dome it is the fog's even blue-grey); the
// streaks only add light, most of it on the walls beside the ship.
TEST_F(AppRunTest, AFlightFrameShowsTheSkyInTheLevelsColoursAndTheStreaksRoundTheShip)
{
  std::string level = read_whole(std::string(QW_CONTENT_DIR) + "/data/level/w01-arcade.tc");
  const std::string sky = "background { image = \"sky-default\"; color = #5878A8; color_intensity = 0.2 }";
  const size_t at = level.find(sky);
  ASSERT_NE(at, std::string::npos) << "the arcade level's sky changed: update this case";
  level.replace(at, sky.size(), "background { image = \"sky-default\"; color = #FF2000; color_intensity = 1 }");
  struct Mean {
    double r = 0, g = 0, b = 0;
  };
  // Mean colour of a region given in fractions of the frame.
  auto mean = [](const Image32& img, double x0, double y0, double x1, double y1) {
    Mean m;
    uint32_t n = 0;
    for (uint32_t y = uint32_t(y0 * img.height()); y < uint32_t(y1 * img.height()); ++y)
      for (uint32_t x = uint32_t(x0 * img.width()); x < uint32_t(x1 * img.width()); ++x, ++n) {
        const uint8_t* p = img.pixels() + (size_t(y) * img.width() + x) * 4; // blue, green, red, alpha
        m.r += p[2], m.g += p[1], m.b += p[0];
      }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
  };
  Image32 shots[2];
  for (int flow = 0; flow < 2; ++flow) {
    SCOPED_TRACE(flow ? "streaks on" : "streaks off");
    const std::string dir = tmp.path() + (flow ? "/on" : "/off");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/level").c_str(), 0755), 0);
    std::ofstream(dir + "/level/sky-red.tc") << level;
    std::ofstream(dir + "/Quillwind-dev.tc") << "qw {\n  bypass_menu = yes\n  no_music = yes\n  game_mode = 0\n"
                                                "  force_world = 1\n  default_level = \"level/sky-red.tc\"\n}\n";
    // The first character's profile with its tutorial seen (no overlay), a small window, no shadows.
    std::ofstream(dir + "/savedata.tc") << "qw_SaveData\n{\n  version:n = 531\n  cur_char_uid:n = 1\n  settings\n  {\n"
                                           "    language:s = \"EN\"\n    need_language_select:b = false\n    video\n    {\n"
                                           "      fullscreen:b = false\n      window_width:n = 320\n      window_height:n = 180\n"
                                           "      shadows_quality:n = 0\n      ssao_quality:n = 0\n      sblur_quality:n = 0\n"
                                           "      flowfx_quality:n = "
                                        << flow << "\n    }\n  }\n  profile\n  {\n    char_uid:n = 1\n    needs_tutorial:b = false\n  }\n}\n";
    std::ofstream(dir + "/flight.txt") << "2 shot sky\n2.5 quit\n";
    ProgramRun r = run_program(dir, {"-fixed_step_ms=16.667", "-draw_every=4", "-input_script=flight.txt"});
    ASSERT_EQ(r.exit_code, 0) << read_whole(dir + "/terminal.txt");
    EXPECT_EQ(error_lines(r.log), std::vector<std::string>{});
    EXPECT_TRUE(in_order(r.log, {"level started : \"Canyon\" | Arcade", "screenshot saved as \"sky.png\""}));
    const std::string png = read_whole(dir + "/sky.png");
    ASSERT_TRUE(shots[flow].load_memory(png.data(), png.size()));
    ASSERT_EQ(shots[flow].width(), 320u);
  }
  // The top tenth of the middle tenth of the frame: sky only (the streaks, when on, lighten it too).
  const Mean top = mean(shots[0], 0.45, 0.0, 0.55, 0.1);
  EXPECT_GT(top.r, top.g + 25.0) << top.r << ", " << top.g << ", " << top.b;
  EXPECT_GT(top.r, top.b + 25.0) << top.r << ", " << top.g << ", " << top.b;
  // The same flight frame for frame: what differs is the streaks.
  for (double x0 : {0.0, 0.7}) {
    const Mean off = mean(shots[0], x0, 0.0, x0 + 0.3, 1.0), on = mean(shots[1], x0, 0.0, x0 + 0.3, 1.0);
    EXPECT_GT(on.r, off.r + 3.0) << "side from " << x0;
    EXPECT_GT(on.g, off.g + 3.0) << "side from " << x0;
    EXPECT_GT(on.b, off.b + 3.0) << "side from " << x0;
  }
}
