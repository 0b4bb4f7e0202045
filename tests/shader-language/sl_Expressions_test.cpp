/*
 * Checks the typing side of the shader language: conversion ranks, operator grouping, result
 * types, overload choice and the intrinsic table. Most tests place one statement in a function
 * called probe, after a shared set of globals, and parse the whole. From there a test reads the
 * type of the expression, prints it with full parentheses or takes the error message. Lower
 * conversion ranks are better, and overload choice rests on comparing them argument by argument.
 */
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Intrinsics.h"
#include "shader-language/sl_Parser.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The names hint at the types: f3 is a float3, h4 a half4, m2 a float2x2, and v a second float4
// beside f4. The test tables rely on these declarations, so changing one alters their expected
// types and messages.
const char* kGlobals =
  "float f; float2 f2; float3 f3; float4 v; float4 f4; float2x2 m2; float3x3 m3; float4x4 m4;\n"
  "half h; half2 h2; half3 h3; half4 h4; bool b; bool2 b2; bool3 b3; int i; int2 i2; int3 i3;\n"
  "uint u; uint2 u2; uint3 u3; sampler2D s; samplerCUBE sc; float arr[4]; int iarr[2];\n"
  "struct S { float3 p; int n; }; S st;\n";

// The first statement of a function body, parsed after the shared globals.
struct Body {
  sltest::Parsed parsed;
  // Points into the tree held by parsed, so it may be used only while this Body lives. It stays
  // null when parsing fails or the first statement is not an expression.
  sl::Expression* expression = nullptr;
};

// The extra text goes between the globals and probe, so its functions can use the globals and
// probe can call them. The semicolon is added here, which is why an unfinished statement such as
// "f = " fails near ';'.
Body body(const std::string& statement, const std::string& extra = "")
{
  Body b;
  b.parsed = sltest::parse(std::string(kGlobals) + extra + "void probe() {\n" + statement + ";\n}\n");
  if (!b.parsed.ok) return b;
  sl::Function* f = b.parsed.tree->find_function("probe");
  if (f && f->statement && f->statement->node_type == sl::node_ExpressionStatement)
    b.expression = static_cast<sl::ExpressionStatement*>(f->statement)->expression;
  return b;
}

// The type of an expression, or the message it fails with.
std::string type_of(const std::string& expression, const std::string& extra = "")
{
  Body b = body(expression, extra);
  if (!b.parsed.ok) {
    std::string m = b.parsed.message();
    // Drops the source position: a message has its location before ") : " and the wording after
    // those four characters.
    size_t colon = m.find(") : ");
    if (colon != std::string::npos) m = m.substr(colon + 4);
    while (!m.empty() && m.back() == '\n') m.pop_back();
    // The prefix lets one table hold both types and failures, as the overload test does.
    return "error: " + m;
  }
  if (!b.expression) return "<no expression>";
  return sl::type_text(b.expression->expression_type);
}

// The expression printed fully parenthesised, which shows how it grouped.
std::string grouping(const std::string& expression)
{
  Body b = body(expression, "void main() {}\n");
  if (!b.parsed.ok) return "error: " + b.parsed.message();
  sl::Text out;
  sl::GeneratorHLSL g(&out);
  // Options of 0 leave out option_WriteLines, so no #line directive comes between the opening
  // brace and the statement that is cut out below.
  EXPECT_TRUE(g.generate(b.parsed.tree.get(), 2, "probe", 0));
  std::string text = out.c_str();
  size_t at = text.find("probe() {\n");
  if (at == std::string::npos) return text;
  // "probe() {\n" is 10 characters long, so this starts at the first line of the body. The next
  // steps cut at the first ";\n" and strip the indentation, which leaves just the expression.
  std::string line = text.substr(at + 10);
  line = line.substr(0, line.find(";\n"));
  size_t first = line.find_first_not_of(' ');
  return line.substr(first);
}

sl::Type T(int base)
{
  // Value-initialising the other fields means that a comparison depends on the base type alone.
  sl::Type t{};
  t.base_type = base;
  return t;
}

TEST(SlConversion, RanksFromTheRules)
{
  using namespace sl;
  // Ranks add up: float4 to half2 costs 16 for dropping components plus 8 for float to half, 24 in
  // all. Spreading a scalar costs only 1, while widening a vector, as in float2 to float3, is
  // impossible.
  struct Case {
    int from, to, rank;
  } cases[] = {
    {base_Float, base_Half, 8},      {base_Half, base_Float, 2},     {base_Float, base_Float4, 1},
    {base_Float4, base_Float, 16},   {base_Int3, base_Uint3, 6},     {base_Float4, base_Half2, 24},
    {base_Float, base_Float, 0},     {base_Bool, base_Float, 10},    {base_Uint, base_Int, 4},
    {base_Int, base_Float2x2, 11},   {base_Float4x4, base_Float3x3, 16}, {base_Float4x4, base_Float, 16},
    {base_Float4, base_Float2x2, kRankImpossible}, {base_Float2, base_Float3, kRankImpossible},
    {base_Float2x2, base_Float2, kRankImpossible}, {base_Sampler2D, base_Float, kRankImpossible},
    {base_Void, base_Void, 0},       {base_Float, base_Void, kRankImpossible},
    {base_Sampler2D, base_SamplerCube, kRankImpossible}, {base_Texture, base_Texture, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(conversion_rank(nullptr, T(c.from), T(c.to)), c.rank)
      << base_type_desc[c.from].text << " -> " << base_type_desc[c.to].text;

  // Structs share one base type, so the type name has to decide: the same name ranks 0 and
  // different names cannot convert.
  Type a = T(base_UserDefined), b = T(base_UserDefined);
  a.type_name = "S";
  b.type_name = "T";
  EXPECT_EQ(conversion_rank(nullptr, a, a), 0);
  EXPECT_EQ(conversion_rank(nullptr, a, b), kRankImpossible);
  // An array does not turn into its element type, though an array of the same type still matches
  // with rank 0.
  Type arr = T(base_Float);
  arr.array = true;
  EXPECT_EQ(conversion_rank(nullptr, arr, T(base_Float)), kRankImpossible);
  EXPECT_EQ(conversion_rank(nullptr, arr, arr), 0);
}

TEST(SlExpressions, Grouping)
{
  // The printed form shows the parser's own grouping. A cast takes in the whole sum after it, so
  // (float)f + f becomes a cast of (f + f). Chained conditionals group from the left, so b ? f : b
  // is the condition of the outer one. Assignments group from the right.
  struct Case {
    const char* expression;
    const char* printed;
  } cases[] = {
    {"f = f - f - f", "(f = ((f - f) - f))"},
    {"f = f2.x = f", "(f = ((f2).x = f))"},
    {"b = b || b && b", "(b = (b || (b && b)))"},
    {"i = i & i | i ^ i", "(i = ((i & i) | (i ^ i)))"},
    {"f = b ? f : b ? f : f", "(f = ((((b)?(f):(b)))?(f):(f)))"},
    {"f = f + f ? f : f", "(f = (((f + f))?(f):(f)))"},
    {"f = f + f * f / f", "(f = (f + ((f * f) / f)))"},
    {"b = f < f == f > f", "(b = ((f < f) == (f > f)))"},
    {"f = (float)f + f", "(f = (float )((f + f)))"},
    {"f = -f", "(f = (-f))"},
    {"i++", "(i++)"},
    {"--i", "(--i)"},
    {"f = (float4(f, f, f, f) + v + v).x", "(f = (((float4(f, f, f, f) + v) + v)).x)"},
  };
  for (auto& c : cases) EXPECT_EQ(grouping(c.expression), c.printed) << c.expression;
}

TEST(SlExpressions, ResultTypes)
{
  // With operands of different size the smaller shape wins: f3 + h4 is float3 and m4 * m3 is
  // float3x3. The number of letters in a swizzle sets the width of its result, and a conditional
  // takes the type of its first branch, so b ? 1 : f is int. Matrix members can be named from
  // zero, as in _m00, or from one, as in _11.
  struct Case {
    const char* expression;
    const char* type;
  } cases[] = {
    {"f3 + h4", "float3"},
    {"m4 * m3", "float3x3"},
    {"i2 + u", "uint2"},
    {"b + b", "int"},
    {"h + i", "half"},
    {"f2 < f", "bool2"},
    {"b3 && b", "bool3"},
    {"i & i2", "int2"},
    {"~i", "int"},
    {"!f4", "bool"},
    {"-h3", "half3"},
    {"b.xy", "bool2"},
    {"b2[0]", "bool"},
    {"m4._m00_m11", "float2"},
    {"m4._11", "float"},
    {"m3._m22", "float"},
    {"m2._21_12_11_22", "float4"},
    {"f2.xyzw", "float4"},
    {"v.rgba", "float4"},
    {"v.xg", "float2"},
    {"m4[1]", "float4"},
    {"arr[1]", "float"},
    {"st.p", "float3"},
    {"st.p.xy", "float2"},
    {"(int)f", "int"},
    {"v = float4(1, 2, 3, 4)", "float4"},
    {"st = S(f3, 1)", "S"},
    {"f = 1", "float"},
    {"v = f", "float4"},
    {"f = v", "float"},
    {"b ? f4 : f3", "float4"},
    {"b ? 1 : f", "int"},
    {"max(f, 0.5)", "float"},
    {"tex2D(s, f2)", "float4"},
    {"tex2D(s, f3)", "float4"},
    {"mul(v, m4)", "float4"},
    {"mul(m4, m4)", "float"},
    {"length(h3)", "half"},
    {"dot(f3, f3)", "float"},
    {"lerp(f3, f3, f3)", "half3"},
    {"clamp(f3, f, f3)", "float3"},
    {"texCUBEsize(sc)", "int"},
    {"any(f4)", "bool"},
  };
  for (auto& c : cases) EXPECT_EQ(type_of(c.expression), c.type) << c.expression;
}

TEST(SlExpressions, LiteralsAreConstant)
{
  Body b = body("f = 1.5");
  ASSERT_TRUE(b.expression);
  // The assignment is itself a binary expression, with the target in expression1 and the value in
  // expression2.
  auto* assign = static_cast<sl::BinaryExpression*>(b.expression);
  EXPECT_EQ(assign->expression2->expression_type.flags, uint32_t(sl::flag_Const));
  EXPECT_EQ(assign->expression1->expression_type.flags, 0u);
  Body c = body("i = 1 + i");
  // The outer cast reaches the assignment and the inner one its right side, the sum. One constant
  // operand does not make the sum constant.
  auto* sum = static_cast<sl::BinaryExpression*>(static_cast<sl::BinaryExpression*>(c.expression)->expression2);
  EXPECT_EQ(sum->expression_type.flags, 0u);
}

TEST(SlExpressions, Errors)
{
  // Several rows depend on how a statement begins: S(f3, 1) on its own is read as a declaration
  // and wants a name after S, while the same text after "st = " is a constructor call. Matrix
  // members are range-checked, so _m04 fails on a 4x4 matrix, whose zero-based columns end at 3.
  // In the arr + f row the message shows the element type, without a sign that arr is an array.
  struct Case {
    const char* expression;
    const char* message;
  } cases[] = {
    {"m2 = v", "cannot implicitly convert from 'float4' to 'float2x2'"},
    {"st = f", "cannot implicitly convert from 'float' to 'S'"},
    {"v + m4", "binary '+' : no global operator found which takes types 'float4' and 'float4x4' (or there is no acceptable conversion)"},
    {"f & i", "binary '&' : no global operator found which takes types 'float' and 'int' (or there is no acceptable conversion)"},
    {"arr + f", "binary '+' : no global operator found which takes types 'float' and 'float' (or there is no acceptable conversion)"},
    {"s * f", "binary '*' : no global operator found which takes types 'sampler2D' and 'float' (or there is no acceptable conversion)"},
    {"b ? st : f", "':' no possible conversion from from 'float' to 'S'"},
    {"~f", "unary '~' : no global operator found which takes type 'float' (or there is no acceptable conversion)"},
    {"nothing", "undeclared identifier 'nothing'"},
    {"st.q", "Couldn't access 'q'"},
    {"f2.xyzwx", "invalid swizzle 'xyzwx'"},
    {"f2.xq", "invalid swizzle 'xq'"},
    {"m4._m00_m11_m22_m33_m01", "invalid swizzle '_m00_m11_m22_m33_m01'"},
    {"m4._m04", "Couldn't access '_m04'"},
    {"m2._33", "Couldn't access '_33'"},
    {"m4.x", "Couldn't access 'x'"},
    {"f[0]", "array, matrix, vector, or indexable object type expected in index expression"},
    {"st[0]", "array, matrix, vector, or indexable object type expected in index expression"},
    {"(f + f)(1)", "Expected function identifier"},
    {"v.x(1)", "Expected function identifier"},
    {"b ? f3 : f4", "':' no possible conversion from from 'float4' to 'float3'"},
    {"S(f3, 1)", "syntax error: expected identifier near '('"},
    {"f(1)", "undeclared identifier 'f'"},
    {"dot(f3)", "'dot' no overloaded function matched all of the arguments"},
    {"tex2D(f2, f2)", "'tex2D' no overloaded function matched all of the arguments"},
    {"any(b3)", "'any' 4 overloads have similar conversions"},
    {"max(f, 1, 2)", "'max' no overloaded function matched all of the arguments"},
    {"f = (f", "syntax error: expected ')' near ';'"},
    {"f = ", "syntax error: expected identifier near ';'"},
  };
  for (auto& c : cases) EXPECT_EQ(type_of(c.expression), std::string("error: ") + c.message) << c.expression;
}

TEST(SlOverloads, UserFunctionsAgainstIntrinsicsAndEachOther)
{
  // The last function has the same parameters as an intrinsic dot. User functions get no
  // preference: dot(f3, f3) matches both equally and is ambiguous, while dot(f2, f2) finds the
  // intrinsic, because a float2 cannot become the user version's float3.
  const char* user =
    "float pick(float a) { return a; }\n"
    "int pick(int a) { return a; }\n"
    "float3 pick(float3 a, float k = 2.0) { return a * k; }\n"
    "float dot(float3 a, float3 b) { return 0.0; }\n";
  // pick(f3) leaves out k, so a parameter with a default value need not be passed for an overload
  // to match.
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
    {"pick(f)", "float"},
    {"pick(i)", "int"},
    {"pick(f3)", "float3"},
    {"pick(f3, 1.0)", "float3"},
    {"pick(h)", "float"},
    {"pick(u)", "int"},
    {"pick(b)", "error: 'pick' 2 overloads have similar conversions"},
    {"pick(f, f, f)", "error: 'pick' no overloaded function matched all of the arguments"},
    {"dot(f3, f3)", "error: 'dot' 2 overloads have similar conversions"},
    {"dot(f2, f2)", "float"},
  };
  for (auto& c : cases) EXPECT_EQ(type_of(c.expression, user), c.result) << c.expression;
}

TEST(SlOverloads, CompareFunctionsRanksSortedLists)
{
  // The functions have different names so that the call itself resolves without ambiguity. The
  // comparison looks at the arguments of the call and not at its name, so all four can be ranked
  // against it.
  auto p = sltest::parse(
    "float a(float x, float y) { return x; }\n"
    "float b(half x, half y) { return x; }\n"
    "float c(float4 x, float y) { return y; }\n"
    "float d(float2 x) { return 0.0; }\n"
    "float3 v3; float3 w3;\n"
    "void probe() { a(v3, w3); }\n");
  ASSERT_TRUE(p.ok) << p.message();
  sl::Function* probe = p.tree->find_function("probe");
  auto* call = static_cast<sl::FunctionCall*>(static_cast<sl::ExpressionStatement*>(probe->statement)->expression);
  sl::Function* a = p.tree->find_function("a");
  sl::Function* b = p.tree->find_function("b");
  sl::Function* c = p.tree->find_function("c");
  sl::Function* d = p.tree->find_function("d");
  // a ranks 16,16 (truncations); b ranks 24,24; c cannot take a float3 as float4; d has too few arguments.
  EXPECT_EQ(sl::compare_functions(p.tree.get(), call, a, b), 1);
  // Swapping the candidates swaps the answer: 1 means the first is better, 2 the second, and 0
  // that neither is.
  EXPECT_EQ(sl::compare_functions(p.tree.get(), call, b, a), 2);
  EXPECT_EQ(sl::compare_functions(p.tree.get(), call, a, a), 0);
  EXPECT_EQ(sl::compare_functions(p.tree.get(), call, c, a), 2);
  EXPECT_EQ(sl::compare_functions(p.tree.get(), call, a, c), 1);
  // Neither candidate can take the call, and that counts as a tie.
  EXPECT_EQ(sl::compare_functions(p.tree.get(), call, c, d), 0);
}

TEST(SlOverloads, CallsWithTooManyArgumentsAreRefused)
{
  // Argument count and types match the 40 parameters exactly, so the refusal comes from the number
  // of arguments alone. It is reported with the usual message for a call without a match.
  std::string args;
  for (int i = 0; i < 40; ++i) args += (i ? ", f" : "f");
  std::string params;
  // The index gives each parameter a name of its own, a0 to a39.
  for (int i = 0; i < 40; ++i) params += (i ? ", float a" : "float a") + std::to_string(i);
  EXPECT_EQ(type_of("many(" + args + ")", "float many(" + params + ") { return 0.0; }\n"),
            "error: 'many' no overloaded function matched all of the arguments");
}

// Guards the built-in table as a whole. The totals and the first and last entries are fixed here,
// so adding, removing or moving entries means updating these numbers.
TEST(SlIntrinsics, TableShape)
{
  ASSERT_EQ(sl::intrinsic_count(), 340);
  int names = 0;
  for (int i = 0; i < 340; ++i) {
    // An entry counts as a new name only if no earlier entry has the same one, so overloads are
    // counted once.
    bool first = true;
    for (int j = 0; j < i; ++j)
      if (sl::str_equal(sl::intrinsic(i)->name, sl::intrinsic(j)->name)) first = false;
    names += first;
    const sl::Intrinsic* r = sl::intrinsic(i);
    int n = 0;
    // Walks the linked arguments to check that the list is as long as num_arguments says.
    for (const sl::Argument* a = r->argument; a; a = a->next_argument) {
      EXPECT_EQ(a->type.flags, uint32_t(sl::flag_Const));
      ++n;
    }
    EXPECT_EQ(n, r->num_arguments) << r->name;
    // Intrinsics have no body, unlike functions parsed from source.
    EXPECT_EQ(r->statement, nullptr);
  }
  EXPECT_EQ(names, 58);
  EXPECT_STREQ(sl::intrinsic(0)->name, "abs");
  EXPECT_STREQ(sl::intrinsic(339)->name, "sincos");
  // Reads the second argument of the last sincos through the array, where the loop above used the
  // linked list.
  EXPECT_EQ(sl::intrinsic(339)->arguments[1].type.base_type, sl::base_Half4);
}

} // namespace
