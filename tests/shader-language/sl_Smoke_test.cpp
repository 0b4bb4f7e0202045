/*
 * Checks that a parser accepts an empty source of length 0.
 */
#include <gtest/gtest.h>
#include "shader-language/sl_Parser.h"
TEST(SlSmoke, Builds) { sl::Tree t("x"); sl::Parser p("x", "", 0); EXPECT_TRUE(p.parse(&t)); }
