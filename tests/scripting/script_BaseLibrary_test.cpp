/*
 * Feeds Lua snippets to a RunningEnv and checks the values read back as numbers or text, or the
 * log output caught by a CaptureLog. The cases cover log formatting, stack listings, random
 * functions, helper types and table dumps. An environment is built per test, but the random
 * generator outlives it, so the sequence test resets it before both runs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "scripting/script_BaseLibrary.h"
#include "tests/scripting/script_TestEnv.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using scripttest::RunningEnv;

// The capture starts once the environment is up, so the text holds what this call logged and no
// start-up output.
std::string logged(RunningEnv& r, const std::string& call)
{
  support::CaptureLog log;
  r.run(call);
  return log.text();
}

TEST(ScriptBaseLibrary, LogFormatter)
{
  RunningEnv r;
  // A conversion that fails takes the literal text before it along: '<%s>' with 5 loses the '<'
  // too. An unknown letter still uses up its argument, so '%q%s' with 1 and 'z' hands 'z' to the
  // s. Once the arguments run out, the rest is copied as it stands.
  const std::pair<const char*, const char*> cases[] = {
      {"Log('n=%i s=%s', 3, 'x')", "n=3 s=x"},
      {"Log('%d', 3)", ""},                         // d is not a conversion here
      {"Log('a%5ib', 3, 4)", "ib"},                  // a width drops the segment
      {"Log('[%x|%u|%X]', 255, 7, 255)", "[ff|7|FF]"},
      {"Log('%f', 1.5)", "1.500000"},
      {"Log('%i', true)", "0"},                      // a boolean counts as 0
      {"Log('<%s>', 5)", ">"},                       // a number for s drops its segment
      {"Log('%i%% done %s', 50, 'x')", "50% done %s"}, // the walk stops at %%
      {"Log('plain 100%% text')", "plain 100%% text"}, // one argument: as it stands
      {"Log('%i and %i', 1)", "1 and %i"},
      {"Log('%q%s', 1, 'z')", "z"},
  };
  for (auto& c : cases) EXPECT_EQ(logged(r, c.first), c.second) << c.first;
}

TEST(ScriptBaseLibrary, ChannelNativesNeedTwoArgumentsAndShowTheStack)
{
  RunningEnv r;
  support::CaptureLog log;
  // A call with one argument logs the complaint and returns; if it raised a Lua error, the chunk
  // would stop before after = 1.
  r.run("Warning('Game')\nError('Game')\nNote('Game')\nafter = 1");
  EXPECT_EQ(log.count("at least 2 parameters required"), 3u);
  EXPECT_EQ(r.number("after"), 1.0);
  log.clear();
  r.run("function deep(v) local marker = 'here' Error('Game', 'bad %i\\n', v) end deep(4)", "errchunk");
  EXPECT_TRUE(log.contains(LogLevel::Error, "Game", ""));
  std::string t = log.text();
  EXPECT_NE(t.find("bad 4\n  call-stack:\n"), std::string::npos) << t;
  EXPECT_NE(t.find("marker = \"here\""), std::string::npos) << t;
  EXPECT_NE(t.find("in deep()"), std::string::npos) << t;
  log.clear();
  // A warning lists the calling functions but not their locals, unlike the error above, which
  // prints marker with its value.
  r.run("function w() local hidden = 1 Warning('Game', 'w\\n') end w()");
  EXPECT_NE(log.text().find("in w()"), std::string::npos);
  EXPECT_EQ(log.text().find("hidden"), std::string::npos);
  log.clear();
  r.run("Note('Game', 'hello %s\\n', 'there')");
  EXPECT_TRUE(log.contains("hello there\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Game", ""));
}

TEST(ScriptBaseLibrary, RandomRanges)
{
  RunningEnv r;
  // The minima and maxima start at the wrong ends, so the first samples replace them. A deviation
  // of -2 around 10 has to give 8 to 12, just as +2 would.
  r.run("seen = {} lo, hi, dlo, dhi = 1, 0, 100, -100\n"
        "for i = 1, 2000 do\n"
        "  seen[RandomInt(1, 6)] = true\n"
        "  local x = Random(0, 1) if x < lo then lo = x end if x > hi then hi = x end\n"
        "  local d = RandomDeviation(10, -2) if d < dlo then dlo = d end if d > dhi then dhi = d end\n"
        "end\n"
        "faces = 0 for k, v in pairs(seen) do if k >= 1 and k <= 6 and k == math.floor(k) then faces = faces + 1 end end");
  EXPECT_EQ(r.number("faces"), 6.0);
  // A roll of 7 would leave faces at 6 but raise this length to 7.
  EXPECT_EQ(r.number("#seen"), 6.0);
  EXPECT_GE(r.number("lo"), 0.0);
  EXPECT_LE(r.number("hi"), 1.0);
  EXPECT_GT(r.number("hi") - r.number("lo"), 0.9);
  EXPECT_GE(r.number("dlo"), 8.0);
  EXPECT_LE(r.number("dhi"), 12.0);
  EXPECT_GT(r.number("dhi") - r.number("dlo"), 3.0);
  EXPECT_EQ(r.number("Random(5, 5)"), 5.0);
  EXPECT_EQ(r.text("tostring(RandomDice1(0)) .. tostring(RandomDice1(1))"), "falsetrue");
}

// The sequence is fixed by its seed: another process (or a fresh start) gives the same one.
TEST(ScriptBaseLibrary, RandomIntSequenceIsFixed)
{
  RunningEnv r;
  // Earlier tests of the process may have moved the generator: start both runs from one fixed value.
  script_base::reset_random_unit();
  std::string first = r.text("(function() local s = '' for i = 1, 12 do s = s .. RandomInt(1, 6) end return s end)()");
  script_base::reset_random_unit();
  std::string again = r.text("(function() local s = '' for i = 1, 12 do s = s .. RandomInt(1, 6) end return s end)()");
  EXPECT_EQ(first, again);
  // Not a constant run: the generator really moves.
  EXPECT_NE(first, std::string(12, first[0]));
  // Twelve characters for twelve rolls also show that a roll prints as a bare digit, 3 and not
  // 3.0.
  EXPECT_EQ(first.size(), 12u);
}

TEST(ScriptBaseLibrary, HelperChunks)
{
  RunningEnv r;
  // Red sits in the lowest byte: '#102030' gives 16 + 8192 + 3145728 = 3153936. Direction3f points
  // from its second argument to its first, and equal points give 0, not NaN. Vector counts from 0:
  // erasing index 0 of a, b, c leaves size 2 with c at index 1, hence 21.
  const std::pair<const char*, double> numbers[] = {
      {"rgb('#102030')", 0x10 + 256 * 0x20 + 65536 * 0x30},
      {"rgba('#10203040')", 0x10 + 256 * 0x20 + 65536 * 0x30 + 16777216.0 * 0x40},
      {"rgb('#ff0000')", 255},
      {"Dot3f(Vector3f(1, 2, 3), Vector3f(4, 5, 6))", 32},
      {"Distance3f(Vector3f(0, 0, 0), Vector3f(3, 4, 0))", 5},
      {"(function() local d = Direction3f(Vector3f(1, 1, 1), Vector3f(1, 1, 1)) return d.x + d.y + d.z end)()", 0},
      {"Direction3f(Vector3f(0, 10, 0), Vector3f(0, 0, 0)).y", 1},
      {"(Vector3f(1, 2, 3) + Vector3f(1, 1, 1)).z", 4},
      {"Rect2D(1, 2, 11, 22):width() + Rect2D(1, 2, 11, 22):height()", 30},
      {"(Vector2f(1, 2) - Vector2f(3, 5)).y", -3},
      {"(Size2i(1, 2) + Size2i(3, 5)).width", 4},
      {"Color4f(1, 0, 0).a + Color4f(1, 0, 0, 0.5).a", 1.5},
      {"InvalidIndex", -1},
      {"copy_of({ a = { b = 3 } }).a.b", 3},
      {"(function() local v = Vector() v:push_back('a') v:push_back('b') v:push_back('c') v:erase(0) return v:size() * 10 + v:find('c') end)()", 21},
  };
  for (auto& c : numbers) EXPECT_DOUBLE_EQ(r.number(c.first), c.second) << c.first;
  EXPECT_EQ(r.text("(function() local v = Vector() v:push_back('x') v:push_back('y') return v[1] end)()"), "y");
  support::CaptureLog log;
  EXPECT_EQ(r.number("rgb('#12345')"), 0.0);
  EXPECT_TRUE(log.contains("invalid RGB spec (#12345)\n"));
  EXPECT_EQ(r.text("type(TerminateCoroutine)"), "table");
}

TEST(ScriptBaseLibrary, DumpStopsAtGlobals)
{
  RunningEnv r;
  std::string t = logged(r, "DUMP({ inner = { v = 1 } })");
  EXPECT_NE(t.find("inner =\n{\n    v = 1\n}\n"), std::string::npos) << t;
  // _G holds itself under the key _G, so a dump that followed it would not end.
  t = logged(r, "DUMP({ _G = _G })");
  EXPECT_EQ(t, "");
}

} // namespace
