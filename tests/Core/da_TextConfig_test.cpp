/*
 * Pins down the text configuration grammar by parsing short inputs and comparing a dump of the
 * resulting tree, or the start of the error. Table tests go through run_table, while include tests
 * use a fixture whose files live in memory, with one further test on real folders. The closing
 * tests cut documents at successive byte offsets and require that a shortened text reads as whole
 * statements or fails with a file and line. Include folders are static to DataParser, so the test
 * that changes them clears them before and after.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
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

// An expected text that starts with "FAIL: " is matched as a prefix only; a dump has to match in
// full.
struct TextConfigCase {
  const char* input;
  const char* expected; // a dump, or "FAIL: " and the start of the last error
};

// Parses each input as text, without format detection, and reports the input itself on a mismatch,
// as table rows have no other name. The optional source serves include directives.
void run_table(const std::vector<TextConfigCase>& cases, da::IncludeSource* source = nullptr)
{
  // Keeps the errors that failing rows log on purpose out of the test output.
  support::CaptureLog quiet;
  for (const TextConfigCase& c : cases) {
    std::string got = parse_dump(c.input, DataParser::FormatText, source);
    std::string want = c.expected;
    // rfind with start position 0 can only match at the front, so this is a "starts with" test.
    if (want.rfind("FAIL: ", 0) == 0)
      EXPECT_EQ(got.substr(0, want.size()), want) << "input: " << c.input;
    else
      EXPECT_EQ(got, want) << "input: " << c.input;
  }
}

// A dump line reads name, type number and value, where the type number shows how the value was
// understood: the same 7777 is type 1 when bare and type 3 when quoted. A type letter in the head
// overrides this, so x:n = "7" is a number again. Error positions are line and column, and for a
// cut input they point at the last character read.
TEST(TextConfig, ValueForms)
{
  // Some rows worth tracing: a colour without alpha gets FF, then the bytes are read lowest first,
  // so #10FF4080 becomes 0x8040FF10 and #00FF00 becomes 0xFF00FF00. For f:f the hexadecimal digits
  // are the bits of the float, 0x3FC00000 being 1.5. A time span is held in microseconds, so 1 day
  // and 1 hour give 25 * 3600 * 1000000 = 90000000000. Unusable input falls back to a value for
  // number, float and colour, but fails for a boolean and for an unknown type letter.
  run_table({
      // The input may end only where a statement could begin: without its terminator the last value
      // may have been cut ("a = 12" of "a = 1280"), so it is refused, not kept nor dropped.
      {"a = 1", "FAIL: stream(1:5): error: unexpected end of input inside a value\n"},
      {"a = 1\n", "/\n  a:1=1\n"},
      {"a = 1;", "/\n  a:1=1\n"},
      {"a = word", "FAIL: stream(1:8): error: unexpected end of input inside a value\n"},
      {"a =", "FAIL: stream(1:3): error: unexpected end of input inside a value\n"},
      {"a = ", "FAIL: stream(1:4): error: unexpected end of input inside a value\n"},
      {"a", "FAIL: stream(1:1): error: unexpected end of input after 'a'\n"},
      {"abc ", "FAIL: stream(1:4): error: unexpected end of input after 'abc'\n"},
      {"a = 1 // the end", "/\n  a:1=1\n"},
      {"x = 1.5;", "/\n  x:1=1.5\n"},
      {"x = 1.5.2;", "/\n  x:3=\"1.5.2\"\n"},
      // Exponents are numbers as a writer's "%g" gives them; a '+' is not a word character.
      {"x = 1e5;", "/\n  x:1=100000\n"},
      {"x = -1e-7;", "/\n  x:1=-1.00000001e-07\n"},
      {"x = 2.5E3;", "/\n  x:1=2500\n"},
      {"x = 1e;", "/\n  x:3=\"1e\"\n"},
      {"x = e5;", "/\n  x:3=\"e5\"\n"},
      {"x = 1e-;", "/\n  x:3=\"1e-\"\n"},
      {"x = 1.2.3e4;", "/\n  x:3=\"1.2.3e4\"\n"},
      {"x = 1e5e5;", "/\n  x:3=\"1e5e5\"\n"},
      {"x = 1e+5;", "FAIL: stream(1:7): error: unexpected character ('+')\n"},
      // A quoted value is text whatever it spells.
      {"x = \"7777\";", "/\n  x:3=\"7777\"\n"},
      {"x = \"-1.5\";", "/\n  x:3=\"-1.5\"\n"},
      {"x = \"yes\";", "/\n  x:3=\"yes\"\n"},
      {"x = \"#FF0000\";", "/\n  x:3=\"#FF0000\"\n"},
      {"#define N 7\nx = \"$(N)\";", "/\n  x:3=\"7\"\n"},
      {"x:n = \"7\";", "/\n  x:1=7\n"},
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
      {"w = [[a ] b]", "FAIL: stream(1:12): error: unexpected end of input inside a value\n"},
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

// A dump lists a node's own attributes before its children, so in "c{d=1}e=2" the later e comes
// first. Nodes of the same name stay separate and are not merged. A column of 0 in an error means
// the input ended right after a line feed.
TEST(TextConfig, Structure)
{
  // A bare word before a closing brace, as in "a { q}", is dropped without an error, whereas a
  // bare word at the end of the input is refused, because there it may be the start of something
  // longer. A byte order mark is not skipped: it becomes part of the first name.
  run_table({
      {"c { d = 1 }", "/\n/c\n  d:1=1\n"},
      {"c{d=1}", "/\n/c\n  d:1=1\n"},
      {"c{d=1}e=2\n", "/\n  e:1=2\n/c\n  d:1=1\n"},
      {"a { b { size = 1280 ; shown:b = no } }", "/\n/a\n/a/b\n  size:1=1280\n  shown:2=false\n"},
      // A node the input ends in was cut: its missing half is not closed silently.
      {"a { b { x = 1 ", "FAIL: stream(1:14): error: unexpected end of input: 'b' opened on line 1 is not closed\n"},
      {"a {\n b { x = 1 }\n", "FAIL: stream(3:0): error: unexpected end of input: 'a' opened on line 1 is not closed\n"},
      {"a {", "FAIL: stream(1:3): error: unexpected end of input: 'a' opened on line 1 is not closed\n"},
      {"a { x = 1 }\na { x = 2 }", "/\n/a\n  x:1=1\n/a\n  x:1=2\n"},
      {"a { q}", "/\n/a\n"},
      {"}", "FAIL: stream(1:1): error: '}' without an open node\n"},
      {"a { } }", "FAIL: stream(1:7): error: '}' without an open node\n"},
      {"a b", "FAIL: stream(1:3): error: expected '{' or '=', got 'b' (0x62)\n"},
      {"a = 1\nb c", "FAIL: stream(2:3): error: expected '{' or '=', got 'c' (0x63)\n"},
      {"a = 1 */", "FAIL: stream(1:7): error: expected an expression\n"},
      {"a = 1\n  /* open", "FAIL: stream(2:3): error: unclosed multi-line comment\n"},
      {"a = 1 /* one\ntwo */ b = 2\n", "/\n  a:1=1\n  b:1=2\n"},
      // A comment ends a plain word; the line end inside a '//' comment is not lost.
      {"a = 5// note\nb = 6\n", "/\n  a:1=5\n  b:1=6\n"},
      {"a = 5/* note */b = 6\n", "/\n  a:1=5\n  b:1=6\n"},
      // Only quoted values protect comment markers.
      {"a = [[x // y]]", "FAIL: stream(1:14): error: unexpected end of input inside a value\n"},
      {"a = [[x y]]", "/\n  a:5=w\"x y\"\n"},
      {"a = x[y", "FAIL: stream(1:6): error: unexpected character ('[')\n"},
      {"\xEF\xBB\xBF""a = 1\n", "/\n  \xEF\xBB\xBF""a:1=1\n"},
      {"#pragma once\na = 1\n", "FAIL: stream(1:1): error: unknown directive #pragma\n"},
      {"#define", "FAIL: stream(1:7): error: unexpected end of input inside a directive line\n"},
      {"#define\n", "FAIL: stream(1:1): error: #define without a name\n"},
      // A directive the input ends in may have lost its end: "#define W 1" of "#define W 10".
      {"#define W 1", "FAIL: stream(1:11): error: unexpected end of input inside a directive line\n"},
      {"#define W 1\nw = $(W);", "/\n  w:1=1\n"},
      {"a = \"open", "FAIL: stream(1:9): error: unexpected end of input inside a value\n"},
      {"a\r\n=\r\n1\r\n", "/\n  a:1=1\n"},
  });
}

TEST(TextConfig, OverlongPiecesAreRefusedOrCut)
{
  support::CaptureLog log;
  // A head of 64 characters is already too long. It is refused rather than cut, since a shortened
  // name would be a different name.
  std::string head(64, 'h');
  EXPECT_EQ(parse_dump(head + " = 1", DataParser::FormatText).substr(0, 24), "FAIL: stream(1:64): erro");
  // A value that is too long is cut, unlike a head. The rest of its line is dropped with it, and
  // parsing goes on with b on the next line.
  std::string value(5000, 'v');
  std::string got = parse_dump("a = " + value + " rest of line\nb = 2\n", DataParser::FormatText);
  // The value keeps 4095 characters; a string holds at most 1023 of them once unescaped.
  EXPECT_EQ(got, "/\n  a:3=\"" + std::string(1023, 'v') + "\"\n  b:1=2\n");
  EXPECT_TRUE(log.contains("max value length (4096) reached. Ignoring the rest of the line."));
  std::string line = "#define X " + std::string(300, 'x');
  EXPECT_EQ(parse_dump(line, DataParser::FormatText).substr(0, 6), "FAIL: ");
}

TEST(TextConfig, DefinesAndReferences)
{
  support::CaptureLog log;
  // References are expanded as text before the value is typed. With A as 4, "$(A)2" becomes "42"
  // and is read as a number. In $($(N)) the inner reference gives W, and W then gives 7.
  run_table({
      {"#define W 10\nn = $(W)\n", "/\n  n:1=10\n"},
      {"#define S \"ab\"\ns = $(S)x\n", "/\n  s:3=\"abx\"\n"},
      // Define values are single words: the rest, 'b"', is read on as a head, which the input ends in.
      {"#define S \"a b\"\n", "FAIL: stream(2:0): error: unexpected end of input after 'b\"'\n"},
      {"#define A 4\n#define B $(A)2\nn = $(B)\n", "/\n  n:1=42\n"},
      {"#define N W\n#define W 7\n#define V $($(N))\nn = $(V)\n", "/\n  n:1=7\n"},
      {"a { #define X 3\n}\nn = $(X)\n", "/\n  n:1=3\n/a\n"},
      {"#define X 1 // the rest is read on\nn = $(X)\n", "/\n  n:1=1\n"},
      {"#define X 1\n#define X 2\nn = $(X)\n", "/\n  n:1=2\n"},
  });
  // Parsed once more with an empty log, so the warning found below must come from this text. A
  // second define of a name warns, and the later value wins.
  log.clear();
  EXPECT_EQ(parse_dump("#define X 1\n#define X 2\nn = $(X)\n", DataParser::FormatText), "/\n  n:1=2\n");
  EXPECT_TRUE(log.contains(LogLevel::Warning, "DataParser::CFGParser", "stream(2:1): warning: X redifinition\n"));

  log.clear();
  DataParser p;
  DataTree t;
  // Four defines, of which the first three hold a broken or unknown reference. They are logged as
  // errors at the line of the define, but the parse still succeeds.
  std::string text = "#define A $(B\n#define C $(D(E)\n#define F $(G)\n#define H 1$(G)\nn = $(H)\n";
  ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), t, DataParser::FormatText, "f.tc"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataParser::CFGParser", "f.tc(1:1): error: unclosed define reference $(B\n"));
  EXPECT_TRUE(log.contains("f.tc(2:1): error: incorrect define reference $(D(E)\n"));
  EXPECT_TRUE(log.contains("f.tc(3:1): error: unknown identifier G\n"));
  // H is "1$(G)" and G refers to an unknown name, so it adds nothing and "1" is left.
  EXPECT_FLOAT_EQ(t.node_at(0)->find_attribute("n")->get_number(), 1.0f);
  // The tree keeps each define with its text as written.
  EXPECT_STREQ(t.find_define("H"), "1$(G)");
  EXPECT_STREQ(t.find_define("A"), "$(B");
}

// Arithmetic goes inside $(eval ...), where references are replaced first: with W as 10, $(W) / 4
// gives 2.5. Brackets are counted, so an inner pair does not end the expression early.
TEST(TextConfig, ExpressionsAndSourceText)
{
  // Inside quoted text a result is written with six decimals, hence "w=3.000000". An empty or
  // incomplete expression gives 0 and no failure. The bracket that closes the eval also ends the
  // value, so in "$(eval (1))x = 2" the x starts a new statement without a separator.
  run_table({
      {"n = $(eval 2 * (3 + 4))", "/\n  n:1=14\n"},
      {"n = $(eval 2 * (3 + 4)", "FAIL: stream(1:22): error: unexpected end of input inside a value\n"},
      {"#define W 10\nn = $(eval $(W) / 4)", "/\n  n:1=2.5\n"},
      {"s:s = \"w=$(eval 1+2)\";", "/\n  s:3=\"w=3.000000\"\n"},
      {"n = $(eval 1 +)", "/\n  n:1=0\n"},
      {"n = $(eval )", "/\n  n:1=0\n"},
      {"n = $(eval (1))x = 2\n", "/\n  n:1=1\n  x:1=2\n"},
      {"n = $(eval (1)x", "FAIL: stream(1:15): error: unexpected end of input inside a value\n"},
  });
  DataParser p;
  DataTree t;
  std::string text = "#define W 8\nn = $(eval $(W) * 2)\nm = 5\n";
  ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), t, DataParser::FormatText, "x"));
  EXPECT_FLOAT_EQ(t.node_at(0)->find_attribute("n")->get_number(), 16.0f);
  // A value with a reference keeps its text as written beside the result. A plain value such as m
  // has no such text, and the pointer is null.
  EXPECT_STREQ(t.node_at(0)->find_attribute("n")->source_text(), "$(eval $(W) * 2)");
  EXPECT_EQ(t.node_at(0)->find_attribute("m")->source_text(), nullptr);
}

// Without a given format the very first bytes decide: '{' means JSON, "<?xml" means XML, and what
// matches no known start is taken as text. A given format skips this, so "TCBx" is read as a plain
// word under FormatText and rejected for its signature under FormatBinary.
TEST(TextConfig, DetectionByFirstBytes)
{
  support::CaptureLog quiet;
  EXPECT_EQ(parse_dump("{\"a\": 1}"), "/\n  a:1=1\n");
  EXPECT_EQ(parse_dump(" {\"a\": 1}").substr(0, 6), "FAIL: "); // text, since a blank comes first
  EXPECT_EQ(parse_dump("a=1\n"), "/\n  a:1=1\n");
  EXPECT_EQ(parse_dump("<?xml version=\"1.0\" ?>\n<a b=\"1\"/>"), "/\n/a\n  b:1=1\n");
  EXPECT_EQ(parse_dump("TCBx"), "FAIL: stream(1:4): error: unexpected end of input after 'TCBx'\n"); // text
  EXPECT_EQ(parse_dump("TCB3", DataParser::FormatText), "FAIL: stream(1:4): error: unexpected end of input after 'TCB3'\n");
  EXPECT_EQ(parse_dump("TCBx", DataParser::FormatBinary), "FAIL: invalid signature : expected TCB3 but got TCBx");

  // The array has no terminating zero, so the loader must go by the length it is given.
  uint8_t bytes[] = {'x', ' ', '=', ' ', '7', '\n'};
  InMemStream in(bytes, sizeof bytes);
  DataTree t;
  EXPECT_TRUE(da::load_tree_stream(in, t));
  EXPECT_FLOAT_EQ(t.node_at(0)->find_attribute("x")->get_number(), 7.0f);
}

TEST(TextConfig, ParsingReplacesTheTree)
{
  // One parser and one tree serve all three parses, so leftovers from an earlier one would show in
  // the later dumps.
  DataParser p;
  DataTree t;
  std::string one = "#define A 1\na = 1\n", two = "b = 2\n";
  ASSERT_TRUE(p.parse_memory(one.data(), uint32_t(one.size()), t, DataParser::FormatText, "x"));
  ASSERT_TRUE(p.parse_memory(two.data(), uint32_t(two.size()), t, DataParser::FormatText, "x"));
  EXPECT_EQ(test::dump(t), "/\n  b:1=2\n");
  EXPECT_EQ(t.find_define("A"), nullptr);
  std::string three = "c = $(A)\n";
  ASSERT_TRUE(p.parse_memory(three.data(), uint32_t(three.size()), t, DataParser::FormatText, "x"));
  EXPECT_EQ(test::dump(t), "/\n  c:1=0\n"); // defines do not carry over
}

// Each test gets its own set of files in memory and its own log. The log matters because a failing
// include leaves only the outer error in last_error(), while the cause is logged under the inner
// file's name.
struct Includes : ::testing::Test {
  da::MemoryIncludeSource files;
  support::CaptureLog log;
  // Uses a new parser and a new tree for each call, so nothing but the files and the static
  // include folders carries over. Returns the dump, or "FAIL: " and the last error.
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
  // The included text is read as if it stood at that place: it sees W defined before it, its
  // attributes land in the open video node, and the H it defines is still known after the include.
  // The name part.tc is looked up beside the including file, in cfg.
  files.add("cfg/main.tc", "#define W 3\nvideo {\n#include \"part.tc\"\n}\nafter = $(H)\n");
  files.add("cfg/part.tc", "width = $(W)\n#define H 9\nsub { x = 1 }");
  EXPECT_EQ(parse("cfg/main.tc"), "/\n  after:1=9\n/video\n  width:1=3\n/video/sub\n  x:1=1\n");
}

TEST_F(Includes, SearchOrder)
{
  // The list of include folders is shared by all parsers, so it is emptied first in case something
  // was left in it, and again below.
  DataParser::clear_include_dirs();
  DataParser::add_include_dir("libs");
  files.add("libs/common.tc", "lib = 1\n");
  files.add("common.tc", "root = 1\n");
  // The three forms take different routes. Angle brackets find libs/common.tc through the list,
  // quotes find no common.tc in cfg and fall back to the root one, and the path with ".." is
  // resolved from cfg to shared/s.tc.
  files.add("cfg/main.tc", "#include <common.tc>\n#include \"common.tc\"\n#include \"../shared/s.tc\"\n");
  files.add("shared/s.tc", "shared = 1\n");
  EXPECT_EQ(parse("cfg/main.tc"), "/\n  lib:1=1\n  root:1=1\n  shared:1=1\n");
  DataParser::clear_include_dirs();
  // Without the list, angle brackets fall back to the name and the including folder.
  EXPECT_EQ(parse("cfg/main.tc"), "/\n  root:1=1\n  root:1=1\n  shared:1=1\n");
}

TEST_F(Includes, StayInsideTheFileSystem)
{
  // From cfg one ".." reaches the root and the second would leave it. The refusal comes from the
  // path alone, and absolute paths are refused in the same way.
  files.add("cfg/a.tc", "#include \"../../etc/passwd\"\n");
  EXPECT_EQ(parse("cfg/a.tc"), "FAIL: cfg/a.tc(1:1): error: include file ../../etc/passwd is outside the file system\n");
  // The directive is indented by two blanks, so the error points at column 3, where the '#'
  // stands.
  files.add("cfg/b.tc", "x = 1\n  #include \"/etc/passwd\"\n");
  EXPECT_EQ(parse("cfg/b.tc"), "FAIL: cfg/b.tc(2:3): error: include file /etc/passwd is outside the file system\n");
  files.add("cfg/c.tc", "#include \"nothere.tc\"\n");
  EXPECT_EQ(parse("cfg/c.tc"), "FAIL: cfg/c.tc(1:1): error: can`t find include file nothere.tc\n");
  files.add("cfg/d.tc", "#include \"nothere.tc\n");
  EXPECT_EQ(parse("cfg/d.tc"), "FAIL: cfg/d.tc(1:1): error: #include file name not closed by \"\n");
  files.add("cfg/e.tc", "#include nothere.tc\n");
  EXPECT_EQ(parse("cfg/e.tc"), "FAIL: cfg/e.tc(1:1): error: #include wants a file name in double quotes or '<' '>'\n");
}

TEST_F(Includes, CyclesAndDepthAreErrors)
{
  files.add("self.tc", "a = 1\n#include \"self.tc\"\n");
  EXPECT_EQ(parse("self.tc"), "FAIL: self.tc(2:1): error: recursive include of self.tc\n");
  // A cycle over two files. The error returned names the include in x.tc that failed, and the
  // actual reason is logged at the line in y.tc.
  files.add("x.tc", "#include \"y.tc\"\n");
  files.add("y.tc", "#include \"x.tc\"\n");
  EXPECT_EQ(parse("x.tc"), "FAIL: x.tc(1:1): error: can`t parse include file y.tc\n");
  EXPECT_TRUE(log.contains("y.tc(1:1): error: recursive include of x.tc\n"));
  // Builds a chain in which d0 includes d1 and so on up to d40. Starting at d0, d32 is the 32nd
  // nested file, so the limit is hit at d33. Starting at d10 there are only 30 levels down to d40.
  for (int i = 0; i < 40; ++i)
    files.add(("d" + std::to_string(i) + ".tc").c_str(),
              ("v" + std::to_string(i) + " = 1\n#include \"d" + std::to_string(i + 1) + ".tc\"\n").c_str());
  files.add("d40.tc", "end = 1\n");
  EXPECT_EQ(parse("d0.tc").substr(0, 6), "FAIL: ");
  EXPECT_TRUE(log.contains("error: includes nested deeper than 32 at d33.tc\n"));
  EXPECT_EQ(parse("d10.tc").substr(0, 7), "/\n  v10"); // 30 levels are fine
}

TEST_F(Includes, ErrorsNameTheIncludedFile)
{
  files.add("main.tc", "a = 1\n#include \"bad.tc\"\n");
  files.add("bad.tc", "ok = 1\nflag:b = maybe\n");
  // A failure inside an include stops the including file too, although everything before the
  // directive was fine.
  EXPECT_EQ(parse("main.tc"), "FAIL: main.tc(2:1): error: can`t parse include file bad.tc\n");
  EXPECT_TRUE(log.contains("bad.tc(2): error: invalid boolean value specification (\"maybe\")\n"));
  files.add("tail.tc", "#include \"end.tc\"\nb = 2\n");
  files.add("end.tc", "a = 1\n");
  // The included file ends after a full statement, so parsing continues with b behind the
  // directive.
  EXPECT_EQ(parse("tail.tc"), "/\n  a:1=1\n  b:1=2\n");
  // An included file is held to the same ending: cut, it fails the whole parse with its own position,
  // and a node it opened is not closed by the including file's brace.
  files.add("cut.tc", "#include \"half.tc\"\nb = 2\n");
  files.add("half.tc", "a = 12");
  EXPECT_EQ(parse("cut.tc"), "FAIL: cut.tc(1:1): error: can`t parse include file half.tc\n");
  EXPECT_TRUE(log.contains("half.tc(1:6): error: unexpected end of input inside a value\n"));
  files.add("wrap.tc", "outer {\n#include \"open.tc\"\n}\n");
  files.add("open.tc", "inner {\n x = 1\n");
  EXPECT_EQ(parse("wrap.tc"), "FAIL: wrap.tc(2:1): error: can`t parse include file open.tc\n");
  EXPECT_TRUE(log.contains("open.tc(3:0): error: unexpected end of input: 'inner' opened on line 1 is not closed\n"));
}

// On disk the folder of the file given to parse_file acts as the root for its includes.
// inc/part.tc may go up to cfg/sibling.tc because that is still inside cfg, but escape.tc may not
// reach outside.tc, although the file exists.
TEST(TextConfigFiles, FromDiskConfinedToTheFolder)
{
  support::TempDir dir;
  dir.write("cfg/main.tc", "#include \"inc/part.tc\"\nm = 1\n");
  dir.write("cfg/inc/part.tc", "#include \"../sibling.tc\"\np = 1\n");
  dir.write("cfg/sibling.tc", "s = 1\n");
  dir.write("outside.tc", "o = 1\n");
  dir.write("cfg/escape.tc", "#include \"../outside.tc\"\n");
  support::CaptureLog log;
  DataParser p;
  DataTree t;
  ASSERT_TRUE(p.parse_file((dir / "cfg/main.tc").c_str(), t)) << p.last_error();
  // The order shows the includes being read depth first: the sibling, then the part that includes
  // it, then the main file.
  EXPECT_EQ(test::dump(t), "/\n  s:1=1\n  p:1=1\n  m:1=1\n");
  EXPECT_FALSE(p.parse_file((dir / "cfg/escape.tc").c_str(), t));
  EXPECT_NE(std::string(p.last_error()).find("is outside the file system"), std::string::npos);

  EXPECT_FALSE(p.parse_file((dir / "missing.tc").c_str(), t));
  EXPECT_EQ(std::string(p.last_error()), "failed to open config file \"" + (dir / "missing.tc") + "\" for reading\n");
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataParser", "failed to open config file"));

  DataTree kept;
  kept.create_root();
  kept.add_node(0, "stay");
  // The parse failures above have filled the log, and the next check needs it empty.
  log.clear();
  // Unlike parse_file, load_tree_file reports a missing file only by its result: nothing is logged
  // and the tree keeps its contents.
  EXPECT_FALSE(da::load_tree_file((dir / "missing.tc").c_str(), kept));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_NE(kept.get_node("/stay"), nullptr);
  EXPECT_TRUE(da::load_tree_file((dir / "cfg/main.tc").c_str(), kept));
  // A successful load replaces the old contents instead of adding to them.
  EXPECT_EQ(kept.get_node_id("/stay"), -1);
}

} // namespace

namespace cut_points {

// The line of the byte at offset `at` (1-based), for checking where an error points.
uint32_t line_at(const std::string& text, size_t at)
{
  uint32_t line = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

// A failure must name the file and a line no later than the cut: "name(L:C): error: " or "name(L): error: ".
::testing::AssertionResult names_file_and_line(const std::string& error, const std::string& file, uint32_t max_line)
{
  std::string head = file + "(";
  if (error.rfind(head, 0) != 0) return ::testing::AssertionFailure() << "no file name: " << error;
  // p marks the first digit of the line number and q runs to the first character after it. The
  // cast in the loop is needed because isdigit is undefined for negative char values, which UTF-8
  // bytes can be.
  size_t p = head.size(), q = p;
  while (q < error.size() && std::isdigit(static_cast<unsigned char>(error[q]))) ++q;
  if (q == p) return ::testing::AssertionFailure() << "no line: " << error;
  // At least one digit is certain here, since the check above has returned otherwise, so stoul
  // does not throw for a missing number.
  uint32_t line = uint32_t(std::stoul(error.substr(p, q - p)));
  if (line < 1 || line > max_line) return ::testing::AssertionFailure() << "line " << line << " past the cut: " << error;
  // Searching from q accepts both forms, as a column may or may not stand between the line number
  // and the bracket.
  if (error.find("): error: ", q) == std::string::npos) return ::testing::AssertionFailure() << "not an error: " << error;
  return ::testing::AssertionSuccess();
}

// The name is only a label for error messages, and no file is opened. The checks on error
// positions look for exactly this name.
std::string parse_named(const std::string& text, const char* name)
{
  DataParser p;
  DataTree t;
  if (!p.parse_memory(text.data(), uint32_t(text.size()), t, DataParser::FormatText, name))
    return std::string("FAIL: ") + p.last_error();
  return test::dump(t);
}

} // namespace cut_points

// Every prefix of a configuration either reads as the statements it holds whole or fails with the file
// and a line: a cut file never reads as a different configuration.
TEST(TextConfigCut, EveryCutPointOfASampleParsesWholeStatementsOrFails)
{
  using namespace cut_points;
  // Top-level statements, each with what follows it up to the next one.
  const std::vector<std::string> statements = {
      "// a developer configuration\n#define W 1280\n",
      "width = $(W)\n",
      "ratio = -1e-7; ",
      "scale = 2.5 /* kept */\n",
      "name = \"Quill \\\"wind\\\"\"\n",
      "code = \"7777\"\n",
      "video {\n  window { w = $(eval $(W) / 2); shown:b = yes }\n  tint:c = #10FF4080\n  title = [[Fl\xC3\xBCgel]]\n}\n",
      "span:t = \"0 days 00:00:01.5000\"\n",
      "trophies {\n  trophy { id = first; points = 10 }\n  trophy { id = second; points = 20 }\n}\n\n",
  };
  std::string text;
  // ends[i] is the offset just after statement i, and dumps[i] is the tree of the first i
  // statements. dumps starts with the empty tree, so it is always one entry longer than ends.
  std::vector<size_t> ends;
  std::vector<std::string> dumps = {"/\n"};
  support::CaptureLog quiet;
  for (const std::string& s : statements) {
    text += s;
    ends.push_back(text.size());
    // Each growing text is also parsed whole, so the references come from real parses and a broken
    // sample stops the test here.
    dumps.push_back(parse_named(text, "dev.tc"));
    ASSERT_EQ(dumps.back().rfind("FAIL", 0), std::string::npos) << dumps.back();
  }
  // Since cut only grows, k only moves forward: it stays the first statement whose end is not
  // before the cut. A cut exactly at ends[k] still belongs to statement k, which is then complete.
  size_t k = 0; // the statement the cut falls in
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    while (k < ends.size() && cut > ends[k]) ++k;
    std::string got = parse_named(text.substr(0, cut), "dev.tc");
    if (got.rfind("FAIL: ", 0) == 0) {
      // substr(6) takes off the "FAIL: " that parse_named put in front. The reported line may not
      // lie beyond the line of the cut, as the parser has seen nothing after it.
      EXPECT_TRUE(names_file_and_line(got.substr(6), "dev.tc", line_at(text, cut))) << "cut at " << cut;
    } else {
      // Whole statements before the cut; the one it falls in only when just its trailing blanks or comment
      // were cut.
      bool before = got == dumps[k];
      // For example "ratio = -1e-7; " cut before its last blank already holds the whole statement
      // and reads like dumps[k + 1]. The bound keeps the index inside dumps.
      bool with = k + 1 < dumps.size() && got == dumps[k + 1];
      EXPECT_TRUE(before || with) << "cut at " << cut << " read as:\n" << got;
    }
  }
}

// The same check on the real configuration the program ships with. It expects comments and then a
// config node that closes with the last brace of the file, so a cut between the start of that node
// and the brace must fail.
TEST(TextConfigCut, EveryCutPointOfTheStartUpFileFails)
{
  using namespace cut_points;
  std::string path = std::string(TARNIS_SOURCE_ROOT) + "/content/Quillwind-app.tc";
  // Opened in binary mode so that offsets count the bytes as they are on disk.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  support::CaptureLog quiet;
  std::string whole = parse_named(text, "Quillwind-app.tc");
  ASSERT_EQ(whole.rfind("FAIL", 0), std::string::npos) << whole;
  // A prefix of length cut holds the bytes before offset cut, so the closing brace at last is
  // included only when cut is greater than last.
  size_t first = text.find("config {"), last = text.rfind('}');
  ASSERT_NE(first, std::string::npos);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string got = parse_named(text.substr(0, cut), "Quillwind-app.tc");
    // Before the config node a cut may also fail, for instance inside a comment. Such a failure
    // goes to the last branch, where its file name and line are checked.
    if (cut <= first && got.rfind("FAIL: ", 0) != 0) {
      EXPECT_EQ(got, "/\n") << "cut at " << cut; // only comments so far
    } else if (cut > last) {
      EXPECT_EQ(got, whole) << "cut at " << cut;
    } else {
      // An ASSERT rather than an EXPECT, as one fault here would probably repeat for thousands of
      // offsets, each printing a whole dump.
      ASSERT_EQ(got.rfind("FAIL: ", 0), 0u) << "cut at " << cut << " read as:\n" << got;
      EXPECT_TRUE(names_file_and_line(got.substr(6), "Quillwind-app.tc", line_at(text, cut))) << "cut at " << cut;
    }
  }
}

// The binary and JSON readers hold their documents to the same: every cut of a document fails.
TEST(TextConfigCut, BinaryAndJsonDocumentsCutAnywhereFail)
{
  support::CaptureLog quiet;
  std::string text = "a { b = 1; c = \"two\"; d { e = 3 } }\nf:b = yes\n";
  DataParser p;
  DataTree t;
  ASSERT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), t, DataParser::FormatText, "x"));
  // The binary sample is made by writing out a parsed text tree that has nested nodes and number,
  // string and boolean values, so cuts fall into each of these.
  OutMemStream out;
  ASSERT_TRUE(t.write_binary(out));
  std::string bin(reinterpret_cast<const char*>(out.data()), out.size());
  for (size_t cut = 0; cut < bin.size(); ++cut) {
    DataTree back;
    // The format is named explicitly, because with detection a cut signature such as "TCB" would
    // be taken for text.
    EXPECT_FALSE(p.parse_memory(bin.data(), uint32_t(cut), back, DataParser::FormatBinary, "x")) << "cut at " << cut;
  }
  // The last byte closes the outermost object, so each proper prefix leaves at least that object
  // open.
  std::string json = "{\"video\": {\"width\": 1280, \"modes\": [60, 75], \"name\": \"w\"}, \"on\": true}";
  for (size_t cut = 0; cut < json.size(); ++cut) {
    DataTree back;
    EXPECT_FALSE(p.parse_memory(json.data(), uint32_t(cut), back, DataParser::FormatJSON, "x")) << "cut at " << cut;
  }
}
