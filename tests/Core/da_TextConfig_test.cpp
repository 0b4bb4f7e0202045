#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_LoadTree.h"
#include "Core/io_MemStream.h"
#include "tests/Core/da_TreeDump.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

using test::parse_dump;

struct Case {
  const char* input;
  const char* expected; // a dump, or "FAIL: " and the start of the last error
};

void run_table(const std::vector<Case>& cases, da::IncludeSource* source = nullptr)
{
  support::CaptureLog quiet;
  for (const Case& c : cases) {
    std::string got = parse_dump(c.input, DataParser::FormatText, source);
    std::string want = c.expected;
    if (want.rfind("FAIL: ", 0) == 0)
      EXPECT_EQ(got.substr(0, want.size()), want) << "input: " << c.input;
    else
      EXPECT_EQ(got, want) << "input: " << c.input;
  }
}

TEST(TextConfig, ValueForms)
{
  run_table({
      // A value at the very end of the input is kept, with or without a line end.
      {"a = 1", "/\n  a:1=1\n"},
      {"a = 1\n", "/\n  a:1=1\n"},
      {"a = word", "/\n  a:3=\"word\"\n"},
      {"a =", "/\n  a:3=\"\"\n"},
      {"x = 1.5;", "/\n  x:1=1.5\n"},
      {"x = 1.5.2;", "/\n  x:3=\"1.5.2\"\n"},
      {"x = 1e5;", "/\n  x:3=\"1e5\"\n"},
      {"x = 1e+5;", "FAIL: stream(1:7): error: unexpected character ('+')\n"},
      {"x = -;", "/\n  x:1=0\n"},
      {"x = +12;", "/\n  x:1=12\n"},
      {"x = -0.25;", "/\n  x:1=-0.25\n"},
      {"x = #FF0000;", "/\n  x:4=#FF0000FF\n"},
      {"x = #10FF4080;", "/\n  x:4=#8040FF10\n"},
      {"x = #zz;", "/\n  x:3=\"#zz\"\n"},
      {"flag = on;", "/\n  flag:3=\"on\"\n"},
      {"flag = YES;", "/\n  flag:2=true\n"},
      {"flag = No;", "/\n  flag:2=false\n"},
      {"flag:b = on;", "/\n  flag:2=true\n"},
      {"flag:b = OFF;", "/\n  flag:2=false\n"},
      {"flag:b = maybe\n", "FAIL: stream(1): error: invalid boolean value specification (\"maybe\")\n"},
      {"s = \"a b; } // c /* d\";", "/\n  s:3=\"a b; } // c /* d\"\n"},
      {"s = \"a */ b\";", "FAIL: stream(1:8): error: expected an expression\n"},
      // "\n" reads back as the line feed a writer escapes it from.
      {"s = \"a\\nb\";", "/\n  s:3=\"a\nb\"\n"},
      {"s = \"say \\\"hi\\\"\";", "/\n  s:3=\"say \"hi\"\"\n"},
      {"s = \"\\t\";", "/\n  s:3=\"\\t\"\n"},
      {"s = \"\";", "/\n  s:3=\"\"\n"},
      {"s = ;", "/\n  s:3=\"\"\n"},
      {"s = \"line1\nline2\";", "/\n  s:3=\"line1\nline2\"\n"},
      {"w = [[text]]", "/\n  w:5=w\"text\"\n"},
      {"w = [[]]", "/\n  w:5=w\"\"\n"},
      {"w = [[a ] b]]", "/\n  w:5=w\"a ] b\"\n"},
      {"w:w = \"caf\xC3\xA9\";", "/\n  w:5=w\"caf\xC3\xA9\"\n"},
      {"w = caf\xC3\xA9;", "FAIL: stream(1:8): error: unexpected character ('\xC3')\n"},
      {"n:n = 2.5e1;", "/\n  n:1=25\n"},
      {"f:f = 0x3FC00000;", "/\n  f:8=1.5\n"},
      {"f:f = junk;", "/\n  f:8=0\n"},
      {"c:c = #00FF00;", "/\n  c:4=#FF00FF00\n"},
      {"c:c = nothing;", "/\n  c:4=#FFFFFFFF\n"},
      {"t:t = \"1 days 01:00:00.0000\";", "/\n  t:7=90000000000\n"},
      {"s:s = 42;", "/\n  s:3=\"42\"\n"},
      {"s:s = \"\";", "/\n  s:3=\"\"\n"},
      {"q:z = 1\n", "FAIL: stream(1): error: invalid type specifier 'z'\n"},
      // Short heads carry no type letter; nodes keep their whole head.
      {"a:b { x:n = 1 }", "/\n/a:b\n  x:1=1\n"},
      {":b = 1;", "/\n  :b:1=1\n"},
      {"n = $(missing);", "/\n  n:1=0\n"},
      {"n:s = $(missing);", "/\n  n:3=\"\"\n"},
      {"n = a$(missing;", "/\n  n:3=\"a\"\n"},
  });
}

TEST(TextConfig, Structure)
{
  run_table({
      {"c { d = 1 }", "/\n/c\n  d:1=1\n"},
      {"c{d=1}", "/\n/c\n  d:1=1\n"},
      {"c{d=1}e=2", "/\n  e:1=2\n/c\n  d:1=1\n"},
      {"a { b { size = 1280 ; shown:b = no } }", "/\n/a\n/a/b\n  size:1=1280\n  shown:2=false\n"},
      {"a { b { x = 1 ", "/\n/a\n/a/b\n  x:1=1\n"},
      {"a { x = 1 }\na { x = 2 }", "/\n/a\n  x:1=1\n/a\n  x:1=2\n"},
      {"a { q}", "/\n/a\n"},
      {"}", "FAIL: stream(1:1): error: '}' without an open node\n"},
      {"a { } }", "FAIL: stream(1:7): error: '}' without an open node\n"},
      {"a b", "FAIL: stream(1:3): error: expected '{' or '=', got 'b' (0x62)\n"},
      {"a = 1\nb c", "FAIL: stream(2:3): error: expected '{' or '=', got 'c' (0x63)\n"},
      {"a = 1 */", "FAIL: stream(1:7): error: expected an expression\n"},
      {"a = 1\n  /* open", "FAIL: stream(2:3): error: unclosed multi-line comment\n"},
      {"a = 1 /* one\ntwo */ b = 2", "/\n  a:1=1\n  b:1=2\n"},
      // A comment ends a plain word; the line end inside a '//' comment is not lost.
      {"a = 5// note\nb = 6", "/\n  a:1=5\n  b:1=6\n"},
      {"a = 5/* note */b = 6", "/\n  a:1=5\n  b:1=6\n"},
      // Only quoted values protect comment markers.
      {"a = [[x // y]]", "FAIL: stream(1:14): error: unexpected end of input inside a value\n"},
      {"a = [[x y]]", "/\n  a:5=w\"x y\"\n"},
      {"a = x[y", "FAIL: stream(1:6): error: unexpected character ('[')\n"},
      {"\xEF\xBB\xBF""a = 1", "/\n  \xEF\xBB\xBF""a:1=1\n"},
      {"#pragma once\na = 1", "FAIL: "},
      {"a = \"open", "FAIL: stream(1:9): error: unexpected end of input inside a value\n"},
      {"a\r\n=\r\n1\r\n", "/\n  a:1=1\n"},
  });
}

TEST(TextConfig, OverlongPiecesAreRefusedOrCut)
{
  support::CaptureLog log;
  std::string head(64, 'h');
  EXPECT_EQ(parse_dump(head + " = 1", DataParser::FormatText).substr(0, 24), "FAIL: stream(1:64): erro");
  std::string value(5000, 'v');
  std::string got = parse_dump("a = " + value + " rest of line\nb = 2", DataParser::FormatText);
  // The value keeps 4095 characters; a string holds at most 1023 of them once unescaped.
  EXPECT_EQ(got, "/\n  a:3=\"" + std::string(1023, 'v') + "\"\n  b:1=2\n");
  EXPECT_TRUE(log.contains("max value length (4096) reached. Ignoring the rest of the line."));
  std::string line = "#define X " + std::string(300, 'x');
  EXPECT_EQ(parse_dump(line, DataParser::FormatText).substr(0, 6), "FAIL: ");
}

TEST(TextConfig, DefinesAndReferences)
{
  support::CaptureLog log;
  run_table({
      {"#define W 10\nn = $(W)", "/\n  n:1=10\n"},
      {"#define S \"ab\"\ns = $(S)x", "/\n  s:3=\"abx\"\n"},
      // Define values are single words: the rest, 'b"', is read on as a head the input ends in.
      {"#define S \"a b\"\n", "/\n"},
      {"#define A 4\n#define B $(A)2\nn = $(B)", "/\n  n:1=42\n"},
      {"#define N W\n#define W 7\n#define V $($(N))\nn = $(V)", "/\n  n:1=7\n"},
      {"a { #define X 3\n}\nn = $(X)", "/\n  n:1=3\n/a\n"},
      {"#define X 1 // the rest is read on\nn = $(X)", "/\n  n:1=1\n"},
      {"#define X 1\n#define X 2\nn = $(X)", "/\n  n:1=2\n"},
  });
  log.clear();
  EXPECT_EQ(parse_dump("#define X 1\n#define X 2\nn = $(X)", DataParser::FormatText), "/\n  n:1=2\n");
  EXPECT_TRUE(log.contains(LogLevel::Warning, "DataParser::CFGParser", "stream(2:1): warning: X redifinition\n"));

  log.clear();
  DataParser p;
  DataTree t;
  std::string text = "#define A $(B\n#define C $(D(E)\n#define F $(G)\n#define H 1$(G)\nn = $(H)";
  ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), t, DataParser::FormatText, "f.tc"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataParser::CFGParser", "f.tc(1:1): error: unclosed define reference $(B\n"));
  EXPECT_TRUE(log.contains("f.tc(2:1): error: incorrect define reference $(D(E)\n"));
  EXPECT_TRUE(log.contains("f.tc(3:1): error: unknown identifier G\n"));
  EXPECT_FLOAT_EQ(t.node_at(0)->find_attribute("n")->get_number(), 1.0f);
  // The tree keeps each define with its text as written.
  EXPECT_STREQ(t.find_define("H"), "1$(G)");
  EXPECT_STREQ(t.find_define("A"), "$(B");
}

TEST(TextConfig, ExpressionsAndSourceText)
{
  run_table({
      {"n = $(eval 2 * (3 + 4))", "/\n  n:1=14\n"},
      {"#define W 10\nn = $(eval $(W) / 4)", "/\n  n:1=2.5\n"},
      {"s:s = \"w=$(eval 1+2)\";", "/\n  s:3=\"w=3.000000\"\n"},
      {"n = $(eval 1 +)", "/\n  n:1=0\n"},
      {"n = $(eval )", "/\n  n:1=0\n"},
      {"n = $(eval (1))x", "/\n  n:1=1\n"},
      {"n = $(eval (1)x", "FAIL: stream(1:15): error: unexpected end of input inside a value\n"},
  });
  DataParser p;
  DataTree t;
  std::string text = "#define W 8\nn = $(eval $(W) * 2)\nm = 5";
  ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), t, DataParser::FormatText, "x"));
  EXPECT_FLOAT_EQ(t.node_at(0)->find_attribute("n")->get_number(), 16.0f);
  EXPECT_STREQ(t.node_at(0)->find_attribute("n")->source_text(), "$(eval $(W) * 2)");
  EXPECT_EQ(t.node_at(0)->find_attribute("m")->source_text(), nullptr);
}

TEST(TextConfig, DetectionByFirstBytes)
{
  support::CaptureLog quiet;
  EXPECT_EQ(parse_dump("{\"a\": 1}"), "/\n  a:1=1\n");
  EXPECT_EQ(parse_dump(" {\"a\": 1}").substr(0, 6), "FAIL: "); // text, since a blank comes first
  EXPECT_EQ(parse_dump("a=1"), "/\n  a:1=1\n");
  EXPECT_EQ(parse_dump("<?xml version=\"1.0\" ?>\n<a b=\"1\"/>"), "/\n/a\n  b:1=1\n");
  EXPECT_EQ(parse_dump("TCBx"), "/\n"); // text: a head the input ends in
  EXPECT_EQ(parse_dump("TCB3", DataParser::FormatText), "/\n");
  EXPECT_EQ(parse_dump("TCBx", DataParser::FormatBinary), "FAIL: invalid signature : expected TCB3 but got TCBx");

  uint8_t bytes[] = {'x', ' ', '=', ' ', '7', '\n'};
  InMemStream in(bytes, sizeof bytes);
  DataTree t;
  EXPECT_TRUE(da::load_tree_stream(in, t));
  EXPECT_FLOAT_EQ(t.node_at(0)->find_attribute("x")->get_number(), 7.0f);
}

TEST(TextConfig, ParsingReplacesTheTree)
{
  DataParser p;
  DataTree t;
  std::string one = "#define A 1\na = 1", two = "b = 2";
  ASSERT_TRUE(p.parse_memory(one.data(), uint32_t(one.size()), t, DataParser::FormatText, "x"));
  ASSERT_TRUE(p.parse_memory(two.data(), uint32_t(two.size()), t, DataParser::FormatText, "x"));
  EXPECT_EQ(test::dump(t), "/\n  b:1=2\n");
  EXPECT_EQ(t.find_define("A"), nullptr);
  std::string three = "c = $(A)";
  ASSERT_TRUE(p.parse_memory(three.data(), uint32_t(three.size()), t, DataParser::FormatText, "x"));
  EXPECT_EQ(test::dump(t), "/\n  c:1=0\n"); // defines do not carry over
}

struct Includes : ::testing::Test {
  da::MemoryIncludeSource files;
  support::CaptureLog log;
  std::string parse(const char* path)
  {
    DataParser p;
    p.set_include_source(&files);
    DataTree t;
    if (!p.parse_file(path, t)) return std::string("FAIL: ") + p.last_error();
    return test::dump(t);
  }
};

TEST_F(Includes, ReadInPlace)
{
  files.add("cfg/main.tc", "#define W 3\nvideo {\n#include \"part.tc\"\n}\nafter = $(H)");
  files.add("cfg/part.tc", "width = $(W)\n#define H 9\nsub { x = 1 }");
  EXPECT_EQ(parse("cfg/main.tc"), "/\n  after:1=9\n/video\n  width:1=3\n/video/sub\n  x:1=1\n");
}

TEST_F(Includes, SearchOrder)
{
  DataParser::clear_include_dirs();
  DataParser::add_include_dir("libs");
  files.add("libs/common.tc", "lib = 1");
  files.add("common.tc", "root = 1");
  files.add("cfg/main.tc", "#include <common.tc>\n#include \"common.tc\"\n#include \"../shared/s.tc\"");
  files.add("shared/s.tc", "shared = 1");
  EXPECT_EQ(parse("cfg/main.tc"), "/\n  lib:1=1\n  root:1=1\n  shared:1=1\n");
  DataParser::clear_include_dirs();
  // Without the list, angle brackets fall back to the name and the including folder.
  EXPECT_EQ(parse("cfg/main.tc"), "/\n  root:1=1\n  root:1=1\n  shared:1=1\n");
}

TEST_F(Includes, StayInsideTheFileSystem)
{
  files.add("cfg/a.tc", "#include \"../../etc/passwd\"");
  EXPECT_EQ(parse("cfg/a.tc"), "FAIL: cfg/a.tc(1:1): error: include file ../../etc/passwd is outside the file system\n");
  files.add("cfg/b.tc", "x = 1\n  #include \"/etc/passwd\"");
  EXPECT_EQ(parse("cfg/b.tc"), "FAIL: cfg/b.tc(2:3): error: include file /etc/passwd is outside the file system\n");
  files.add("cfg/c.tc", "#include \"nothere.tc\"");
  EXPECT_EQ(parse("cfg/c.tc"), "FAIL: cfg/c.tc(1:1): error: can`t find include file nothere.tc\n");
  files.add("cfg/d.tc", "#include \"nothere.tc");
  EXPECT_EQ(parse("cfg/d.tc").substr(0, 6), "FAIL: ");
  files.add("cfg/e.tc", "#include nothere.tc");
  EXPECT_EQ(parse("cfg/e.tc").substr(0, 6), "FAIL: ");
}

TEST_F(Includes, CyclesAndDepthAreErrors)
{
  files.add("self.tc", "a = 1\n#include \"self.tc\"");
  EXPECT_EQ(parse("self.tc"), "FAIL: self.tc(2:1): error: recursive include of self.tc\n");
  files.add("x.tc", "#include \"y.tc\"");
  files.add("y.tc", "#include \"x.tc\"");
  EXPECT_EQ(parse("x.tc"), "FAIL: x.tc(1:1): error: can`t parse include file y.tc\n");
  EXPECT_TRUE(log.contains("y.tc(1:1): error: recursive include of x.tc\n"));
  for (int i = 0; i < 40; ++i)
    files.add(("d" + std::to_string(i) + ".tc").c_str(),
              ("v" + std::to_string(i) + " = 1\n#include \"d" + std::to_string(i + 1) + ".tc\"").c_str());
  files.add("d40.tc", "end = 1");
  EXPECT_EQ(parse("d0.tc").substr(0, 6), "FAIL: ");
  EXPECT_TRUE(log.contains("error: includes nested deeper than 32 at d33.tc\n"));
  EXPECT_EQ(parse("d10.tc").substr(0, 7), "/\n  v10"); // 30 levels are fine
}

TEST_F(Includes, ErrorsNameTheIncludedFile)
{
  files.add("main.tc", "a = 1\n#include \"bad.tc\"\n");
  files.add("bad.tc", "ok = 1\nflag:b = maybe\n");
  EXPECT_EQ(parse("main.tc"), "FAIL: main.tc(2:1): error: can`t parse include file bad.tc\n");
  EXPECT_TRUE(log.contains("bad.tc(2): error: invalid boolean value specification (\"maybe\")\n"));
  files.add("tail.tc", "#include \"end.tc\"\nb = 2");
  files.add("end.tc", "a = 1");
  EXPECT_EQ(parse("tail.tc"), "/\n  a:1=1\n  b:1=2\n");
}

TEST(TextConfigFiles, FromDiskConfinedToTheFolder)
{
  support::TempDir dir;
  dir.write("cfg/main.tc", "#include \"inc/part.tc\"\nm = 1");
  dir.write("cfg/inc/part.tc", "#include \"../sibling.tc\"\np = 1");
  dir.write("cfg/sibling.tc", "s = 1");
  dir.write("outside.tc", "o = 1");
  dir.write("cfg/escape.tc", "#include \"../outside.tc\"");
  support::CaptureLog log;
  DataParser p;
  DataTree t;
  ASSERT_TRUE(p.parse_file((dir / "cfg/main.tc").c_str(), t)) << p.last_error();
  EXPECT_EQ(test::dump(t), "/\n  s:1=1\n  p:1=1\n  m:1=1\n");
  EXPECT_FALSE(p.parse_file((dir / "cfg/escape.tc").c_str(), t));
  EXPECT_NE(std::string(p.last_error()).find("is outside the file system"), std::string::npos);

  EXPECT_FALSE(p.parse_file((dir / "missing.tc").c_str(), t));
  EXPECT_EQ(std::string(p.last_error()), "failed to open config file \"" + (dir / "missing.tc") + "\" for reading\n");
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataParser", "failed to open config file"));

  DataTree kept;
  kept.create_root();
  kept.add_node(0, "stay");
  log.clear();
  EXPECT_FALSE(da::load_tree_file((dir / "missing.tc").c_str(), kept));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_NE(kept.get_node("/stay"), nullptr);
  EXPECT_TRUE(da::load_tree_file((dir / "cfg/main.tc").c_str(), kept));
  EXPECT_EQ(kept.get_node_id("/stay"), -1);
}

} // namespace
