// The deferred shading pass: the G-buffer lit by two directional lights (the first through the shadow
// term the G-buffer pass stored), ambient light from the irradiance map times the ambient occlusion,
// cool-to-warm and edge shading from the surface's shading block, the omni lights' sum, then the near
// and far fog. Pixels without a surface keep their clear colour (the far fog colour); the pipeline draws
// them with the SURFACE_NONE form, kept apart by the depth test, so that they skip the lighting's reads.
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
[unique, Object] property float4 OneBlock0 : "ui_hidden=yes";
[unique, Object] property float4 OneBlock1 : "ui_hidden=yes";
[unique, Object] property float4 OneBlock2 : "ui_hidden=yes";
[unique, Object] property float4 OneBlock3 : "ui_hidden=yes";

// Word r of block i sits at texel (i, r) of the 1024 x 4 table.
float4 shading_word(float block, float r)
{
    return tex2D(ShadingParams, float2((block + 0.5) / 1024.0, (r + 0.5) / 4.0));
}

#if SURFACE == SURFACE_NONE
// Drawn where the depth test found nothing in the G-buffer pass: the clear colour as it stands.
fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = float4(tex2D(gbuf0, i.uv).rgb, 1.0);
    return o;
}
#else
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
#if BLOCKS == BLOCKS_ONE
    // The table holds one block (or none, all nought): its words come as values instead of reads.
    float4 w0 = OneBlock0;
    float4 w1 = OneBlock1;
#else
    float4 w0 = shading_word(block, 0.0);
    float4 w1 = shading_word(block, 1.0);
#endif
    float3 cool_color = w0.rgb;
    float3 warm_color = w1.rgb;
    float lum_min = w0.a;
    float lum_max = w1.a;

    float3 albedo = g0.rgb;
    if (lum_max > lum_min)
    {
        float lum = dot(albedo, float3(0.299, 0.587, 0.114));
        albedo *= clamp(lum, lum_min, lum_max) / max(lum, 0.001);
    }

    float shadow = lerp(1.0, g0.a, Shadow_Opacity);
    float lit0 = saturate(dot(n, -Light[0].xyz)) * Light[0].w * shadow;
    float lit1 = saturate(dot(n, -Light[1].xyz)) * Light[1].w;
#if AOMAP == AOMAP_READ
    float ao = tex2D(AO, i.uv).r;
#else
    // No AO map is made: the white texture the pass would read instead.
    float ao = 1.0;
#endif
    float3 sky = texCUBE(Irradiance, n).rgb;
    float3 ambient = sky * Ambient.x * lerp(SSAO_Color.rgb, float3(1.0, 1.0, 1.0), ao);
    float lit = saturate(lit0 + lit1);
    float3 color = albedo * (lit0 + lit1 + ambient + g3.rgb);
    color += albedo * lerp(cool_color * CoolLevel, warm_color * WarmLevel, lit);

#if EDGES == EDGES_ON
    // Edges where depth or normal jump between neighbours (no block of the table may have them: the
    // pipeline then draws the EDGES_NONE form, where they would add nothing).
#if BLOCKS == BLOCKS_ONE
    float4 w2 = OneBlock2;
    float4 w3 = OneBlock3;
#else
    float4 w2 = shading_word(block, 2.0);
    float4 w3 = shading_word(block, 3.0);
#endif
    float3 edge_color = w2.rgb;
    float edge_k = w2.a;
    float edge_opacity = w3.a;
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
#endif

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
#endif
