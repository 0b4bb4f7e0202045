/*
 * Checks how script text becomes a list of timed actions and how bad text is refused. Most cases
 * go from a string in memory through parse() into an InputScript, whose actions are then compared
 * field by field. For a table of bad lines the list has to stay empty and the log has to name the
 * file and line, which a CaptureLog picks up. The last test loads a script from disk and then
 * tries a path that does not exist.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "App/qw_InputScript.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

namespace {

// Passes the length along with the pointer, so a NUL byte inside text reaches the parser instead
// of ending the script early. The fixed name flight.txt is the one the error checks look for.
bool parse(const std::string& text, qw::InputScript& s)
{
  return qw::parse_input_script(text.data(), text.size(), "flight.txt", s);
}

TEST(InputScript, EveryActionIsReadWithItsTimeAndLine)
{
  qw::InputScript s;
  ASSERT_TRUE(parse("# Arcade\n"
                    "0 key down VK_SPACE\n"
                    "\n"
                    "0.25 key up a   # a comment after\n"
                    "1.0\tpad down start\r\n"
                    "1.0 pad up start\n"
                    "1.2345 axis leftx -0.75\n"
                    "2 probe course_end\n"
                    "3 shot arcade_flight\n"
                    "9 key down F10\n"
                    "9 quit",
                    s));
  ASSERT_EQ(s.actions.count(), 9u);
  qw::InputScript d;
  ASSERT_TRUE(parse("0 draw_every 30\n1 draw_every 1\n", d));
  ASSERT_EQ(d.actions.count(), 2u);
  EXPECT_EQ(d.actions[0].op, qw::ScriptOp::DrawEvery);
  EXPECT_EQ(d.actions[0].code, 30);
  EXPECT_EQ(d.actions[1].code, 1);
  const qw::ScriptAction* a = s.actions.begin();
  EXPECT_EQ(a[0].op, qw::ScriptOp::KeyDown);
  EXPECT_EQ(a[0].code, SDL_SCANCODE_SPACE);
  EXPECT_EQ(a[0].line, 2u);
  EXPECT_EQ(a[1].op, qw::ScriptOp::KeyUp);
  EXPECT_EQ(a[1].code, SDL_SCANCODE_A);
  EXPECT_EQ(a[1].time_ms, 250u);
  EXPECT_EQ(a[2].op, qw::ScriptOp::PadDown);
  EXPECT_EQ(a[2].code, SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(a[3].op, qw::ScriptOp::PadUp);
  EXPECT_EQ(a[4].op, qw::ScriptOp::Axis);
  EXPECT_EQ(a[4].code, SDL_CONTROLLER_AXIS_LEFTX);
  EXPECT_FLOAT_EQ(a[4].value, -0.75f);
  // 1.2345 s is 1234.5 ms, which goes up to 1235; truncation would give 1234.
  EXPECT_EQ(a[4].time_ms, 1235u);  // rounded to the millisecond
  EXPECT_EQ(a[5].op, qw::ScriptOp::Probe);
  EXPECT_STREQ(a[5].text, "course_end");
  EXPECT_EQ(a[6].op, qw::ScriptOp::Shot);
  EXPECT_STREQ(a[6].text, "arcade_flight");
  EXPECT_EQ(a[7].code, SDL_SCANCODE_F10);
  EXPECT_EQ(a[8].op, qw::ScriptOp::Quit);
  // Shares its time with the F10 press before it: equal times are accepted, and the actions keep
  // their order in the text.
  EXPECT_EQ(a[8].time_ms, 9000u);
  EXPECT_EQ(a[8].line, 11u);
}

TEST(InputScript, MouseLinesGiveThePointerAndItsButtons)
{
  qw::InputScript s;
  ASSERT_TRUE(parse("1 mouse move 240 135\n1.1 mouse down left\n1.2 mouse up right\n1.3 mouse down middle\n", s));
  ASSERT_EQ(s.actions.count(), 4u);
  const qw::ScriptAction* a = s.actions.begin();
  EXPECT_EQ(a[0].op, qw::ScriptOp::MouseMove);
  // A move carries two numbers in one action: x as the integer code, y as the float value.
  EXPECT_EQ(a[0].code, 240);
  EXPECT_FLOAT_EQ(a[0].value, 135.0f);
  EXPECT_EQ(a[1].op, qw::ScriptOp::MouseDown);
  EXPECT_EQ(a[1].code, SDL_BUTTON_LEFT);
  EXPECT_EQ(a[2].op, qw::ScriptOp::MouseUp);
  EXPECT_EQ(a[2].code, SDL_BUTTON_RIGHT);
  EXPECT_EQ(a[3].code, SDL_BUTTON_MIDDLE);
}

TEST(InputScript, ABadLineIsRefusedNamingTheFileAndLine)
{
  struct Case {
    const char* text;
    unsigned line;
  } cases[] = {
    {"x key down SPACE", 1},
    {"-1 quit", 1},
    {"1e9 quit", 1},
    {"nan quit", 1},
    {"1 quit\n0.5 quit", 2},  // the time goes back
    {"1", 1},
    {"1 jump", 1},
    {"1 key sideways SPACE", 1},
    {"1 key down NOSUCHKEY", 1},
    {"1 key down", 1},
    {"1 key down F13", 1},
    {"1 pad down nosuchbutton", 1},
    {"1 axis leftx 1.5", 1},
    {"1 axis leftx", 1},
    {"1 axis nosuchaxis 0", 1},
    {"\n\n1 shot ../../etc/x", 3},
    {"1 shot a.png", 1},
    {"1 shot", 1},
    {"1 probe aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1},
    {"1 quit now", 1},
    {"1 key down SPACE extra words here now", 1},
    {"1 draw_every 0", 1},
    {"1 draw_every 2.5", 1},
    {"1 draw_every 1001", 1},
    {"1 draw_every", 1},
    {"1 draw_every 4 4", 1},
    {"1 mouse move 10", 1},
    {"1 mouse move -1 5", 1},
    {"1 mouse move 2.5 5", 1},
    {"1 mouse move 99999 5", 1},
    {"1 mouse down thumb", 1},
    {"1 mouse click left", 1},
    {"1 mouse", 1},
  };
  for (const Case& c : cases) {
    // A fresh log for each case, so that a message from an earlier case cannot satisfy this one's
    // check.
    support::CaptureLog log;
    qw::InputScript s;
    EXPECT_FALSE(parse(c.text, s)) << c.text;
    // Holds even when a good line comes first: in "1 quit\n0.5 quit" the first quit is valid, yet
    // it is not kept.
    EXPECT_EQ(s.actions.count(), 0u) << c.text;
    std::string where = "flight.txt:" + std::to_string(c.line) + ": ";
    EXPECT_TRUE(log.contains(LogLevel::Error, "main", where)) << c.text;
  }
  // A NUL byte and an overlong line.
  support::CaptureLog log;
  qw::InputScript s;
  // The explicit length of 15 covers the NUL and what follows it; without it the std::string would
  // end after "2 qu".
  EXPECT_FALSE(parse(std::string("1 quit\n2 qu\0it\n", 15), s));
  EXPECT_TRUE(log.contains(LogLevel::Error, "main", "flight.txt:2: "));
  EXPECT_FALSE(parse("1 probe " + std::string(300, 'a'), s));
}

TEST(InputScript, FileIsReadAndAMissingOneNamed)
{
  support::TempDir dir;
  std::string path = dir.path() + "/zen.txt";
  std::string text = "0 key down UP\n5 quit\n";
  ASSERT_TRUE(support::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end())));
  qw::InputScript s;
  ASSERT_TRUE(qw::load_input_script(path.c_str(), s));
  EXPECT_EQ(s.actions.count(), 2u);
  // Starts after the good load, so it holds only what the failed one reports.
  support::CaptureLog log;
  EXPECT_FALSE(qw::load_input_script((dir.path() + "/none.txt").c_str(), s));
  // Only the end of the path is compared, because the directory in front of it is a temporary one.
  EXPECT_TRUE(log.contains(LogLevel::Error, "main", "none.txt: cannot be read"));
}

} // namespace
