/*
 * Pins the text that the code writer emits: indentation, #line directives and the line counter
 * that decides when a directive is needed. The writer appends to a Text, which the tests compare
 * with the expected string or measure. The counter belongs to the writer, so clearing the text
 * leaves it as it was.
 */
#include "shader-language/sl_CodeWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SlCodeWriter, LineDirectives)
{
  sl::Text text;
  sl::CodeWriter w(&text);
  w.reset(&text);
  const char* f = "a.sl";
  const char* g = "b.sl";
  w.begin_line(0, f, 1); // file changes, line does not
  w.end_line("x;");
  w.begin_line(2, f, -1); // nothing changes
  w.end_line("y;");
  w.begin_line(0, g, 30);
  w.end_line("z;");
  // Each newline moves the counter to 13, so asking for 12 again needs a directive, without a name
  // because the file is the same.
  for (int i = 0; i < 3; ++i) w.write_line_at(1, g, 12, "s%d;", i);
  w.write_line_at(0, g, 13, "t;"); // reached by counting: no directive
  EXPECT_EQ(std::string(text.c_str()),
            "#line 1 \"a.sl\"\nx;\n        y;\n#line 30 \"b.sl\"\nz;\n"
            "#line 12\n    s0;\n#line 12\n    s1;\n#line 12\n    s2;\nt;\n");
  EXPECT_EQ(w.current_line(), 14);
}

TEST(SlCodeWriter, FlagsAndReset)
{
  sl::Text text;
  sl::CodeWriter w(&text);
  w.set_write_file_names(false);
  w.begin_line(0, "g.sl", 30);
  w.end_line(nullptr);
  EXPECT_EQ(std::string(text.c_str()), "#line 30\n\n");
  w.set_write_lines(false);
  w.begin_line(1, "h.sl", 90);
  w.write("%d%%", 5);
  w.end_line(nullptr);
  EXPECT_EQ(std::string(text.c_str()), "#line 30\n\n    5%\n");
  int line = w.current_line();
  w.reset(&text);
  EXPECT_STREQ(text.c_str(), "");
  // The terminator counts as used, so an empty text has 1.
  EXPECT_EQ(text._used, 1u);
  EXPECT_EQ(w.current_line(), line);
  w.write_line(0, "%s", "after");
  EXPECT_STREQ(text.c_str(), "after\n");
}

TEST(SlCodeWriter, LongPiecesAreCutAndTextGrows)
{
  sl::Text text;
  sl::CodeWriter w(&text);
  w.reset(&text);
  std::string big(5000, 'b');
  w.write("%s", big.c_str());
  EXPECT_EQ(text.length(), 2047u);
  for (int i = 0; i < 2000; ++i) w.write_line(0, "line %d", i);
  std::string s = text.c_str();
  EXPECT_NE(s.find("line 1999\n"), std::string::npos);
  // Equal lengths show that growing left no terminator inside the text.
  EXPECT_EQ(text.length(), s.size());
}

TEST(SlCodeWriter, OwnTextWhenNoneIsGiven)
{
  sl::CodeWriter w(nullptr);
  w.write("abc");
  EXPECT_STREQ(w.text().c_str(), "abc");
}

} // namespace
