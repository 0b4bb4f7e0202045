/*
 * Checks an evaluator that turns a formula text into a number, writes it through a pointer and
 * returns whether that worked. Texts that must evaluate go through one table helper; failing ones
 * are checked for error code, position and an untouched result. One evaluator object serves a
 * whole table, so leftovers from one text would show in the next. Variables set on it stay for
 * later calls, while an error lasts only until the next success.
 */
#include "Core/core_ExpressionEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "tests/support/support_AssertProbe.h"

namespace {

struct ValueCase {
  const char* text;
  float value;
};

// Every text evaluates, to its value; stops at the first that fails.
void expect_values(ExpressionEvaluator& e, std::span<const ValueCase> cases)
{
  for (const ValueCase& c : cases) {
    // Matches no expected value in the tables, so a call that returns true without writing v is
    // caught below.
    float v = -12345;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(e.evaluate(c.text, &v)) << c.text;
    EXPECT_FLOAT_EQ(v, c.value) << c.text;
  }
}

TEST(ExpressionEvaluator, ArithmeticWithStandardPrecedenceAndNumbers)
{
  // "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2 = 64, not 2 ^ 9 = 512. A leading minus applies after the power, so
  // "-2 ^ 2" is -(2 ^ 2) = -4, yet a sign may also follow an operator, as in "2 ^ -1".
  const ValueCase cases[] = {
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"2 ^ 3 ^ 2", 64}, // left to right, as the data files expect
      {"10 / 4", 2.5f},
      {"10 - 4 - 3", 3},
      {"2 * 3 ^ 2", 18},
      {"-3 + 5", 2},
      {"-(3 + 5)", -8},
      {"- -3", 3},
      {"+4", 4},
      {"-2 ^ 2", -4},
      {"2 ^ -1", 0.5f},
      {"3 * -2", -6},
      {".5", 0.5f},
      {"2.", 2},
      {"1e5", 100000},
      {"2.5E-3 * 1000", 2.5f},
      {"((((7))))", 7},
      {"  12\t* 2  ", 24},
      {"7 + 1\n garbage after the line end", 8},
  };
  ExpressionEvaluator e;
  expect_values(e, cases);
}

TEST(ExpressionEvaluator, LogicAndComparisons)
{
  // && binds tighter than ||: "1 || 0 && 0" is 1 || (0 && 0) = 1, where plain left to right would
  // give 0. Equality and truth have a tolerance: 1.0000001 differs from 1 even as a float but must
  // compare equal, and 0.0000001 counts as false.
  const ValueCase cases[] = {
      {"1 == 1 && 2 == 2", 1}, {"(1 == 1) && (2 == 2)", 1}, {"1 == 1 && 2 == 3", 0},
      {"0 || 1 == 1", 1},      {"1 || 0 && 0", 1},          {"!0", 1},
      {"!(1 - 1)", 1},         {"!5", 0},                   {"!!5", 1},
      {"1 != 2", 1},           {"1 == 1.0000001", 1},       {"1 < 2", 1},
      {"2 < 1", 0},            {"1 < 1", 0},                {"1 <= 1", 1},
      {"2 > 1", 1},            {"1 >= 2", 0},               {"1 + 1 == 2", 1},
      {"3 > 2 == 1", 1},       {"-1 && 1", 1},              {"0.0000001 || 0", 0},
  };
  ExpressionEvaluator e;
  expect_values(e, cases);
}

TEST(ExpressionEvaluator, VariablesAndDefinedTests)
{
  ExpressionEvaluator e;
  e.set_variable("X", 0);
  e.set_variable("width", 640);
  e.set_variable("half_w2", 0.5f);
  const ValueCase cases[] = {
      {"defined Y", 0},        {"!defined Y", 1},         {"defined X", 1}, // set to 0, still defined
      {"DEFINED X", 1},        {"defined(X)", 1},         {"defined ( Y )", 0},
      {"!defined(X)", 0},      {"width / 2 + 1", 321},    {"-width", -640},
      {"half_w2 * 4", 2},      {"defined X && width > 100", 1},
      {"!defined Y || 0", 1},
  };
  // Ends the test when the helper hits a fatal failure, which would otherwise only return here.
  ASSERT_NO_FATAL_FAILURE(expect_values(e, cases));
  e.set_variable("width", 800); // overwrites the slot
  float v = 0;
  ASSERT_TRUE(e.evaluate("width", &v));
  EXPECT_EQ(v, 800);
  // "undefined" is a name, not the test.
  EXPECT_FALSE(e.evaluate("undefined", &v));
  EXPECT_EQ(e.error_code(), ExpressionEvaluator::ErrorUnknownSymbol);
}

TEST(ExpressionEvaluator, FullVariableTableDropsFurtherNames)
{
  ExpressionEvaluator e;
  // The first 256 names, v0 to v255, are kept and the rest dropped without a report from
  // set_variable, so a dropped name first shows up as a failed evaluate.
  for (int i = 0; i < 300; ++i) e.set_variable(("v" + std::to_string(i)).c_str(), float(i));
  float v = 0;
  ASSERT_TRUE(e.evaluate("v0 + v255", &v));
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(e.evaluate("v299", &v));
}

TEST(ExpressionEvaluator, FailuresCarryCodeAndPosition)
{
  // Codes are 1 for a missing operand, 2 for an unmatched parenthesis and 3 for an unknown symbol.
  // Positions count from 0. The encoding makes "defined" one byte, so the parenthesis in "defined
  // (X" is at 2, not 8.
  struct Case {
    const char* text;
    uint32_t code;
    uint32_t position;
  } cases[] = {
      {"X + 1", 3, 0},
      {"1 + X", 3, 4},
      {"(1 + 2", 2, 0},
      {"1 + 2)", 2, 5},
      {"1 +", 1, 2},
      {"* 2", 1, 0},
      {"1 * / 2", 1, 4},
      {"()", 1, 1},
      {"(1 + )", 1, 3},
      {"  ", 1, 2},
      {"3 4", 3, 2},    // an operand where an operator belongs
      {"1 % 2", 3, 2},  // no such operator: refused, not skipped
      {"1 = 2", 3, 2},
      {"1 ! 2", 3, 2},
      {"2 (3)", 3, 2},
      {"defined", 1, 0},
      {"defined 5", 1, 0},
      {"defined (X", 2, 2}, // positions count in the encoded text
      {"1e5e5", 3, 3},
      {"0x10", 3, 1},
      {"1e", 3, 1}, // no digits after the e: no exponent
  };
  ExpressionEvaluator e;
  for (const Case& c : cases) {
    // A failed call must leave the caller's value alone, which this preset makes visible.
    float v = -12345;
    EXPECT_FALSE(e.evaluate(c.text, &v)) << c.text;
    EXPECT_EQ(v, -12345) << c.text;
    EXPECT_EQ(e.error_code(), c.code) << c.text;
    EXPECT_EQ(e.error_position(), c.position) << c.text;
  }
}

TEST(ExpressionEvaluator, ErrorReportShowsMessageTextAndMarker)
{
  ExpressionEvaluator e;
  float v = 0;
  char buf[256];
  ASSERT_TRUE(e.evaluate("1 + 1", &v));
  // Without the fill, an empty string could be there by chance instead of being written by
  // get_error.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(e.get_error(buf, sizeof buf));
  EXPECT_STREQ(buf, "");  // callers print the buffer whatever the answer

  ASSERT_FALSE(e.evaluate("2 * X + 1", &v));
  ASSERT_TRUE(e.get_error(buf, sizeof buf));
  // The marker line is padded to the width of the text: nine characters here, with the marker at
  // offset 4 under X.
  EXPECT_STREQ(buf, "unknown symbol\n2 * X + 1\n    ^    \n");

  // The stored text is the encoded one: "==" is one byte, so the marker stays under the operand.
  ASSERT_FALSE(e.evaluate("1 == (2", &v));
  ASSERT_TRUE(e.get_error(buf, sizeof buf));
  EXPECT_STREQ(buf, "unmatched parenthesis\n1 \x01 (2\n    ^ \n");

  ASSERT_FALSE(e.evaluate("1 +", &v));
  ASSERT_TRUE(e.get_error(buf, sizeof buf));
  EXPECT_STREQ(buf, "one of operands is missed\n1 +\n  ^\n");

  // A short buffer is cut and still terminated.
  char small[10];
  // Reading the report does not clear it. Ten bytes hold nine characters and the terminator, and a
  // cut report still returns true.
  ASSERT_TRUE(e.get_error(small, sizeof small));
  EXPECT_EQ(std::string(small), std::string("one of op"));

  // The next success clears the error.
  ASSERT_TRUE(e.evaluate("1", &v));
  EXPECT_FALSE(e.get_error(buf, sizeof buf));
}

TEST(ExpressionEvaluator, DeepInputEvaluatesWithoutRecursion)
{
  // One call level per parenthesis or sign could exhaust the stack at these depths. The sum 200001
  // is below 2^24, so a float holds it exactly, and the even number of minus signs cancels out to
  // 3.
  std::string chain = "1";
  for (int i = 0; i < 200000; ++i) chain += "+1";
  std::string nest(100000, '(');
  nest += "2";
  nest += std::string(100000, ')');
  std::string negs(100000, '-');
  negs += "3";
  ExpressionEvaluator e;
  float v = 0;
  ASSERT_TRUE(e.evaluate(chain.c_str(), &v));
  EXPECT_EQ(v, 200001);
  ASSERT_TRUE(e.evaluate(nest.c_str(), &v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(e.evaluate(negs.c_str(), &v));
  EXPECT_EQ(v, 3);
}

TEST(ExpressionEvaluator, OneShotEntryAndMisuse)
{
  double d = 0;
  ASSERT_TRUE(evaluate_expression("2 * (3 + 4)", &d));
  EXPECT_EQ(d, 14.0);
  ASSERT_TRUE(evaluate_expression("10 / 4", &d));
  EXPECT_EQ(d, 2.5);
  // Must survive both failing calls below.
  d = -1;
  EXPECT_FALSE(evaluate_expression("2 *", &d));
  EXPECT_FALSE(evaluate_expression("", &d));
  EXPECT_EQ(d, -1);

  // Has to exist before the misuse calls so that it can record their assertions, which are looked
  // up by the asserted expression's text.
  support::AssertProbe probe;
  ExpressionEvaluator e;
  EXPECT_FALSE(e.evaluate("", &d));
  EXPECT_TRUE(probe.reported("len > 0"));
  // evaluate accepts both float and double results, so a bare nullptr would not say which is
  // meant.
  EXPECT_FALSE(e.evaluate("1", static_cast<float*>(nullptr)));
  EXPECT_TRUE(probe.reported("result"));
}

} // namespace
