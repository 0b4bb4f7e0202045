/*
 * Checks how the parser reads effect syntax: techniques with passes, pipelines, sampler states,
 * stages and write masks. Each test parses a short source and then walks the resulting tree, whose
 * passes and state assignments are linked lists in source order. Failing sources are compared by
 * message text, with "<silent>" standing for a failure that reports nothing. The comparisons are
 * exact, so a change in wording or capitals shows up here.
 */
#include "shader-language/sl_Parser.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sltest::error_of;
using sltest::nth_statement;
using sltest::parse;

// The comparable part of a state assignment. It leaves out the float value, so a state such as
// MipMapLodBias has to be checked through f instead.
struct Triple {
  std::string name;
  int id;
  int value;
  bool operator==(const Triple& o) const { return name == o.name && id == o.id && value == o.value; }
};

// Lets a failed EXPECT_EQ print readable triples instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Triple& t) { return os << t.name << "," << t.id << "," << t.value; }

// Flattens the linked list in its own order, so expected values can be written as one vector; a
// null head gives an empty vector.
std::vector<Triple> triples(sl::StateAssignment* a)
{
  std::vector<Triple> out;
  for (; a; a = a->next_state_assignment) out.push_back({a->state_name, a->state_id, a->i});
  return out;
}

TEST(SlEffects, TechniquesAndPasses)
{
  auto p = parse(
    "technique T { pass P0 { ZEnable = TRUE; ZFunc = lessequal; ColorWriteEnable = red | Green | 4; } }\n"
    "technique U { pass { VertexShader = compile vs_3_0 main(); } pass Two { } }\n"
    "technique Empty { }\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* t = nth_statement<sl::Technique>(p, 0);
  ASSERT_EQ(t->node_type, sl::node_Technique);
  EXPECT_STREQ(t->name, "T");
  EXPECT_EQ(t->num_passes, 1);
  EXPECT_STREQ(t->pass->name, "P0");
  EXPECT_EQ(t->pass->num_state_assignments, 3);
  // The color mask mixes names and a number: red and Green give the bits 1 and 2, and OR with 4
  // makes 7.
  std::vector<Triple> expected{{"ZEnable", 7, 1}, {"ZFunc", 23, 4}, {"ColorWriteEnable", 168, 7}};
  EXPECT_EQ(triples(t->pass->state_assignment), expected);
  auto* u = nth_statement<sl::Technique>(p, 1);
  EXPECT_EQ(u->num_passes, 2);
  // A pass may go without a name, which leaves a null pointer rather than an empty string.
  EXPECT_EQ(u->pass->name, nullptr);
  // A compile statement leaves both the id and the integer value at 0, so the triple shows little
  // more than that the assignment exists.
  EXPECT_EQ(triples(u->pass->state_assignment), (std::vector<Triple>{{"VertexShader", 0, 0}}));
  EXPECT_EQ(u->pass->next_pass->num_state_assignments, 0);
  EXPECT_EQ(nth_statement<sl::Technique>(p, 2)->num_passes, 0);
}

TEST(SlEffects, PipelinesSamplersAndStages)
{
  auto p = parse(
    "pipeline { BlendMode = AlphaBlend; DepthWrite = 0; CullMode = Back; }\n"
    "pipeline Named { depthfunc = greater; StencilMode = Test; VertexShader = compile vs main(); }\n"
    "sampler2D s = sampler_state { AddressU = Mirror; MipMapLodBias = 0.5f; MaxAnisotropy = 8; sRGBTexture = 1; };\n"
    "sampler2D e = sampler_state { };\n"
    "stage Lighting { float k = 1.0; k = k * 2.0; }\n"
    "float after() { return 1.0; }\n");
  ASSERT_TRUE(p.ok) << p.message();
  auto* a = nth_statement<sl::Pipeline>(p, 0);
  ASSERT_EQ(a->node_type, sl::node_Pipeline);
  EXPECT_EQ(a->name, nullptr);
  // Pipeline states carry the id 0, unlike the pass states above, so the name is what tells them
  // apart.
  EXPECT_EQ(triples(a->state_assignment), (std::vector<Triple>{{"BlendMode", 0, 1}, {"DepthWrite", 0, 0}, {"CullMode", 0, 1}}));
  auto* b = nth_statement<sl::Pipeline>(p, 1);
  EXPECT_STREQ(b->name, "Named");
  // The source says depthfunc, but the tree holds DepthFunc: names match without regard to case
  // and are stored in the parser's own spelling.
  EXPECT_EQ(triples(b->state_assignment),
            (std::vector<Triple>{{"DepthFunc", 0, 3}, {"StencilMode", 0, 2}, {"VertexShader", 0, 0}}));
  // The sampler_state block is the declaration's initializer, so it is reached through assignment.
  auto* s = static_cast<sl::SamplerState*>(nth_statement<sl::Declaration>(p, 2)->assignment);
  ASSERT_EQ(s->num_state_assignments, 4);
  // Follows source order: AddressU, MipMapLodBias, MaxAnisotropy, sRGBTexture. The second is read
  // through f because its value is a float, the others through i.
  sl::StateAssignment* x = s->state_assignment;
  EXPECT_EQ(x->state_id, 1);
  EXPECT_EQ(x->i, 2);
  EXPECT_FLOAT_EQ(x->next_state_assignment->f, 0.5f);
  EXPECT_EQ(x->next_state_assignment->next_state_assignment->i, 8);
  EXPECT_EQ(x->next_state_assignment->next_state_assignment->next_state_assignment->i, 1);
  EXPECT_EQ(static_cast<sl::SamplerState*>(nth_statement<sl::Declaration>(p, 3)->assignment)->num_state_assignments, 0);
  auto* st = nth_statement<sl::Stage>(p, 4);
  ASSERT_EQ(st->node_type, sl::node_Stage);
  EXPECT_STREQ(st->name, "Lighting");
  ASSERT_NE(st->statement, nullptr);
  // The declaration of k comes first and the assignment to it second, so a stage body holds
  // ordinary statements.
  EXPECT_EQ(st->statement->next_statement->node_type, sl::node_ExpressionStatement);
  // The stage's locals are gone after it.
  EXPECT_EQ(error_of("stage L { float k = 1.0; } float f() { return k; }"), "undeclared identifier 'k'");
}

TEST(SlEffects, WriteMasks)
{
  // Letters add up as r 1, g 2, b 4 and a 8, so "ga" is 2 + 8 = 10. The failing "rgx" still
  // expects 3, the bits gathered before the x.
  struct Case {
    const char* source;
    int mask;
    const char* message;
  } cases[] = {
    {"write_mask = RGB;", 7, nullptr},
    {"write_mask = all;", 15, nullptr},
    {"write_mask = None;", 0, nullptr},
    {"write_mask = ga;", 10, nullptr},
    {"write_mask = rgx;", 3, "syntax error: unsupported color-mask component \"x\""},
  };
  for (auto& c : cases) {
    auto p = parse(c.source);
    EXPECT_EQ(p.ok, c.message == nullptr) << c.source;
    if (c.message) {
      EXPECT_EQ(error_of(c.source), c.message);
    }
    // This holds for the failing row too: the mask node is in the tree although the parse reports
    // an error.
    ASSERT_NE(p.root()->write_mask[0], nullptr) << c.source;
    EXPECT_EQ(p.root()->write_mask[0]->mask, c.mask) << c.source;
    // A plain write_mask fills slot 0 and leaves the next one null.
    EXPECT_EQ(p.root()->write_mask[1], nullptr);
  }
  // A missing "=" or name fails without a message of its own.
  EXPECT_EQ(error_of("write_mask rgb;"), "<silent>");
  EXPECT_EQ(error_of("write_mask = 3;"), "<silent>");
}

TEST(SlEffects, Messages)
{
  // Values are checked by literal kind, with no conversion: MipMapLodBias refuses both the integer
  // 1 and the half 0.5h, and MaxAnisotropy refuses 8.0. State names depend on the block, so
  // ZEnable works in a pass but is unknown in a pipeline. A stage body is treated as returning
  // void, which is why its return of 1.0 fails.
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
    {"pipeline { CullMode = CCW; }", "Syntax error: unexpected value 'CCW' for state 'CullMode'"},
    {"sampler2D s = sampler_state { MaxAnisotropy = 8.0; };", "Syntax error: expected integer near '8.000000'"},
    {"sampler2D s = sampler_state { MipMapLodBias = 1; };", "Syntax error: expected float near '1'"},
    {"sampler2D s = sampler_state { MipMapLodBias = 0.5h; };", "Syntax error: expected float near '0.500000'"},
    {"technique T { pass { Foo = 1; } }", "syntax error: unexpected identifier 'Foo'"},
    {"technique T { pass { ColorWriteEnable = Red |; } }", "Syntax error: expected color mask near ';'"},
    {"technique T { pass { ZEnable = maybe; } }", "Syntax error: expected bool near 'maybe'"},
    {"technique T { pass { ZFunc = 3; } }", "syntax error: expected identifier near '3'"},
    {"technique T { pass { PixelShader = build ps(); } }", "syntax error: unexpected identifier 'build' expected compile statement"},
    {"technique T { pass { ZEnable = true } }", "syntax error: expected ';' near '}'"},
    {"technique T { pass { 1 = 2; } }", "syntax error: expected identifier near '1'"},
    {"technique T { pass { ZEnable true; } }", "syntax error: expected '=' near 'true'"},
    {"technique { }", "syntax error: expected identifier near '{'"},
    {"technique T pass", "syntax error: expected '{' near 'pass'"},
    {"technique T { pass P { }", "unexpected end of file while looking for '}'"},
    {"technique T { pass { ZEnable = 1;", "unexpected end of file while looking for '}'"},
    {"technique T { float x; }", "<silent>"},
    {"pipeline P ZEnable", "syntax error: expected '{' near 'ZEnable'"},
    {"pipeline { ZEnable = 1; }", "syntax error: unexpected identifier 'ZEnable'"},
    {"sampler2D s = sampler_state { AddressU = Wrap;", "unexpected end of file while looking for '}'"},
    {"sampler2D s = sampler_state { Filter = Wrap; };", "syntax error: unexpected identifier 'Filter'"},
    {"stage { }", "syntax error: expected identifier near '{'"},
    {"stage S { float x = 1.0;", "unexpected end of file while looking for '}'"},
    {"stage S { return 1.0; }", "cannot implicitly convert from 'float' to 'void'"},
  };
  // Streaming the source names the failing row, since all rows share this one line.
  for (auto& c : cases) EXPECT_EQ(error_of(c.source), c.message) << c.source;
}

} // namespace
