/*
 * Parses a small text config, writes the tree as binary and parses those bytes into a second tree,
 * where a number, string and boolean at nested paths must survive. The text parse names its
 * format, the binary one leaves it to detection.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "tools/pack/pack_BinaryConfig.h"

namespace {

// The binary form reads back through the parser's detection into the same values.
TEST(BinaryConfigWriter, ReadsBackAsTheTreeItWasWrittenFrom)
{
  std::string text = "config { video { window { width = 1280; height = 720 } } debug { name = \"qw\"; on = yes } }";
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "t"));
  std::string bytes = pack::write_BinaryConfig(tree);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), "TCB3");

  DataTree back;
  ASSERT_TRUE(parser.parse_memory(bytes.data(), uint32_t(bytes.size()), back, DataParser::FormatDetect, "b"))
      << parser.last_error();
  EXPECT_FLOAT_EQ(back.get_attribute("/config/video/window/width")->get_number(), 1280.0f);
  EXPECT_FLOAT_EQ(back.get_attribute("/config/video/window/height")->get_number(), 720.0f);
  EXPECT_STREQ(back.get_attribute("/config/debug/name")->get_string(), "qw");
  EXPECT_TRUE(back.get_attribute("/config/debug/on")->get_bool());

  // An empty tree gives no bytes at all, not even the four-character tag checked above.
  EXPECT_EQ(pack::write_BinaryConfig(DataTree()), "");
}

} // namespace
