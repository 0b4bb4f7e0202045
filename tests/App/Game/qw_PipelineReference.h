/*
 * Keeps fragment programs as raw string constants and ties each to the pipeline material it
 * belongs to, so that a pixel test can run it in place of the content's program. The test first
 * draws its pictures with the content's programs, then writes the string out as a shader file,
 * points a copy of the material's text at that file and registers the copy under the material's
 * own name. A second pipeline started after the swap draws the same quality levels, with sampler
 * or depth-stencil states changed where the record's flags ask for it. The material's own text
 * must be registered again afterwards, because the swap stays in force until then.
 */
#pragma once
// Pipeline programs in their plain form, as first written. The programs in content/ compute the same
// pixels more cheaply on the software rasteriser; the pixel tests draw both and compare.

namespace qw_test {

// One row of the swap table, read by register_plain_form() for the three strings and by
// check_plain_forms() for the two flags. The rows are filled by position, and the flags are
// neighbours of the same type, so changing their order here compiles without complaint but gives
// the linear samplers to the shading row and the depth-stencil change to the blur row. The strings
// are string literals that live as long as the program; the record owns nothing and can be copied
// freely. A new field needs a value in each row, or it is silently zero, false or null.
struct ReferenceProgram {
  // Used both as a file name and as a registration name: "rp.ssao" reads the content's
  // "materials/rp.ssao.tc" and registers the changed text as "rp.ssao" again. The two must
  // therefore stay equal to what the pipeline's materials are called, or the plain program would
  // be registered beside the one being drawn and the comparison would compare a program with
  // itself. It also labels the failures of its row.
  const char* material; // the pipeline material whose program this is
  // The material's text must name this file as "shaders/" followed by this string, since the swap
  // is a plain text search. For "rp-blur.fs.sl" the first "shaders/rp-blur.fs.sl" found becomes
  // "shaders/plain-rp-blur.fs.sl", and the plain program is written under that second name, so the
  // content's shader is not overwritten. Only the first occurrence is replaced. When there is
  // none, a failure is recorded and an empty string comes back, which stops the calling test
  // before it draws.
  const char* file;     // the program's file in content/shaders
  // The whole program, written to disk unchanged, so it has to declare its own inputs, outputs,
  // samplers and properties. Two things still come from outside: "gbuffer.slh", which the test
  // fixture installs, and the SBLURQUALITY defines of the post-effect. Properties such as
  // BlurStrength and ChromaOffset are set by name, so renaming one here cuts it off from its
  // value. The arithmetic is the yardstick too: the ambient occlusion divides by 8 even when
  // samples were skipped, so two full occluders and six skipped samples give 1 - 2/8 = 0.75.
  const char* text;
  // Makes the test put a clamped linear sampler on both shadow blurs and both ambient occlusion
  // blurs. The program reads between texels on purpose: at 1.3846154 steps a linear read mixes
  // 0.6153846 of texel 1 with 0.3846154 of texel 2, and the weight 0.3162162 turns that into about
  // 0.1946 and 0.1216, two kernel weights from one read. A nearest read there would give the full
  // 0.3162162 to texel 1 and nothing to texel 2. The reads at 3.2307692 cover texels 3 and 4
  // likewise, so the kernel reaches four texels each way.
  bool filtered_blurs; // the blurs sample through linear filtering, as this form needs
  // The pipeline has two shading draws, shading() and shading_empty(), the latter for pixels
  // without a surface. The plain program handles both kinds itself: where gbuffer_has_surface()
  // fails it returns the first G-buffer's colour with alpha 1 and skips the lighting and the fog.
  // With this flag the test changes the depth-stencil state of both draws, so that the first
  // covers the whole picture and the second adds nothing. Without the change, the program's own
  // branch for empty pixels would not be what the comparison sees there.
  bool whole_shading;  // the shading pass draws every pixel in one go, as this form needs
};

// The ambient occlusion with a branch per sample.
constexpr const char* ReferenceSsao = R"SL(// Screen-space ambient occlusion from the G-buffer: points around the pixel, turned by the noise
// texture, occlude it as far as they lie above its surface and within the depth range. 1 is open.
#include "gbuffer.slh"

fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D Normal;
sampler2D Depth;
sampler2D Noise;

[global, View] property float4 Eye_Pos : "ui_hidden=yes";
[global, View] property float4 Eye_Dir : "ui_hidden=yes" = float4(0, 0, 1, 0);
[global, ViewRay] property float4 ViewRay[2] : "ui_hidden=yes";
[unique, Object] property float NoiseTexSize : "ui_hidden=yes" = 64;
[unique, Object] property float2 TexcoordScale : "ui_hidden=yes" = float2(1, 1);
[unique, Object] property float2 AO_Size : "ui_hidden=yes" = float2(640, 360);
[unique, Object] property float AO_RadiusNear : "ui_hidden=yes" = 0.025;
[unique, Object] property float AO_RadiusFar : "ui_hidden=yes" = 0.0011;
[unique, Object] property float AO_NormalCosMin : "ui_hidden=yes" = 0;
[unique, Object] property float AO_NormalCosMax : "ui_hidden=yes" = 0.5;
[unique, Object] property float AO_DepthDiffMin : "ui_hidden=yes" = 0.001;
[unique, Object] property float AO_DepthDiffMax : "ui_hidden=yes" = 5;

float3 ao_world(float2 uv, float d)
{
    float2 ndc = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    return Eye_Pos.xyz + gbuffer_view_ray(ndc, Eye_Dir, ViewRay[0], ViewRay[1]) * d;
}

fragment_out main(fragment_in i)
{
    fragment_out o;
    float2 guv = i.uv * TexcoordScale;
    float4 g2 = tex2D(Depth, guv);
    if (!gbuffer_has_surface(g2.a))
    {
        o.color = float4(1.0, 1.0, 1.0, 1.0);
        return o;
    }
    float d = decode_gbuffer_depth(g2.xyz);
    float3 n = normalize(tex2D(Normal, guv).xyz * 2.0 - 1.0);
    float3 p = ao_world(i.uv, d);
    // The noise texels hold x * 127.5 + 127.5.
    float2 turn = tex2D(Noise, i.uv * AO_Size / NoiseTexSize).xy * (255.0 / 127.5) - 1.0;
    float radius = max(AO_RadiusNear / max(d, 1.0), AO_RadiusFar);
    float occlusion = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        float a = float(k) * 0.785398;
        float2 dir = float2(cos(a), sin(a));
        dir = float2(dir.x * turn.x - dir.y * turn.y, dir.x * turn.y + dir.y * turn.x);
        float2 suv = i.uv + dir * radius * (0.5 + 0.0625 * float(k));
        float4 s2 = tex2D(Depth, suv * TexcoordScale);
        if (!gbuffer_has_surface(s2.a))
            continue;
        float sd = decode_gbuffer_depth(s2.xyz);
        float3 v = ao_world(suv, sd) - p;
        float len = length(v);
        if (len < AO_DepthDiffMin || len > AO_DepthDiffMax)
            continue;
        float c = dot(n, v / len);
        occlusion += saturate((c - AO_NormalCosMin) / max(AO_NormalCosMax - AO_NormalCosMin, 0.001));
    }
    float ao = 1.0 - occlusion / 8.0;
    o.color = float4(ao, ao, ao, 1.0);
    return o;
}
)SL";

// The blur's nine-texel kernel folded into five filtered reads between texels.
constexpr const char* ReferenceBlur = R"SL(// A separable Gaussian blur along Direction, one texel step ResolutionInv; also blurs the shadow
// map's float moments. TexcoordScale maps the drawn area's coordinates onto the source.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D Source;

[unique, Object] property float2 Direction : "ui_hidden=yes" = float2(1, 0);
[unique, Object] property float2 ResolutionInv : "ui_hidden=yes" = float2(0.001, 0.001);
[unique, Object] property float2 TexcoordScale : "ui_hidden=yes" = float2(1, 1);

fragment_out main(fragment_in i)
{
    fragment_out o;
    float2 uv = i.uv * TexcoordScale;
    float2 step = Direction * ResolutionInv;
    float4 sum = tex2D(Source, uv) * 0.2270270;
    sum += (tex2D(Source, uv + step * 1.3846154) + tex2D(Source, uv - step * 1.3846154)) * 0.3162162;
    sum += (tex2D(Source, uv + step * 3.2307692) + tex2D(Source, uv - step * 3.2307692)) * 0.0702703;
    o.color = sum;
    return o;
}
)SL";

// The shading pass in one program for every pixel, branching where no surface is.
constexpr const char* ReferenceShading = R"SL(// The deferred shading pass: the G-buffer lit by two directional lights (the first through the shadow
// term the G-buffer pass stored), ambient light from the irradiance map times the ambient occlusion,
// cool-to-warm and edge shading from the surface's shading block, the omni lights' sum, then the near
// and far fog. Pixels without a surface keep their clear colour (the far fog colour).
#include "gbuffer.slh"

fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D gbuf0;
sampler2D gbuf1;
sampler2D gbuf2;
sampler2D gbuf3;
sampler2D ShadingParams;
sampler2D AO;
samplerCUBE Irradiance;

[global, View] property float4 Eye_Pos : "ui_hidden=yes";
[global, ViewRay] property float4 ViewRay[2] : "ui_hidden=yes";
[global, View] property float Fog_ZNear : "ui_hidden=yes" = 10;
[global, View] property float Fog_ZFar : "ui_hidden=yes" = 30;
[global, View] property float Fog_XNear : "ui_hidden=yes" = 10;
[global, View] property float Fog_XFar : "ui_hidden=yes" = 50;
[global, View] property float Fog_YBase : "ui_hidden=yes" = 0;
[global, View] property float Fog_YBottom : "ui_hidden=yes" = -30;
[unique, Object] property float2 TexcoordScale : "ui_hidden=yes" = float2(1, 1);
[unique, Object] property float2 GbufSize : "ui_hidden=yes" = float2(2048, 2048);
[unique, Object] property float2 TexCoordK : "ui_hidden=yes" = float2(1, 1);
[unique, Light] property float4 Light[2] : "ui_hidden=yes";
[unique, Object] property float4 Ambient : "ui_hidden=yes";
[unique, Object] property float4 SSAO_Color : "ui_hidden=yes" = float4(0, 0, 0, 1);
[unique, Object] property float Shadow_Opacity : "ui_hidden=yes" = 1;
[unique, Object] property float CoolLevel : "ui_hidden=yes" = 0.3;
[unique, Object] property float WarmLevel : "ui_hidden=yes" = 0.7;
[unique, Object] property float4 EyeDir : "ui_hidden=yes" = float4(0, 0, 1, 0);
[unique, Object] property float4 Fog_ColorNear : "ui_hidden=yes" = float4(1, 1, 1, 1);
[unique, Object] property float4 Fog_ColorFar : "ui_hidden=yes" = float4(0, 0, 0, 1);
[unique, Object] property float Edge_DepthSensibility : "ui_hidden=yes" = 2;
[unique, Object] property float Edge_NormalSensibility : "ui_hidden=yes" = 1;
[unique, Object] property float Edge_NormalThreshold : "ui_hidden=yes" = 0.01;

// Word r of block i sits at texel (i, r) of the 1024 x 4 table.
float4 shading_word(float block, float r)
{
    return tex2D(ShadingParams, float2((block + 0.5) / 1024.0, (r + 0.5) / 4.0));
}

fragment_out main(fragment_in i)
{
    fragment_out o;
    float4 g0 = tex2D(gbuf0, i.uv);
    float4 g2 = tex2D(gbuf2, i.uv);
    if (!gbuffer_has_surface(g2.a))
    {
        o.color = float4(g0.rgb, 1.0);
        return o;
    }
    float4 g1 = tex2D(gbuf1, i.uv);
    float4 g3 = tex2D(gbuf3, i.uv);
    float3 n = normalize(g1.xyz * 2.0 - 1.0);
    float depth = decode_gbuffer_depth(g2.xyz);
    float2 ndc = float2(i.uv.x / TexCoordK.x * 2.0 - 1.0, 1.0 - i.uv.y / TexCoordK.y * 2.0);
    float3 world = Eye_Pos.xyz + gbuffer_view_ray(ndc, EyeDir, ViewRay[0], ViewRay[1]) * depth;

    float block = decode_gbuffer_block(g1.a, g2.a);
    float4 w0 = shading_word(block, 0.0);
    float4 w1 = shading_word(block, 1.0);
    float4 w2 = shading_word(block, 2.0);
    float4 w3 = shading_word(block, 3.0);
    float3 cool_color = w0.rgb;
    float3 warm_color = w1.rgb;
    float3 edge_color = w2.rgb;
    float lum_min = w0.a;
    float lum_max = w1.a;
    float edge_k = w2.a;
    float edge_opacity = w3.a;

    float3 albedo = g0.rgb;
    if (lum_max > lum_min)
    {
        float lum = dot(albedo, float3(0.299, 0.587, 0.114));
        albedo *= clamp(lum, lum_min, lum_max) / max(lum, 0.001);
    }

    float shadow = lerp(1.0, g0.a, Shadow_Opacity);
    float lit0 = saturate(dot(n, -Light[0].xyz)) * Light[0].w * shadow;
    float lit1 = saturate(dot(n, -Light[1].xyz)) * Light[1].w;
    float ao = tex2D(AO, i.uv).r;
    float3 sky = texCUBE(Irradiance, n).rgb;
    float3 ambient = sky * Ambient.x * lerp(SSAO_Color.rgb, float3(1.0, 1.0, 1.0), ao);
    float lit = saturate(lit0 + lit1);
    float3 color = albedo * (lit0 + lit1 + ambient + g3.rgb);
    color += albedo * lerp(cool_color * CoolLevel, warm_color * WarmLevel, lit);

    // Edges where depth or normal jump between neighbours.
    float2 px = 1.0 / GbufSize;
    float3 n_right = normalize(tex2D(gbuf1, i.uv + float2(px.x, 0.0)).xyz * 2.0 - 1.0);
    float3 n_down = normalize(tex2D(gbuf1, i.uv + float2(0.0, px.y)).xyz * 2.0 - 1.0);
    float d_right = decode_gbuffer_depth(tex2D(gbuf2, i.uv + float2(px.x, 0.0)).xyz);
    float d_down = decode_gbuffer_depth(tex2D(gbuf2, i.uv + float2(0.0, px.y)).xyz);
    float depth_edge = (abs(d_right - depth) + abs(d_down - depth)) / max(depth, 0.001) * Edge_DepthSensibility;
    float normal_edge = ((1.0 - dot(n, n_right)) + (1.0 - dot(n, n_down))) * Edge_NormalSensibility;
    float edge = saturate(depth_edge + normal_edge - Edge_NormalThreshold);
    float3 edge_lit = edge_color * lerp(1.0, lit, edge_k);
    color = lerp(color, edge_lit, edge * edge_opacity);

    // Fog: by depth, by the distance off the course's axis, and below the course's base height.
    // Squared: the haze gathers towards the far plane, so the course just ahead stays clear.
    float fog_z = saturate((depth - Fog_ZNear) / max(Fog_ZFar - Fog_ZNear, 0.001));
    fog_z *= fog_z;
    float fog_x = saturate((abs(world.x) - Fog_XNear) / max(Fog_XFar - Fog_XNear, 0.001));
    float fog_y = saturate((Fog_YBase - world.y) / max(Fog_YBase - Fog_YBottom, 0.001));
    float fog = max(fog_z, max(fog_x, fog_y));
    float3 fog_color = lerp(Fog_ColorNear.rgb, Fog_ColorFar.rgb, fog);
    o.color = float4(lerp(color, fog_color, fog), 1.0);
    return o;
}
)SL";

// The post-effect reading each channel apart at every tap, whatever the offsets and the blur's step.
constexpr const char* ReferencePostEffect = R"SL(// The post-effect between the shaded picture and the back buffer: radial screen blur (by SBLURQUALITY,
// masked around the ship), chromatic offset, the filmic tone curve, the 32-cube colour look-up table
// (32 slices of 32 x 32 side by side), then film grain.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D ColorLut;
sampler2D Grain;
sampler2D Shaded;

[unique, Object] property float2 PixelSize : "ui_hidden=yes" = float2(0.0005, 0.0005);
[unique, Object] property float2 TexcoordScale : "ui_hidden=yes" = float2(1, 1);
[unique, Object] property float4 TonemapParam1 : "ui_hidden=yes" = float4(0.22, 0.3, 0.1, 0.2);
[unique, Object] property float4 TonemapParam2 : "ui_hidden=yes" = float4(0.01, 0.3, 1, 0);
[unique, Object] property float2 BlurCenter : "ui_hidden=yes" = float2(0.5, 0.5);
[unique, Object] property float BlurWidth : "ui_hidden=yes" = 5.5;
[unique, Object] property float BlurStrength : "ui_hidden=yes" = 0;
[unique, Object] property float2 BlurmaskCenter : "ui_hidden=yes" = float2(0.5, 0.5);
[unique, Object] property float GrainOffset : "ui_hidden=yes" = 0;
[unique, Object] property float GrainStrength : "ui_hidden=yes" = 0.02;
[unique, Object] property float4 ChromaOffset : "ui_hidden=yes" = float4(0, 0, 0, 0);

#if SBLURQUALITY == SBLURQUALITY_LOW
#define BLUR_TAPS 4
#elif SBLURQUALITY == SBLURQUALITY_MEDIUM
#define BLUR_TAPS 8
#elif SBLURQUALITY == SBLURQUALITY_HIGH
#define BLUR_TAPS 16
#else
#define BLUR_TAPS 0
#endif

float3 filmic(float3 x)
{
    float A = TonemapParam1.x, B = TonemapParam1.y, C = TonemapParam1.z, D = TonemapParam1.w;
    float E = TonemapParam2.x, F = TonemapParam2.y;
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

float3 color_lut(float3 c)
{
    c = saturate(c);
    float slice = c.b * 31.0;
    float s0 = floor(slice);
    float s1 = min(s0 + 1.0, 31.0);
    float2 inner = float2(c.r * 31.0 + 0.5, c.g * 31.0 + 0.5) / float2(1024.0, 32.0);
    float3 a = tex2D(ColorLut, inner + float2(s0 / 32.0, 0.0)).rgb;
    float3 b = tex2D(ColorLut, inner + float2(s1 / 32.0, 0.0)).rgb;
    return lerp(a, b, slice - s0);
}

float3 shaded_at(float2 uv)
{
    float2 suv = uv * TexcoordScale;
    float2 off = (uv - 0.5) * TexcoordScale;
    return float3(tex2D(Shaded, suv + off * ChromaOffset.x).r, tex2D(Shaded, suv + off * ChromaOffset.y).g,
                  tex2D(Shaded, suv + off * ChromaOffset.z).b);
}

fragment_out main(fragment_in i)
{
    fragment_out o;
    float3 c = shaded_at(i.uv);
#if BLUR_TAPS > 0
    // A zoom blur: each tap steps towards the centre by a share of the way there (BlurWidth thousandths
    // at full speed), so the centre of the view, where the course comes from, stays sharp and the
    // edges streak; more taps streak longer.
    float2 to_centre = BlurCenter - i.uv;
    float mask = saturate(length(i.uv - BlurmaskCenter) * 4.0);
    float2 step = to_centre * (0.001 * BlurWidth * BlurStrength * mask);
    float3 sum = c;
    for (int k = 1; k <= BLUR_TAPS; ++k)
        sum += shaded_at(i.uv + step * float(k));
    c = sum / float(BLUR_TAPS + 1);
#endif
    c = filmic(max(c, 0.0)) * TonemapParam2.z;
    c = color_lut(c);
    float g = tex2D(Grain, i.uv * 4.0 + float2(GrainOffset, GrainOffset * 0.618)).r - 0.5;
    o.color = float4(saturate(c + g * GrainStrength), 1.0);
    return o;
}
)SL";

// check_plain_forms() walks these rows in order, swapping in one program at a time and registering
// the content's material again before it compares, so a row is judged with the other programs as
// the content has them. A row added here is covered by that loop without further code. The first
// row has to stay "rp.ssao": the test of the ambient occlusion map takes it by index 0 and stops
// if the name differs. A row's pictures may differ from the content's by at most 1 of 255 in a
// channel, so a change to what a content program draws has to be made in its plain form as well.
constexpr ReferenceProgram ReferencePrograms[] = {
    {"rp.ssao", "rp-ssao.fs.sl", ReferenceSsao, false, false},
    {"rp.blur", "rp-blur.fs.sl", ReferenceBlur, true, false},
    {"rp.shading", "rp-shading.fs.sl", ReferenceShading, false, true},
    {"rp.post-effect", "rp-post-effect.fs.sl", ReferencePostEffect, false, false},
};

} // namespace qw_test
