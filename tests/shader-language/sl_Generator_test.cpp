/*
 * Runs shader source through the parser and then through the HLSL or the Cg generator, and checks
 * the text and diagnostics that come out. Tests normally go through generate, which parses, gives
 * up on a parse failure and hands the tree to generate_tree. Tests that need sampler registers
 * parse for themselves, write register names into the tree with set_registers and only then
 * generate, because the names must be there when the text is written. Expected strings include
 * spacing and the added parentheses, so a change in layout fails them as surely as a change in
 * meaning.
 */
#include "shader-language/sl_GeneratorHLSL.h"

#include "sl_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ok starts false, so an Output returned after a failed parse stops a caller that asserts on it.
// message joins the diagnostics collected during generation, and parse errors are not in it.
struct Output {
  bool ok = false;
  std::string text;
  std::string message;
};

// The generator is chosen by cg. The collector is never passed to it, yet its messages are read
// afterwards, so it has to exist before generate runs.
Output generate_tree(sltest::Parsed& p, int stage, bool cg, int options = 0, const char* entry = "main")
{
  Output o;
  sltest::Collector collector;
  sl::Text text;
  if (cg)
    o.ok = sl::GeneratorCG(&text).generate(p.tree.get(), stage, entry, options);
  else
    o.ok = sl::GeneratorHLSL(&text).generate(p.tree.get(), stage, entry, options);
  // The std::string takes a copy, which is needed because the sl::Text buffer ends with this
  // function.
  o.text = text.c_str();
  o.message = collector.all();
  return o;
}

// Names the registers of the first declarations in turn, one name each.
void set_registers(sltest::Parsed& p, const std::vector<const char*>& names)
{
  // The cast below is unchecked. The tree must begin with at least as many declarations as there
  // are names, with no struct, buffer or function among them.
  sl::Statement* s = p.root()->statement;
  for (const char* r : names) {
    static_cast<sl::Declaration*>(s)->register_name = p.tree->add_string(r);
    s = s->next_statement;
  }
}

Output generate(const std::string& source, int stage, bool cg, int options = 0, const char* entry = "main")
{
  auto p = sltest::parse(source);
  EXPECT_TRUE(p.ok) << p.message();
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded with
  // EXPECT_TRUE and the function leaves here, before a failed parse reaches a generator.
  if (!p.ok) return Output{};
  return generate_tree(p, stage, cg, options, entry);
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Semantics that become system values are moved behind the other fields, and the fields that stay
// keep their relative order.
TEST(SlGenerator, VertexResultFieldsWithSystemSemanticsMoveLast)
{
  const char* src = "struct VOut { float2 uv : TEXCOORD0; float4 pos : POSITION; float4 c : COLOR0; };\n"
                    "VOut main() { VOut o; return o; }\n";
  Output h = generate(src, 0, false);
  ASSERT_TRUE(h.ok);
  // With HLSL at stage 0, pos moves from the middle to the end and POSITION becomes SV_Position.
  // COLOR0 is an ordinary semantic at this stage, so c keeps both its name and its place before
  // pos.
  EXPECT_TRUE(contains(h.text, "{\n    float2 uv : TEXCOORD0;\n    float4 c : COLOR0;\n    float4 pos : SV_Position;\n};"))
    << h.text;
  const char* cg_src = "struct VOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };\nVOut main() { VOut o; return o; }\n";
  Output c = generate(cg_src, 0, true);
  ASSERT_TRUE(c.ok);
  // Cg translates the other way, from SV_POSITION to POSITION, and still moves the field last.
  EXPECT_TRUE(contains(c.text, "{\n    float2 uv : TEXCOORD0;\n    float4 pos : POSITION;\n};")) << c.text;
  // Several moved fields end up in the reverse of their written order.
  Output f = generate("struct F { float4 a : POSITION; float4 b : COLOR0; float4 t : TEXCOORD0; float d : DEPTH; };\n"
                      "F main() { F o; return o; }\n",
                      1, false);
  // At stage 1 the fields b and d move while a stays, since POSITION is not translated in a result
  // of this stage. The written order a, b, t, d becomes a, t, d, b, with DEPTH turned into
  // SV_Depth and COLOR0 into SV_Target0.
  EXPECT_TRUE(contains(f.text, "    float4 a : POSITION;\n    float4 t : TEXCOORD0;\n    float d : SV_Depth;\n"
                               "    float4 b : SV_Target0;\n"))
    << f.text;
}

// The same semantic maps differently by stage and by direction. At stage 0 in HLSL, POSITION stays
// as it is on an input but becomes SV_Position on a result, whether returned or passed through an
// out argument. Stage 2 leaves POSITION and COLOR alone. Going to Cg, the match ignores case, and
// a target without a number gets one: SV_Target becomes COLOR0 and sv_target3 becomes COLOR3.
TEST(SlGenerator, EntrySemanticsByStageAndPlace)
{
  struct Case {
    int stage;
    bool cg;
    const char* head;
    // Ends with the opening brace so that a stray suffix is noticed: "SV_Target {" does not match
    // "SV_Target0 {".
    const char* expected;
  } cases[] = {
    {1, false, "float4 main() : COLOR", "float4 main() : SV_Target {"},
    {1, false, "float4 main(float2 p : VPOS, bool f : VFACE) : COLOR1",
     "float4 main(float2 p : SV_Position, bool f : SV_IsFrontFace) : SV_Target1 {"},
    {1, false, "void main(out float4 c : COLOR2, float4 t : TEXCOORD3)",
     "void main(out float4 c : SV_Target2, float4 t : TEXCOORD3) {"},
    {0, false, "float4 main(float4 p : POSITION) : POSITION", "float4 main(float4 p : POSITION) : SV_Position {"},
    {0, false, "void main(out float4 p : POSITION)", "void main(out float4 p : SV_Position) {"},
    {2, false, "float4 main(float4 p : POSITION) : COLOR", "float4 main(float4 p : POSITION) : COLOR {"},
    {1, true, "float4 main() : SV_Target", "float4 main() : COLOR0 {"},
    {1, true, "float4 main() : sv_target3", "float4 main() : COLOR3 {"},
    {1, true, "float4 main(float d : DEPTH) : SV_TARGET0", "float4 main(float d : DEPTH) : COLOR0 {"},
    {0, true, "float4 main(float4 p : SV_Position) : SV_POSITION", "float4 main(float4 p : POSITION) : POSITION {"},
  };
  for (auto& c : cases) {
    // rfind with position 0 can match only at the start, so this is a prefix test. Void heads need
    // an empty body, because the parser refuses to convert a returned int to void.
    bool is_void = std::string(c.head).rfind("void", 0) == 0;
    Output o = generate(std::string(c.head) + (is_void ? " { }\n" : " { return 0; }\n"), c.stage, c.cg);
    ASSERT_TRUE(o.ok) << c.head;
    EXPECT_TRUE(contains(o.text, c.expected)) << c.head << "\n" << o.text;
  }
}

// HLSL supplies a position field for a fragment_in that has no SV_Position of its own, whereas Cg
// insists on the proper semantic.
TEST(SlGenerator, FragmentInputStructs)
{
  const char* src = "fragment_in { float4 p : position; float2 uv : TEXCOORD0; float f : VFACE; };\n"
                    "float4 main(fragment_in i) : COLOR0 { return i.uv.xyxy; }\n";
  Output h = generate(src, 1, false);
  ASSERT_TRUE(h.ok);
  // The field written with the lower-case "position" semantic is not printed. The supplied float4
  // position stands first in its place, and the remaining fields follow in order with VFACE
  // translated.
  EXPECT_TRUE(contains(h.text, "fragment_in\n{\n    float4 position : SV_POSITION;\n    float2 uv : TEXCOORD0;\n"
                               "    float f : SV_IsFrontFace;\n};"))
    << h.text;
  Output c = generate(src, 1, true);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.message, "expected \"SV_POSITION\" semantics for field \"p\", but got \"position\"\n");
  // A refused tree leaves no partial text behind.
  EXPECT_EQ(c.text, "");
  // A fragment_in that declares its own position gets none added; Cg adds none either way.
  const char* own = "fragment_in { float4 p : SV_Position; float2 uv : TEXCOORD0; };\n"
                    "float4 main(fragment_in i) : COLOR0 { return i.p; }\n";
  Output h2 = generate(own, 1, false);
  // The field in the source is spelled SV_Position, so this upper-case search can only hit an
  // added field.
  EXPECT_FALSE(contains(h2.text, "float4 position : SV_POSITION;")) << h2.text;
  EXPECT_TRUE(contains(h2.text, "float4 p : SV_Position;"));
  Output c2 = generate(own, 1, true);
  ASSERT_TRUE(c2.ok);
  // Inside a fragment_in the Cg output keeps SV_Position, unlike the stage 0 entry argument above,
  // which is rewritten to POSITION.
  EXPECT_TRUE(contains(c2.text, "float4 p : SV_Position;"));
}

TEST(SlGenerator, SamplersAndTextureLookups)
{
  // The order of the samplers matters, because set_registers hands out s0 to s4 by position and
  // leaves bare without a register.
  const char* src = "sampler2D albedo; samplerCUBE sky; sampler2DShadow sh; sampler2DMS ms; sampler3D vol; sampler2D bare;\n"
                    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
                    "  return tex2D(albedo, uv) + texCUBE(sky, uv.xyy) + tex2Dlod(albedo, uv, 0.0);\n}\n";
  auto p = sltest::parse(src);
  ASSERT_TRUE(p.ok) << p.message();
  // Register names come from the shader-source side, as "s<N>"; the last sampler has none.
  const std::vector<const char*> registers = {"s0", "s1", "s2", "s3", "s4"};
  set_registers(p, registers);
  Output h = generate_tree(p, 1, false);
  ASSERT_TRUE(h.ok);
  // HLSL splits one sampler into a texture and a sampler state that share the number: s0 yields
  // register(t0) and register(s0).
  EXPECT_TRUE(contains(h.text, "Texture2D albedo_texture : register(t0); SamplerState albedo_sampler : register(s0);\n"));
  EXPECT_TRUE(contains(h.text, "TextureCube sky_texture : register(t1); SamplerState sky_sampler : register(s1);\n"));
  EXPECT_TRUE(contains(h.text, "Texture2D sh_texture : register(t2); SamplerComparisonState sh_sampler : register(s2);\n"));
  // A multisampled texture gets no sampler state and keeps its plain name, without the _texture
  // suffix. Its s3 still turns into t3, so vol continues with 4.
  EXPECT_TRUE(contains(h.text, "Texture2DMS<float4> ms : register(t3);\n"));
  EXPECT_TRUE(contains(h.text, "Texture3D vol_texture : register(t4); SamplerState vol_sampler : register(s4);\n"));
  // Without a register name the whole register clause is left out, for both halves.
  EXPECT_TRUE(contains(h.text, "Texture2D bare_texture; SamplerState bare_sampler;\n"));
  // Lookups become methods on the texture half with the sampler half as first argument. HLSL also
  // puts the operand of a swizzle in parentheses, giving (uv).xyy where the Cg text below has
  // uv.xyy.
  EXPECT_TRUE(contains(h.text, "return ((albedo_texture.Sample( albedo_sampler , uv) + sky_texture.Sample( sky_sampler , "
                               "(uv).xyy)) + albedo_texture.SampleLevel( albedo_sampler , uv, 0.000000));"))
    << h.text;

  // Parsed afresh so that the Cg run starts from a tree the HLSL generator has not been through.
  // The registers have to be set again for the same reason.
  auto q = sltest::parse(src);
  set_registers(q, registers);
  Output c = generate_tree(q, 1, true);
  ASSERT_TRUE(c.ok);
  // Cg keeps a sampler as one uniform, and s0 becomes TEXUNIT0.
  EXPECT_TRUE(contains(c.text, "uniform sampler2D albedo_texture : TEXUNIT0;;\n"));
  EXPECT_TRUE(contains(c.text, "uniform samplerCUBE sky_texture : TEXUNIT1;;\n"));
  EXPECT_TRUE(contains(c.text, "uniform SamplerComparisonState sh_texture : TEXUNIT2;;\n"));
  EXPECT_TRUE(contains(c.text, "uniform sampler2D bare_texture;;\n"));
  EXPECT_TRUE(contains(c.text, "return ((tex2D( albedo_texture , uv) + texCUBE( sky_texture , uv.xyy)) + "
                               "tex2Dlod( albedo_texture , uv, 0.000000));"))
    << c.text;
}

TEST(SlGenerator, ATexelFetchReadsLevelZeroByIntegerCoordinates)
{
  const char* src = "sampler2D picture;\n"
                    "float4 main(float4 p : VPOS) : COLOR0 { return tex2Dfetch(picture, int2(p.xy) + int2(1, 0)); }\n";
  auto p = sltest::parse(src);
  ASSERT_TRUE(p.ok) << p.message();
  Output h = generate_tree(p, 1, false);
  ASSERT_TRUE(h.ok);
  // Load expects the mip level as the last component of its coordinate, so the int2 sum is widened
  // to int3 with a 0. No sampler state is passed.
  EXPECT_TRUE(contains(h.text, "return picture_texture.Load( int3( (int2((p).xy) + int2(1, 0)), 0 ) );")) << h.text;
  auto q = sltest::parse(src);
  Output c = generate_tree(q, 1, true);
  ASSERT_TRUE(c.ok);
  // The Cg call takes an int4, so the same sum is followed by two zeros.
  EXPECT_TRUE(contains(c.text, "return tex2Dfetch( picture_texture, int4( (int2(p.xy) + int2(1, 0)), 0, 0 ) );")) << c.text;
  // Its coordinates are whole numbers.
  EXPECT_FALSE(sltest::parse("sampler2D picture;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2Dfetch(picture, uv, 0); }\n").ok);
}

TEST(SlGenerator, Buffers)
{
  const char* src = "cbuffer Globals : register(b2) { float4 c[16]; float4 d; float e, f; };\n"
                    "cbuffer : register(b1) { float4 g; };\n"
                    "float4 main() : COLOR0 { return c[0] + d + e + f + g; }\n";
  Output h = generate(src, 1, false);
  ASSERT_TRUE(h.ok);
  // Declarators that share a line, such as float e, f, come out as separate fields.
  EXPECT_TRUE(contains(h.text, "cbuffer Globals : register(b2)\n{\n    float4 c[16];\n    float4 d;\n    float e;\n"
                               "    float f;\n};\n"))
    << h.text;
  // An unnamed buffer is given a name. This one is the second buffer and sits at b1, so the 0 in
  // _Buffer0 follows neither its place nor its register.
  EXPECT_TRUE(contains(h.text, "cbuffer _Buffer0 : register(b1)\n{\n    float4 g;\n};\n")) << h.text;
  Output c = generate(src, 1, true);
  ASSERT_TRUE(c.ok);
  // In Cg the array becomes a free uniform, and register(b2) turns into BUFFER[2].
  EXPECT_TRUE(contains(c.text, "uniform float4 c[16] : BUFFER[2];\n")) << c.text;
  EXPECT_FALSE(contains(c.text, "float4 d;"));
  EXPECT_TRUE(contains(c.text, "uniform float4 g : BUFFER[1];\n"));
}

// Compares the complete HLSL text, so the order of statements, the indentation and the closing
// "};" of a function are all pinned.
TEST(SlGenerator, StatementAndExpressionForms)
{
  const char* src =
    "static const float k[2] = { 1.5, 1e-7 };\n"
    "int a;\n"
    "int b = 2;\n"
    "float4 main(float4 v : TEXCOORD0) : COLOR0 {\n"
    "  float x = 0.25, y;\n"
    "  x = a + b * k[1];\n"
    "  x++; -x; y = x > 0 ? 1.0 : 2.0;\n"
    "  if (x < 1) { discard; } else { y += (float)a; }\n"
    "  for (int i = 0; i < 4; i++) { if (i == 2) break; continue; }\n"
    "  { y = ~a & b | a ^ b; }\n"
    "  return v.xyzw * float4(x, y, 1, 0).x;\n"
    "}\n";
  Output h = generate(src, 1, false);
  ASSERT_TRUE(h.ok);
  // Grouping is made explicit: ~a & b | a ^ b prints as ((~a) & b) | (a ^ b). A single statement
  // under if gains braces. Floats print with six decimals, but 1e-7 would become 0.000000 that
  // way, so it is written as 1.00000001e-07, which keeps the value of the float.
  const char* expected =
    "const static float k[2] = { 1.500000, 1.00000001e-07 };\n"
    "int a;\n"
    "int b = 2;\n"
    "float4 main(float4 v : TEXCOORD0) : SV_Target0 {\n"
    "    float x = 0.250000, y;\n"
    "    (x = (a + (b * k[1])));\n"
    "    (x++);\n"
    "    (-x);\n"
    "    (y = (((x > 0))?(1.000000):(2.000000)));\n"
    "    if ((x < 1)) {\n"
    "        discard;\n"
    "    }\n"
    "    else {\n"
    "        (y += (float )(a));\n"
    "    }\n"
    "    for (int i = 0; (i < 4); (i++)) {\n"
    "        if ((i == 2)) {\n"
    "            break;\n"
    "        }\n"
    "        continue;\n"
    "    }\n"
    "    {\n"
    "        (y = (((~a) & b) | (a ^ b)));\n"
    "    }\n"
    "    return ((v).xyzw * (float4(x, y, 1, 0)).x);\n"
    "};\n";
  EXPECT_EQ(h.text, expected);
  Output c = generate(src, 1, true);
  EXPECT_TRUE(contains(c.text, "    return (v.xyzw * float4(x, y, 1, 0).x);\n")) << c.text;
}

TEST(SlGenerator, LineDirectivesPointAtTheSource)
{
  const char* src = "float4 main() : COLOR0 {\n\n  float x = 1;\n#line 50 \"lib.sl\"\n  return x;\n}\n";
  Output h = generate(src, 1, false, sl::option_WriteLines | sl::option_WriteFileNames);
  EXPECT_EQ(h.text, "#line 1 \"test.sl\"\nfloat4 main() : SV_Target0 {\n#line 3\n    float x = 1;\n"
                    "#line 50 \"lib.sl\"\n    return x;\n};\n");
  // Without option_WriteFileNames the number still follows the source's own #line, although the
  // name is dropped.
  Output n = generate(src, 1, false, sl::option_WriteLines);
  EXPECT_TRUE(contains(n.text, "#line 50\n    return x;")) << n.text;
}

TEST(SlGenerator, MissingEntryPointAndSkippedBlocks)
{
  Output o = generate("float4 other() : COLOR0 { return 0; }", 1, false);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.message, "can't find entry-point function named \"main\"\n");
  // The message repeats the entry name that was asked for, not a fixed "main".
  Output c = generate("float4 other() : COLOR0 { return 0; }", 1, true, 0, "Main");
  EXPECT_EQ(c.message, "can't find entry-point function named \"Main\"\n");
  // Techniques, pipelines, stages and render-state assignments are accepted by the parser but
  // leave nothing in the output, not even blank lines.
  Output e = generate("technique T { pass { ZEnable = 1; } }\npipeline { DepthWrite = 1; }\nstage S { }\n"
                      "write_mask = rgb; blending_preset = alpha;\nvoid main() { }\n",
                      0, false);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text, "void main() {\n};\n");
}

} // namespace
