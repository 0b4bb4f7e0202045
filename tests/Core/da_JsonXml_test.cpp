/*
 * Feeds JSON and XML texts to the parser and compares the result with a dump of the tree, or with
 * "FAIL: " and the error text. In both formats, nested elements become nodes and simple values
 * become typed attributes. The JSON tests run from tables of input and expected output, while the
 * XML tests put a declaration in front of the body. For XML the returned error mostly gives a
 * position, and the reason goes to the log, so some tests check both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "tests/Core/da_TreeDump.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using test::parse_dump;

struct JsonXmlCase {
  const char* input;
  const char* expected;
};

void run_table(const std::vector<JsonXmlCase>& cases, uint32_t format)
{
  // The input is printed on a mismatch, since the table gives no other hint as to which row
  // failed.
  for (const JsonXmlCase& c : cases) EXPECT_EQ(parse_dump(c.input, format), c.expected) << "input: " << c.input;
}

TEST(Json, ValuesAndShapes)
{
  // Array elements are named by their index, so [60, 75] gives attributes 0 and 1. Empty objects
  // and arrays inside another value leave no trace in the dump, and null becomes the text "null".
  // Reading stops after the first complete value, so "[1] trailing text" passes, and a bare value
  // goes to the root under an empty name.
  run_table({
      {"[1, 2, 3]", "/\n  0:1=1\n  1:1=2\n  2:1=3\n"},
      {"[]", "/\n"},
      {"{}", "/\n"},
      {"{\"video\": {\"width\": 1280, \"modes\": [60, 75]}}", "/\n/video\n  width:1=1280\n/video/modes\n  0:1=60\n  1:1=75\n"},
      {"[{\"a\": 1}, {\"b\": true}]", "/\n/0\n  a:1=1\n/1\n  b:2=true\n"},
      {"{\"s\": \"x\", \"t\": true, \"f\": false, \"n\": null, \"e\": {}, \"z\": []}",
       "/\n  s:3=\"x\"\n  t:2=true\n  f:2=false\n  n:3=\"null\"\n"},
      {"{\"n\": -1.5e2, \"h\": 0x10, \"d\": -.5}", "/\n  n:1=-150\n  h:1=16\n  d:1=-0.5\n"},
      {"{\"u\": \"caf\\u00e9 \\\"q\\\" \\\\ \\/ \\n\\t\"}", "/\n  u:3=\"caf\xC3\xA9 \"q\" \\ / \n\t\"\n"},
      {"{\"u\": \"\\u20ac\"}", "/\n  u:3=\"\xE2\x82\xAC\"\n"},
      // The lenient separators: a trailing ',', a key without ':', elements without ','.
      {"{\"a\": 1,}", "/\n  a:1=1\n"},
      {"{\"a\" 1}", "/\n  a:1=1\n"},
      {"[1 2]", "/\n  0:1=1\n  1:1=2\n"},
      {"[1] trailing text", "/\n  0:1=1\n"},
      {"\"top\"", "/\n  :3=\"top\"\n"},
  }, DataParser::FormatJSON);
}

TEST(Json, ErrorTexts)
{
  // The wording depends on where reading stops. A closing bracket with nothing open is an
  // underflow, and one of the wrong kind is a mismatch. Input that ends with a bracket still open,
  // or that is empty, gives "unknown error".
  run_table({
      {"{\"a\": }", "FAIL: Json error: unexpected character"},
      {"{\"a\":}", "FAIL: Json error: unexpected character"},
      {"{1: 2}", "FAIL: Json error: unquoted key"},
      {"{true: 2}", "FAIL: Json error: unquoted key"},
      {"{[1]: 2}", "FAIL: Json error: unquoted key"},
      {"[1,,2]", "FAIL: Json error: unexpected character"},
      {"[,1]", "FAIL: Json error: unexpected character"},
      {"{\"a\" , 1}", "FAIL: Json error: unexpected character"},
      {"[1:2]", "FAIL: Json error: unexpected character"},
      {"[1x]", "FAIL: Json error: bad number"},
      {"[-x]", "FAIL: Json error: unexpected character"},
      {"[\"a\\q\"]", "FAIL: Json error: bad string"},
      {"[\"a\x01\"]", "FAIL: Json error: bad string"},
      {"[\"a\x7f\"]", "FAIL: Json error: bad string"},
      {"[\"\\u12g4\"]", "FAIL: Json error: bad string"},
      {"[\"a\"x]", "FAIL: Json error: bad string"},
      {"[\"open", "FAIL: Json error: bad string"},
      {"[truth]", "FAIL: Json error: bad identifier"},
      {"[nullx]", "FAIL: Json error: bad identifier"},
      {"[1}", "FAIL: Json error: mismatch bracket"},
      {"{\"a\":1]", "FAIL: Json error: mismatch bracket"},
      {"]", "FAIL: Json error: stack underflow"},
      {"[1, 2", "FAIL: Json error: unknown error"},
      {"", "FAIL: Json error: unknown error"},
      {"@", "FAIL: Json error: unexpected character"},
  }, DataParser::FormatJSON);
  // Nesting may be 32 deep. The 33rd '[' fails as soon as it is read, so the second text needs no
  // closing brackets.
  std::string deep(32, '['), deeper(33, '[');
  EXPECT_EQ(parse_dump(deep + std::string(32, ']'), DataParser::FormatJSON).substr(0, 6), "/\n/0\n/");
  EXPECT_EQ(parse_dump(deeper, DataParser::FormatJSON), "FAIL: Json error: stack overflow");
}

TEST(Json, FailureLeavesTheTreeAlone)
{
  DataParser p;
  DataTree t;
  t.create_root();
  t.add_node(0, "kept");
  // The error comes after a complete member, so a reader that filled the tree as it went along
  // would already have changed it.
  std::string bad = "{\"a\": 1, 2}";
  EXPECT_FALSE(p.parse_memory(bad.data(), uint32_t(bad.size()), t, DataParser::FormatJSON, "x"));
  EXPECT_NE(t.get_node("/kept"), nullptr);
  // Strings are the tree's own: they outlive the reader's buffer.
  std::string good = "{\"name\": \"value\"}";
  ASSERT_TRUE(p.parse_memory(good.data(), uint32_t(good.size()), t, DataParser::FormatJSON, "x"));
  // Overwrites the input in place once parsing is done; a string that still pointed into it would
  // now read as x's.
  good.assign(good.size(), 'x');
  EXPECT_STREQ(t.node_at(0)->find_attribute("name")->get_string(), "value");
}

TEST(Xml, ElementsAndAttributes)
{
  const char* decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  auto xml = [&](const std::string& body) { return std::string(decl) + body; };
  EXPECT_EQ(parse_dump(xml("<config>\n  <video width=\"1280\" full=\"YES\"/>\n</config>\n")),
            "/\n/config\n/config/video\n  width:1=1280\n  full:2=true\n");
  // An empty-element tag and a start tag with its end tag give the same tree.
  EXPECT_EQ(parse_dump(xml("<a><b x=\"1\"/></a>")), parse_dump(xml("<a><b x=\"1\"></b></a>")));
  EXPECT_EQ(parse_dump(xml("<a/>")), "/\n/a\n");
  // The type comes from the text: 1.5 and -12 are numbers, and yes or no in either case are
  // booleans. 1.5.2, the colour and the empty value stay strings. Entities are not decoded, so
  // &amp; is kept as written.
  EXPECT_EQ(parse_dump(xml("<a v=\"1.5\" w=\"1.5.2\" c=\"#FF0000\" e=\"\" n=\"-12\" f=\"no\" s=\"a &amp; b\"/>")),
            "/\n/a\n  v:1=1.5\n  w:3=\"1.5.2\"\n  c:3=\"#FF0000\"\n  e:3=\"\"\n  n:1=-12\n  f:2=false\n  s:3=\"a &amp; b\"\n");
  EXPECT_EQ(parse_dump(xml("<!-- a\ncomment --><a>\n\n<b/><!-- x --></a>")), "/\n/a\n/a/b\n");
  EXPECT_EQ(parse_dump(xml("<a b = \"1\" >\r\n</a>")), "/\n/a\n  b:1=1\n");
  // A blank ends an end tag, so its '>' is then a stray character.
  EXPECT_EQ(parse_dump(xml("<a>\n</a >")), "FAIL: stream:3,5  parsing aborted\n");
  // Elements still open at the end are accepted.
  EXPECT_EQ(parse_dump(xml("<a><b>")), "/\n/a\n/a/b\n");
}

TEST(Xml, ErrorTexts)
{
  support::CaptureLog log;
  const char* decl = "<?xml version=\"1.0\" ?>\n";
  auto fail = [&](const std::string& body) { return parse_dump(std::string(decl) + body); };
  EXPECT_EQ(fail("<a>text</a>"), "FAIL: stream:2,4  parsing aborted\n");
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataParser::XMLParser", "stream:2  unexpected character 't'\n"));
  EXPECT_EQ(fail("<a b='1'/>"), "FAIL: stream:2,6  parsing aborted\n");
  EXPECT_EQ(fail("<1a/>"), "FAIL: stream:2,2  parsing aborted\n");
  EXPECT_TRUE(log.contains("stream:2  node name cannot start with '1'\n"));
  // The names are compared when the end tag closes, so the column is that of its '>', the seventh
  // character.
  EXPECT_EQ(fail("<a></b>"), "FAIL: stream:2,7  parsing aborted\n");
  EXPECT_TRUE(log.contains("opening/closing node mismatch: \"a\"/\"b\"\n"));
  // An end tag with no element open is caught at its '>' too, but is logged as an internal error.
  EXPECT_EQ(fail("</a>"), "FAIL: stream:2,4  parsing aborted\n");
  EXPECT_TRUE(log.contains("internal error\n"));
  EXPECT_EQ(fail("<a/> -->"), "FAIL: stream:2,6 closing comment without opening one, parsing aborted\n");
  // Names and values of 64 characters are too long for the reader. Just the start of the result is
  // compared, so the exact message is left open.
  EXPECT_EQ(fail("<a " + std::string(64, 'n') + "=\"1\"/>").substr(0, 6), "FAIL: ");
  EXPECT_EQ(fail("<a v=\"" + std::string(64, 'v') + "\"/>").substr(0, 6), "FAIL: ");
  // A long run of blanks with no element after the declaration is refused as well.
  EXPECT_EQ(fail(std::string(3000, ' ')).substr(0, 6), "FAIL: ");

  log.clear();
  // Here the declaration has the version alone and no blank before "?>", and is not accepted; decl
  // above differs just in that blank and passes.
  EXPECT_EQ(parse_dump("<?xml version=\"1.0\"?>\n<a/>"), "FAIL: \"stream\" is not a valid XML file, aborting parsing\n");
  EXPECT_TRUE(log.contains(LogLevel::Error, "DataParser::XMLParser", "is not a valid XML file"));
  // A version that stands after the closing "?>" does not count as part of the declaration.
  EXPECT_EQ(parse_dump("<?xml encoding=\"x\" ?> version=\"1.0\" \n<a/>").substr(0, 7), "FAIL: \"");
  EXPECT_EQ(parse_dump("<?xmlversion=\"1.0\" ?>\n").substr(0, 7), "FAIL: \"");
}

} // namespace
