/*
 * Compiles small shader sources from memory and checks what rhi::ShaderSource derives from them:
 * packed properties, constant buffers, vertex layout, samplers, blend targets, error messages and
 * generated HLSL. Most tests go through Built, which runs the build in its constructor and keeps
 * both the result and the logged messages, so a test first looks at ok and then queries the
 * source. The message buffer is a static setting of ShaderSource, so whoever installs a log also
 * has to remove it before that log goes away.
 */
#include "render-dx11/rhi_ShaderSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "shader-language/sl_CodeWriter.h"

namespace {

// A source built from text in memory, its messages collected.
struct Built {
  // Declared ahead of ok and source use in the constructor body, so the log is ready when the
  // build starts writing to it.
  MessageLog log;
  rhi::ShaderSource source{"mem/test.sl"};
  bool ok = false;

  // The defines are a flat list of names and values in turn, {"GAIN", "3"} being one define; the
  // count passed on is the number of strings, not of pairs.
  Built(uint32_t kind, const std::string& text, std::vector<const char*> defines = {})
  {
    rhi::ShaderSource::set_message_buffer(&log);
    InMemStream in(text.data(), uint32_t(text.size()));
    ok = source.build(kind, defines.data(), uint32_t(defines.size()), in);
    // The static pointer must not outlive this object's log. As a result, messages from a later
    // generate() call are not collected here.
    rhi::ShaderSource::set_message_buffer(nullptr);
  }
  std::string messages() const
  {
    std::string all;
    // An entry may have no text, and appending a null pointer to a std::string is not allowed.
    for (const MessageLog::Entry& e : log.entries()) all += e.text ? e.text : "";
    return all;
  }
  std::string hlsl()
  {
    sl::Text t;
    // A failed generation gives a marker text, so a comparison or search in the caller fails with
    // something readable in its output.
    if (!source.generate(rhi::platformDX11, t)) return "<failed>";
    return t.c_str();
  }
  const rhi::ShaderProp* prop(const char* name) const
  {
    // The result points into the source's own array, so it is usable only as long as this object
    // lives. Null means that no property has exactly this name, and tests check for it before
    // reading fields.
    for (uint32_t i = 0; i < source.prop_count(); ++i)
      if (strcmp(source.props()[i].name.c_str(), name) == 0) return &source.props()[i];
    return nullptr;
  }
};

// Completes a source that holds only declarations. The leading newline matters: it ends whatever
// line was put in front, so an "#error" directive there does not swallow the code that follows.
const char* const fragment_tail = R"(
float4 main(float4 c : COLOR0) : SV_Target0 { return c; }
)";

} // namespace

TEST(ShaderSource, UnevenDefinesAreListedAndNothingIsPreprocessed)
{
  Built b(rhi::programFragment, "this would not even parse", {"A", "1", "B"});
  EXPECT_FALSE(b.ok);
  // One error, one heading and one line for each of the three strings. Text that can't be parsed
  // adds no sixth entry, which shows that the build stopped before looking at it.
  ASSERT_EQ(b.log.entries().count(), 5u);
  EXPECT_EQ(b.log.entries()[0].kind, MessageLog::Error);
  EXPECT_STREQ(b.log.entries()[0].text, "uneven #define count passed to ShaderSource (3)\n");
  EXPECT_STREQ(b.log.entries()[1].text, "defines (3) :\n");
  EXPECT_STREQ(b.log.entries()[2].text, "  \"A\"\n");
  EXPECT_STREQ(b.log.entries()[4].text, "  \"B\"\n");
}

TEST(ShaderSource, DefinesReachThePreprocessor)
{
  Built b(rhi::programFragment, "property float gain = GAIN;\n" + std::string(fragment_tail), {"GAIN", "3"});
  ASSERT_TRUE(b.ok) << b.messages();
  ASSERT_NE(b.prop("gain"), nullptr);
  EXPECT_EQ(b.prop("gain")->value[0], 3.0f);
}

TEST(ShaderSource, PropertiesArePackedIntoRegisters)
{
  // Types 0 to 3 are float to float4 and 4 is float4x4. For the first three, comp is the starting
  // component; for h and m it is the number of registers taken, 1 and 4.
  struct Case {
    const char* name;
    uint32_t type, buffer, reg, comp;
  };
  // float, float, float take x y z of register 0; a float2 does not fit in w and opens register 1; the next
  // float fills register 0's w. A float3 then a float2 in another group: register 0 then register 1.
  Built b(rhi::programFragment, R"(
property float a;
property float b;
property float c;
property float2 d;
property float e;
[Other] property float3 f;
[Other] property float2 g;
[Other] property float4 h;
[Other] property float4x4 m;
[Other] property float i;
)" + std::string(fragment_tail));
  ASSERT_TRUE(b.ok) << b.messages();
  // The late float i goes back to the w that f's float3 left free in register 0, instead of
  // opening a new register behind the matrix.
  const Case cases[] = {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 1}, {"c", 0, 0, 0, 2}, {"d", 1, 0, 1, 0},
                        {"e", 0, 0, 0, 3}, {"f", 2, 1, 0, 0}, {"g", 1, 1, 1, 0}, {"h", 3, 1, 2, 1},
                        {"m", 4, 1, 3, 4}, {"i", 0, 1, 0, 3}};
  for (const Case& c : cases) {
    const rhi::ShaderProp* p = b.prop(c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->type, c.type) << c.name;
    EXPECT_EQ(p->buffer, c.buffer) << c.name;
    EXPECT_EQ(p->reg, c.reg) << c.name;
    EXPECT_EQ(p->comp, c.comp) << c.name;
    EXPECT_EQ(p->count, 1u) << c.name;
  }
  ASSERT_EQ(b.source.cbuffer_count(), 2u);
  EXPECT_EQ(b.source.cbuffer(0).reg_count, 2u);
  // f and i share register 0, g has 1, h has 2 and the matrix has 3 to 6, which makes seven.
  EXPECT_EQ(b.source.cbuffer(1).reg_count, 7u);
  EXPECT_STREQ(b.source.cbuffer(1).name.c_str(), "Other");
  EXPECT_EQ(b.source.cbuffer(1).name.hash(), FixedName("Other").hash());
}

TEST(ShaderSource, GeneratedHlslReadsPropertiesFromTheBuffer)
{
  Built b(rhi::programVertex, R"(vertex_in { float3 position : POSITION; };
vertex_out { float4 position : POSITION; };
property float4 k0;
property float4 k1;
property float2 uv_scale = float2(2, 3);
vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = float4(i.position * uv_scale.x, uv_scale.y) + k0 + k1;
    return o;
}
)");
  ASSERT_TRUE(b.ok) << b.messages();
  const rhi::ShaderProp* uv = b.prop("uv_scale");
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->reg, 2u);
  // The default is kept with the property only; the generated text below reads uv_scale from the
  // buffer and has no trace of 2 and 3.
  EXPECT_EQ(uv->value[0], 2.0f);
  EXPECT_EQ(uv->value[1], 3.0f);
  // Properties turn into static variables read from one float4 array, so the shader body can go on
  // using their names. Only the output structure's POSITION becomes SV_Position; the input keeps
  // its semantic.
  const std::string golden = R"(#line 1 "mem/test.sl"
struct
#line 1
vertex_in
#line 1
{
#line 1
    float3 position : POSITION;
};
#line 2
struct
#line 2
vertex_out
#line 2
{
#line 2
    float4 position : SV_Position;
};
#line 3
cbuffer VP_Buffer0_t : register(b0)
{
#line 3
    float4 VP_Buffer0[3];
};
#line 3
static float4 k0 = VP_Buffer0[0];
static float4 k1 = VP_Buffer0[1];
static float2 uv_scale = (VP_Buffer0[2]).xy;
vertex_out main(vertex_in i) {
#line 8
    vertex_out o;
    ((o).position = ((float4(((i).position * (uv_scale).x), (uv_scale).y) + k0) + k1));
    return o;
};
)";
  EXPECT_EQ(b.hlsl(), golden);
}

TEST(ShaderSource, AFloat2AtRegisterTwoFromY)
{
  // k0 and k1 take registers 0 and 1, x takes the first component of register 2, and the float2
  // still fits behind it in y and z.
  Built b(rhi::programVertex, R"(property float4 k0;
property float4 k1;
property float x;
property float2 yz;
vertex_out { float4 position : POSITION; };
vertex_out main() { vertex_out o; o.position = k0 + k1 + float4(x, yz, 1); return o; }
)");
  ASSERT_TRUE(b.ok) << b.messages();
  const std::string text = b.hlsl();
  EXPECT_NE(text.find("cbuffer VP_Buffer0_t : register(b0)"), std::string::npos) << text;
  EXPECT_NE(text.find("static float2 yz = (VP_Buffer0[2]).yz;"), std::string::npos) << text;
  EXPECT_NE(text.find("static float x = (VP_Buffer0[2]).x;"), std::string::npos) << text;
}

TEST(ShaderSource, BigArraysFillTheirBufferAlone)
{
  Built b(rhi::programVertex, R"([Skin] property float4x4 Bones[64];
property float4 tint;
vertex_out { float4 position : POSITION; };
vertex_out main() { vertex_out o; o.position = mul(tint, Bones[3]); return o; }
)");
  ASSERT_TRUE(b.ok) << b.messages();
  const rhi::ShaderProp* bones = b.prop("Bones");
  ASSERT_NE(bones, nullptr);
  EXPECT_EQ(bones->count, 64u);
  EXPECT_EQ(bones->flags & 1u, 1u);
  // 64 matrices of four registers each. The array has the buffer to itself, so the buffer's
  // reg_count is the same 256.
  EXPECT_EQ(bones->comp, 256u);
  EXPECT_EQ(b.source.cbuffer(bones->buffer).reg_count, 256u);
  EXPECT_EQ(b.source.cbuffer(bones->buffer).flags, 3u);
  const std::string text = b.hlsl();
  // The array is declared in the cbuffer under its own name and type, so it needs no static
  // variable to read it.
  EXPECT_NE(text.find("cbuffer VP_Buffer0_t : register(b0)\n{\n#line 1\n    float4x4 Bones[64];\n};"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bones ="), std::string::npos) << text; // the declaration itself is hidden
  // With the first buffer taken by the array, tint starts at register 0 of a second one.
  EXPECT_NE(text.find("static float4 tint = VP_Buffer1[0];"), std::string::npos) << text;
}

TEST(ShaderSource, RefusedProperties)
{
  struct Case {
    const char* source;
    const char* message;
  };
  // Each source breaks one rule: a type with no place in a cbuffer, an array of float2, an
  // indirection on more than one float, an array sharing its group, two big arrays in one buffer,
  // a syntax error, and a preprocessor error. The rows case shows that a plain array is held to
  // the same rule without any big_array annotation.
  const Case cases[] = {
      {"property int layers = 2;", "property \"layers\" has the type int, which cannot be placed in a cbuffer\n"},
      {"property float2 offsets[4];", "invalid array-property type in \"offsets\", can be only float4 or float4x4\n"},
      {"property float2 fade : \"indirection=fade_in\";", "indirect property (fade) must have float1 type\n"},
      {"[shared, Mat] property float4 rows[8];\n[shared, Mat] property float gain;",
       "array-property (rows) must be the only property in cbuffer[0] (cbuffer Shared.Mat has 2 props)\n"},
      {"property float4 a[4] : \"big_array=yes\";\nproperty float4 b[4] : \"big_array=yes\";",
       "cbuffer[0] has more than one bigarray-property (b)\n"},
      {"property float4 broken = ;", "failed to parse HLSL src-text\n"},
      {"#error stop here", "failed to pre-process src-text\n"},
  };
  for (const Case& c : cases) {
    Built b(rhi::programFragment, std::string(c.source) + fragment_tail);
    EXPECT_FALSE(b.ok) << c.source;
    bool found = false;
    // The message must equal a whole entry, but other entries may stand around it, such as those
    // of the parser.
    for (const MessageLog::Entry& e : b.log.entries())
      if (e.text && strcmp(e.text, c.message) == 0 && e.kind == MessageLog::Error) found = true;
    EXPECT_TRUE(found) << c.source << "\n got:\n" << b.messages();
  }
}

TEST(ShaderSource, ScopesGroupsAnnotationsAndDefaults)
{
  // Scope and group may come in either order, so a and b land in the same buffer, and the scope's
  // case doesn't matter. An annotation stands between the name and the default value.
  Built b(rhi::programFragment, R"([unique, Skin] property float4 a = float4(1, 2, 3, 4);
[Skin, unique] property float b;
[SHARED] property float c : "ui_hidden=yes; ui_slider_min=0.5; ui_editor=slider" = 7;
property float d : "indirection=wind; script=sway" = 2;
[Arr] property float4 e[2] = {5, 6};
property float4x4 f;
[global] property float g = 1;
)" + std::string(fragment_tail));
  ASSERT_TRUE(b.ok) << b.messages();
  const rhi::ShaderProp *a = b.prop("a"), *bb = b.prop("b"), *c = b.prop("c"), *d = b.prop("d"),
                        *e = b.prop("e"), *f = b.prop("f"), *g = b.prop("g");
  ASSERT_TRUE(a && bb && c && d && e && f && g);
  EXPECT_EQ(a->scope, rhi::scopeUnique);
  EXPECT_STREQ(a->buffer_name.c_str(), "Skin");
  EXPECT_EQ(bb->scope, rhi::scopeUnique);
  EXPECT_EQ(bb->buffer, a->buffer);
  EXPECT_EQ(a->value[3], 4.0f);
  EXPECT_EQ(c->scope, rhi::scopeShared);
  EXPECT_EQ(c->ui_flags, 1u);
  EXPECT_EQ(c->ui_slider_min, 0.5f);
  // Only the minimum was annotated, so the maximum stays at zero.
  EXPECT_EQ(c->ui_slider_max, 0.0f);
  EXPECT_STREQ(c->ui_editor.c_str(), "slider");
  EXPECT_EQ(c->value[0], 7.0f);
  EXPECT_EQ(d->scope, rhi::scopeGlobal);
  // The written default of 2 is not kept for an indirect property; the value reads -1.
  EXPECT_EQ(d->value[0], -1.0f);
  EXPECT_STREQ(d->indirection.c_str(), "wind");
  EXPECT_STREQ(d->script.c_str(), "sway");
  EXPECT_EQ(d->ui_flags, 2u);
  EXPECT_EQ(e->count, 2u);
  EXPECT_EQ(e->value[1], 6.0f);
  EXPECT_EQ(e->flags, 1u); // every array of more than one element is laid out alone
  EXPECT_NE(e->buffer, d->buffer);
  EXPECT_EQ(f->comp, 4u);
  // An explicit global scope is the same as none, so g joins d's buffer.
  EXPECT_EQ(g->buffer, d->buffer);
  EXPECT_EQ(b.source.cbuffer_scope(a->buffer), rhi::scopeUnique);
  EXPECT_EQ(b.source.cbuffer_scope(c->buffer), rhi::scopeShared);
}

TEST(ShaderSource, VertexLayoutSamplersTargetsAndOutputs)
{
  Built v(rhi::programVertex, R"(vertex_in
{
    float3 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD3;
    float misc : FOG;
    [instance] float4 offset : texcoord5;
    [instance] uint4 bones : BLENDINDICES;
};
vertex_out { float4 position : POSITION; float4 color : COLOR0; };
vertex_out main(vertex_in i) { vertex_out o; o.position = float4(i.position, 1); o.color = i.color; return o; }
)");
  ASSERT_TRUE(v.ok) << v.messages();
  const rhi::VertexLayout& l = v.source.layout();
  struct Elem {
    uint32_t semantic, index, format, components;
  };
  // A float4 colour is fed from four normalized bytes and blend indices from four plain bytes. FOG
  // maps to semantic 0 but still takes an element, and the lower-case texcoord5 is recognized.
  const Elem want[] = {{rhi::vsPosition, 0, rhi::vfFloat, 3}, {rhi::vsColor, 0, rhi::vfUInt8N, 4},
                       {rhi::vsTexcoord, 3, rhi::vfFloat, 2}, {0, 0, rhi::vfFloat, 1},
                       {rhi::vsTexcoord, 5, rhi::vfFloat, 4}, {rhi::vsBlendIndex, 0, rhi::vfUInt8, 4}};
  ASSERT_EQ(l.elem_count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(l.elem_semantics(i), want[i].semantic) << i;
    EXPECT_EQ(l.elem_semantic_index(i), want[i].index) << i;
    EXPECT_EQ(l.elem_format(i), want[i].format) << i;
    EXPECT_EQ(l.elem_components(i), want[i].components) << i;
  }
  ASSERT_EQ(l.stream_count(), 2u);
  EXPECT_EQ(l.stream_kind(0), uint32_t(rhi::streamVertex));
  EXPECT_EQ(l.stream_kind(1), uint32_t(rhi::streamInstance));
  // Four per-vertex elements come first, so the instance stream begins at element 4.
  EXPECT_EQ(l.stream_first(1), 4u);
  EXPECT_EQ(v.source.output_count(), 2u);
  EXPECT_EQ(v.source.kind(), uint32_t(rhi::programVertex));

  Built f(rhi::programFragment, R"(sampler2D albedo;
samplerCUBE sky;
blending_preset = alpha;
write_mask = rg;
float4 main(float2 uv : TEXCOORD0) : SV_Target0 { return tex2D(albedo, uv) * texCUBE(sky, float3(uv, 1)); }
)");
  ASSERT_TRUE(f.ok) << f.messages();
  EXPECT_EQ(f.source.output_count(), 1u);
  ASSERT_EQ(f.source.sampler_count(), 2u);
  EXPECT_STREQ(f.source.samplers()[1].name.c_str(), "sky");
  EXPECT_EQ(f.source.samplers()[1].reg, 1u);
  const rhi::TargetBlendDesc& t = f.source.targets()[0];
  EXPECT_TRUE(t.enabled());
  // The alpha preset gives factors 2 and 3, and a mask of rg sets the two lowest bits, 1 + 2 = 3.
  // Neither setting reaches target 1.
  EXPECT_EQ(t.src(), 2u);
  EXPECT_EQ(t.dst(), 3u);
  EXPECT_EQ(t.write_mask(), 3u);
  EXPECT_EQ(f.source.targets()[1].write_mask(), 15u);
  EXPECT_FALSE(f.source.targets()[1].enabled());
  sl::Text text;
  // A platform that can't be generated returns false and leaves the text empty.
  EXPECT_FALSE(f.source.generate(2, text));
  EXPECT_EQ(text.length(), 0u);
  EXPECT_TRUE(f.source.generate(4, text)); // Cg
}

TEST(ShaderSource, LoadReadsTheDiskAndFailsSilentlyWithoutAFile)
{
  MessageLog log;
  rhi::ShaderSource::set_message_buffer(&log);
  rhi::ShaderSource missing("x");
  EXPECT_FALSE(missing.load(rhi::programFragment, nullptr, 0, "no/such/file.sl"));
  // A missing file is reported through the return value alone, so it is up to the caller to log
  // it.
  EXPECT_EQ(log.entries().count(), 0u);
  rhi::ShaderSource::set_message_buffer(nullptr);
  rhi::ShaderSource empty(nullptr);
  EXPECT_STREQ(empty.name(), "");
  std::string long_name(600, 'n');
  // A 600-character name is cut to MaxName, and a null name above becomes an empty string.
  rhi::ShaderSource cut(long_name.c_str());
  EXPECT_EQ(strlen(cut.name()), size_t(rhi::ShaderSource::MaxName));
}
