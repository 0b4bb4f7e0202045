/*
 * Parses short sources and then either walks the tree or compares the diagnostic a bad source
 * gives. Nodes are linked lists: top-level items and statements hang together by next_statement,
 * and fields, arguments, attributes and declarators have links of their own. The nodes belong to
 * the tree held by the parse result, so that result must stay alive while they are read. error_of
 * gives the bare message, whereas message() also carries the file and line prefix and the line
 * end.
 */
#include "shader-language/sl_Parser.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sltest::error_of;
using sltest::nth_statement;
using sltest::parse;

// A vertex_in or vertex_out block is stored as a Struct with its own struct_kind, and its keyword
// then serves as a user-defined type name.
TEST(SlParser, StructLikeBlocksAndTheirUseAsTypes)
{
  auto p = parse(
    "vertex_out { float4 pos : POSITION; };\n"
    "vertex_in { float3 pos : POSITION; };\n"
    "vertex_out main(vertex_in input) { vertex_out o; o.pos = float4(input.pos, 1); return o; }\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* out = nth_statement<sl::Struct>(p, 0);
  EXPECT_EQ(out->struct_kind, sl::struct_VertexOut);
  EXPECT_EQ(nth_statement<sl::Struct>(p, 1)->struct_kind, sl::struct_VertexIn);
  auto* f = nth_statement<sl::Function>(p, 2);
  ASSERT_EQ(f->node_type, sl::node_Function);
  EXPECT_EQ(f->return_type.base_type, sl::base_UserDefined);
  // EXPECT_EQ on two C strings compares addresses, so this fails if the type holds a second copy
  // of the name. EXPECT_STREQ, used below, compares characters.
  EXPECT_EQ(f->return_type.type_name, out->name); // interned: one pointer
  EXPECT_EQ(f->num_arguments, 1);
  EXPECT_STREQ(f->argument->type.type_name, "vertex_in");
}

TEST(SlParser, FieldsAttributesAndArrays)
{
  auto p = parse("struct S {\n [hidden, color][slider] float4 tint : COLOR;\n float w[];\n float z[4];\n"
                 " nointerpolation centroid float2 uv : TEXCOORD0;\n};\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* s = nth_statement<sl::Struct>(p, 0);
  sl::StructField* tint = s->field;
  std::string names;
  // Names from one bracket pair and from several pairs end up in a single list, in the order
  // written.
  for (sl::Attribute* a = tint->attributes; a; a = a->next_attribute) {
    EXPECT_EQ(a->attribute_type, sl::attribute_Named);
    names += std::string(a->name) + " ";
  }
  EXPECT_EQ(names, "hidden color slider ");
  EXPECT_STREQ(tint->semantic, "COLOR");
  EXPECT_EQ(tint->line, 2);
  sl::StructField* w = tint->next_field;
  EXPECT_TRUE(w->type.array);
  // An unsized array is marked by the array flag together with a null size, so code that reads
  // array_size must allow for null.
  EXPECT_EQ(w->type.array_size, nullptr);
  EXPECT_TRUE(w->next_field->type.array);
  EXPECT_NE(w->next_field->type.array_size, nullptr);
  sl::StructField* uv = w->next_field->next_field;
  // Qualifiers may be stacked in front of a field and are combined as bits.
  EXPECT_EQ(uv->type.flags, uint32_t(sl::flag_NoInterpolation | sl::flag_Centroid));
}

TEST(SlParser, ArgumentsModifiersSemanticsAndDefaults)
{
  auto p = parse("void f(in float a, out float4 b : COLOR0, uniform float c = 1.0) { }\nvoid g() { }\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* f = nth_statement<sl::Function>(p, 0);
  EXPECT_EQ(f->num_arguments, 3);
  sl::Argument* a = f->argument;
  EXPECT_EQ(a->modifier, sl::modifier_In);
  EXPECT_EQ(a->next_argument->modifier, sl::modifier_Out);
  EXPECT_STREQ(a->next_argument->semantic, "COLOR0");
  sl::Argument* c = a->next_argument->next_argument;
  EXPECT_EQ(c->modifier, sl::modifier_Uniform);
  // The default value is an expression node of its own, and it is set here because c is written
  // with "= 1.0".
  ASSERT_NE(c->default_value, nullptr);
  EXPECT_EQ(c->default_value->node_type, sl::node_LiteralExpression);
  auto* g = nth_statement<sl::Function>(p, 1);
  EXPECT_EQ(g->num_arguments, 0);
  // An empty parenthesis pair gives a count of 0 and a null list, not an empty argument.
  EXPECT_EQ(g->argument, nullptr);
}

TEST(SlParser, BuffersGlobalsAndAnnotations)
{
  auto p = parse(
    "cbuffer : register(b3) { float4 a; float b[2]; };\n"
    "tbuffer T { float c; };\n"
    "property float4 tint : \"ui_editor=color\" = float4(1, 1, 1, 1);\n"
    "static const float k : = 2.0;\n"
    "[scope, shared] float g;\n"
    "float late() { return a.x + c + tint.x + k; }\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* b = nth_statement<sl::Buffer>(p, 0);
  // An unnamed buffer keeps a null name in the tree, and it is the HLSL generator that invents one
  // when it prints.
  EXPECT_EQ(b->name, nullptr);
  EXPECT_STREQ(b->register_name, "b3");
  ASSERT_NE(b->field, nullptr);
  EXPECT_STREQ(b->field->name, "a");
  // Buffer fields are Declaration nodes chained by next_statement, unlike struct fields, which use
  // next_field.
  EXPECT_STREQ(static_cast<sl::Declaration*>(b->field->next_statement)->name, "b");
  EXPECT_STREQ(nth_statement<sl::Buffer>(p, 1)->name, "T");
  auto* tint = nth_statement<sl::Declaration>(p, 2);
  EXPECT_EQ(tint->type.flags, uint32_t(sl::flag_Property));
  // The annotation is stored without its quotes, and the initial value after it is still read.
  EXPECT_STREQ(tint->annotation, "ui_editor=color");
  EXPECT_EQ(tint->assignment->node_type, sl::node_ConstructorExpression);
  auto* k = nth_statement<sl::Declaration>(p, 3);
  EXPECT_EQ(k->type.flags, uint32_t(sl::flag_Static | sl::flag_Const));
  // A colon with no string behind it is accepted and leaves the annotation null.
  EXPECT_EQ(k->annotation, nullptr);
  auto* g = nth_statement<sl::Declaration>(p, 4);
  ASSERT_NE(g->attributes, nullptr);
  EXPECT_STREQ(g->attributes->name, "scope");
  // Globals are visible as globals inside functions.
  auto* late = nth_statement<sl::Function>(p, 5);
  auto* ret = static_cast<sl::ReturnStatement*>(late->statement);
  // Addition groups to the left, so a.x + c + tint.x + k is ((a.x + c) + tint.x) + k, and the
  // right operand of the outermost node is k.
  auto* sum = static_cast<sl::BinaryExpression*>(ret->expression);
  auto* k_id = static_cast<sl::IdentifierExpression*>(sum->expression2);
  EXPECT_TRUE(k_id->is_global);
}

TEST(SlParser, EmptyBracketDeclarators)
{
  // In a function the declaration vanishes; in a buffer the field is refused without fault.
  auto p = parse("void f() { float a[]; float b; }\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* f = nth_statement<sl::Function>(p, 0);
  ASSERT_NE(f->statement, nullptr);
  // The first statement is already b, so a[] has left no node behind.
  EXPECT_STREQ(static_cast<sl::Declaration*>(f->statement)->name, "b");
  EXPECT_EQ(error_of("cbuffer B { float a[]; };"), "Expected variable declaration");
}

TEST(SlParser, LocalDeclarationsAndScopes)
{
  // The body float d = 1 under the first if has no braces and opens no scope, so d = 2 after it
  // still resolves. The braced cases further down show the opposite.
  auto p = parse(
    "void f() {\n"
    "  float a, b = 1, c[2] = { 1, 2, };\n"
    "  float e[2] = { };\n"
    "  if (a > 0) float d = 1; d = 2;\n"
    "  { float a = 3; a = 4; }\n"
    "  for (int i = 0; i < 4; i++) { a += i; }\n"
    "}\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* f = nth_statement<sl::Function>(p, 0);
  auto* a = static_cast<sl::Declaration*>(f->statement);
  // Declarators separated by commas hang from the first one through next_declaration. The first
  // one's next_statement leads on to the following statement.
  ASSERT_NE(a->next_declaration, nullptr);
  auto* b = a->next_declaration;
  auto* c = b->next_declaration;
  EXPECT_STREQ(b->name, "b");
  EXPECT_NE(b->assignment, nullptr);
  EXPECT_STREQ(c->name, "c");
  ASSERT_NE(c->assignment, nullptr);
  EXPECT_NE(c->assignment->next_expression, nullptr);
  // The trailing comma after 2 adds no third value.
  EXPECT_EQ(c->assignment->next_expression->next_expression, nullptr);
  auto* e = static_cast<sl::Declaration*>(a->next_statement);
  // An empty initializer list cannot be told from a missing one, since both leave assignment null.
  EXPECT_EQ(e->assignment, nullptr);
  // A name declared inside a block or a for statement is gone after it.
  EXPECT_EQ(error_of("void f() { { float x; } x = 1; }"), "undeclared identifier 'x'");
  EXPECT_EQ(error_of("void f() { for (int i = 0; i < 2; i++) ; i = 1; }"), "undeclared identifier 'i'");
  EXPECT_EQ(error_of("void f() { if (true) { float y; } y = 1; }"), "undeclared identifier 'y'");
  // Arguments go out of scope with their function and are unknown in the next one.
  EXPECT_EQ(error_of("void f(float q) { } void g() { q = 1; }"), "undeclared identifier 'q'");
}

// Attributes are kept on if and for statements. On a function or an expression statement they are
// parsed and then dropped.
TEST(SlParser, StatementsAndAttributes)
{
  auto p = parse(
    "[flatten] void f(float x) {\n"
    "  [branch] if (x > 0) { discard; } else return;\n"
    "  [unroll] for (int i = 0; i < 2; i++) { break; continue; }\n"
    "  [keep] x = 1;\n"
    "  ;\n"
    "  return;\n"
    "}\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* f = nth_statement<sl::Function>(p, 0);
  EXPECT_EQ(f->attributes, nullptr);
  auto* i = static_cast<sl::IfStatement*>(f->statement);
  ASSERT_EQ(i->node_type, sl::node_IfStatement);
  ASSERT_NE(i->attributes, nullptr);
  EXPECT_STREQ(i->attributes->name, "branch");
  // Braces leave no node of their own here: the branch points straight at the first statement
  // inside, and further ones follow by next_statement, as the loop body below shows.
  EXPECT_EQ(i->statement->node_type, sl::node_DiscardStatement);
  EXPECT_EQ(i->else_statement->node_type, sl::node_ReturnStatement);
  auto* loop = static_cast<sl::ForStatement*>(i->next_statement);
  ASSERT_EQ(loop->node_type, sl::node_ForStatement);
  EXPECT_STREQ(loop->attributes->name, "unroll");
  EXPECT_STREQ(loop->initialization->name, "i");
  EXPECT_EQ(loop->statement->node_type, sl::node_BreakStatement);
  EXPECT_EQ(loop->statement->next_statement->node_type, sl::node_ContinueStatement);
  auto* assign = loop->next_statement;
  EXPECT_EQ(assign->node_type, sl::node_ExpressionStatement);
  EXPECT_EQ(assign->attributes, nullptr);
  // The lone semicolon between the assignment and the return produces no statement, so the two are
  // neighbours.
  auto* ret = static_cast<sl::ReturnStatement*>(assign->next_statement);
  EXPECT_EQ(ret->node_type, sl::node_ReturnStatement);
  // A return without a value is marked by a null expression.
  EXPECT_EQ(ret->expression, nullptr);
}

// Preset names are matched without regard to case. An unknown name such as glow is no error and
// yields 0, the same number as opaque, and a repeated setting replaces the earlier one.
TEST(SlParser, BlendingPresets)
{
  struct Case {
    const char* source;
    int preset;
  } cases[] = {
    {"blending_preset = opaque;", 0}, {"blending_preset = Alpha;", 1},    {"blending_preset = Additive;", 2},
    {"blending_preset = SUBTRACTIVE;", 3}, {"blending_preset = glow;", 0},
    {"blending_preset = alpha; blending_preset = additive;", 2},
  };
  for (auto& c : cases) {
    auto p = parse(c.source);
    ASSERT_TRUE(p.ok) << c.source << p.message();
    ASSERT_NE(p.root()->blending_preset, nullptr);
    EXPECT_EQ(p.root()->blending_preset->preset, c.preset) << c.source;
    // The setting is stored on the root itself and does not appear among the statements.
    EXPECT_EQ(p.root()->statement, nullptr);
  }
  EXPECT_TRUE(parse("blending;").ok);
}

TEST(SlParser, ConstructorsAndInitializers)
{
  auto p = parse("float4 z = float4();\nsampler2D s = sampler_state { MinFilter = Linear; };\nfloat a[3] = { 1, 2, 3, };\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* z = nth_statement<sl::Declaration>(p, 0);
  auto* ctor = static_cast<sl::ConstructorExpression*>(z->assignment);
  // float4() is valid and has a null argument list, so code walking the arguments must not expect
  // a first one.
  EXPECT_EQ(ctor->argument, nullptr);
  EXPECT_EQ(ctor->expression_type.flags, uint32_t(sl::flag_Const));
  auto* s = nth_statement<sl::Declaration>(p, 1);
  ASSERT_EQ(s->assignment->node_type, sl::node_SamplerState);
  EXPECT_EQ(static_cast<sl::SamplerState*>(s->assignment)->num_state_assignments, 1);
  // A sampler cannot be initialised from another sampler, even a declared one of the same type.
  EXPECT_EQ(error_of("sampler2D t; sampler2D s = t;"), "syntax error: expected 'sampler_state' near 't'");
  // The input ends inside the argument list, and the message names the bracket still open.
  EXPECT_EQ(error_of("float4 v = float4(1, 2"), "unexpected end of file while looking for ')'");
}

TEST(SlParser, FileAndLineOfNodesFollowLineDirectives)
{
  auto p = parse("float a;\n#line 40 \"lib.sl\"\nfloat b;\n");
  ASSERT_TRUE(p.ok);
  auto* a = nth_statement<sl::Declaration>(p, 0);
  auto* b = nth_statement<sl::Declaration>(p, 1);
  EXPECT_STREQ(a->file_name, "test.sl");
  EXPECT_EQ(a->line, 1);
  EXPECT_STREQ(b->file_name, "lib.sl");
  EXPECT_EQ(b->line, 40);
  EXPECT_EQ(error_of("float a;\n#line 7 \"lib.sl\"\nfloat b = zz;\n"), "undeclared identifier 'zz'");
  auto e = parse("float a;\n#line 7 \"lib.sl\"\nfloat b = zz;\n");
  // Diagnostics use the position set by the directive as well.
  EXPECT_EQ(e.message(), "lib.sl(7) : undeclared identifier 'zz'\n");
}

// Input of this size must end in an ordinary error, for expressions and for statements alike,
// instead of exhausting the call stack.
TEST(SlParser, DeepNestingIsRefusedNotOverflowed)
{
  std::string deep = "float f() { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
  EXPECT_EQ(error_of(deep), "expression nested too deeply");
  std::string blocks = "void f() { " + std::string(5000, '{') + std::string(5000, '}') + " }";
  EXPECT_EQ(error_of(blocks), "statement nested too deeply");
  // Prefix operators need no brackets to nest: each minus has the rest of the expression as its
  // operand.
  std::string unary = "float f() { return " + std::string(5000, '-') + "1; }";
  EXPECT_EQ(error_of(unary), "expression nested too deeply");
  // Chains without any parenthesis nest as deeply, through the tree rather than the parser.
  auto chain = [](const std::string& head, const std::string& link, int n, const std::string& tail) {
    std::string s = head;
    for (int i = 0; i < n; ++i) s += link;
    return s + tail;
  };
  // Each link adds one level to the tree. Sums and the postfix forms .x and ++ wrap what stands to
  // their left, while assignments and conditionals nest to the right.
  const std::string cases[] = {
    chain("float f(float a) { return ", "a + ", 300000, "a; }"),
    chain("float f(float a) { return ", "a = ", 300000, "a; }"),
    chain("float f(float a) { return ", "a ? a : ", 300000, "a; }"),
    chain("float f(float4 a) { return a", ".x", 300000, "; }"),
    chain("float f(float4 a) { float b = 0; return b", "++", 300000, "; }"),
  };
  // Only the first 40 characters are shown on a failure, because these sources run to hundreds of
  // thousands of characters and more.
  for (const auto& text : cases) EXPECT_EQ(error_of(text), "expression nested too deeply") << text.substr(0, 40);
  // Long chains that real shaders write still pass, and print.
  auto fine = parse(chain("float f(float a) { return ", "a + ", 900, "a; }"));
  // Keeps the limit from being set too low: a sum with 900 links has to parse.
  EXPECT_TRUE(fine.ok) << fine.message();
}

TEST(SlParser, OnlyTheFirstErrorIsPrinted)
{
  // Messages that end in a line end keep it inside the "file(line) : " form.
  EXPECT_EQ(parse("blending_preset alpha;").message(), "test.sl(1) : expected '=' after blending_preset\n\n");
  // Holds several independent mistakes, the unknown b and d and the repeated struct X, but parsing
  // stops reporting after the first.
  auto p = parse("float a = b;\nfloat c = d;\nstruct X { };\nstruct X { };\n");
  EXPECT_FALSE(p.ok);
  // Asserted rather than expected, since the next line indexes the list.
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0], "test.sl(1) : undeclared identifier 'b'\n");
}

// Pins the exact wording. "near" quotes the token at which the parser stood, with '<eof>' when the
// input ended there, while an unclosed list or block names the bracket it was looking for. Some
// rows also fix the limits of the language: while is not a statement, and a for loop needs a
// condition.
TEST(SlParser, Messages)
{
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
    {"struct A { float x; }; struct A { float y; };", "struct A already defined"},
    {"cbuffer B { 1; };", "Expected variable declaration"},
    {"cbuffer B { float a; }", "syntax error: expected ';' near '<eof>'"},
    {"cbuffer B { float a;", "unexpected end of file while looking for '}'"},
    {"cbuffer B : reg(b0) { float a; };", "syntax error: expected 'register' near 'reg'"},
    {"blending_preset alpha;", "expected '=' after blending_preset"},
    {"blending_preset = 3;", "expected identifier after blending_preset = "},
    {"float f() { return; } float4x4 g() { float4 v; return v; }", "cannot implicitly convert from 'float4' to 'float4x4'"},
    {"void f() { return 1; }", "cannot implicitly convert from 'int' to 'void'"},
    {"void f() { while (true) { } }", "syntax error: expected identifier near 'while'"},
    {"void f() { for (int i = 0; ; i++) { } }", "syntax error: expected identifier near ';'"},
    {"void f() { for (i = 0; i < 1; i++) { } }", "<silent>"},
    {"struct S { float; };", "syntax error: expected identifier near ';'"},
    {"struct S { half4x4 1; };", "syntax error: expected identifier near '1'"},
    {"struct S { Unknown a; };", "expected declaration"},
    {"struct S { float a }", "syntax error: expected ';' near '}'"},
    {"struct S { float a;", "unexpected end of file while looking for '}'"},
    {"struct S { float a : 3; };", "syntax error: expected identifier near '3'"},
    {"void f(float) { }", "syntax error: expected identifier near ')'"},
    {"void f(Unknown a) { }", "expected declaration"},
    {"void f(float a float b) { }", "syntax error: expected ',' near 'float'"},
    {"void f(float a", "unexpected end of file while looking for ')'"},
    {"void f() { float a = 1", "syntax error: expected ';' near '<eof>'"},
    {"void f() { float a = 1;", "unexpected end of file while looking for '}'"},
    {"void f() { if (true) { ", "unexpected end of file while looking for '}'"},
    {"float a[2] = { 1 2 };", "syntax error: expected ',' near '2'"},
    {"float a[2] = { 1", "unexpected end of file while looking for '}'"},
    {"[a float x;", "syntax error: expected ']' near 'float'"},
    {"[1] float x;", "syntax error: expected identifier near '1'"},
    {"vertex_in { float4 p : POSITION; }; vertex_in x;", "syntax error: expected '(' near ';'"},
    {"42;", "syntax error: expected ';' near '42'"},
    {"float 3;", "syntax error: expected identifier near '3'"},
    {"float x : \"note\"", "syntax error: expected ';' near '<eof>'"},
  };
  // A mismatch does not end the loop, so each wrong row is reported together with its source.
  for (auto& c : cases) EXPECT_EQ(error_of(c.source), c.message) << c.source;
}

} // namespace
