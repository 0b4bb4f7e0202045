// The mesh materials' G-buffer pass: colour and the light the variance shadow map lets through, the
// normal, the view depth and the shading block (see gbuffer.slh). MESH_DIFFUSE_MAP (fp-mesh_tex_gbuffer.sl)
// multiplies the colour by the diffuse map. Alpha-blended variants keep only their mostly opaque
// fragments (alpha 0.5 and up) here; the faint ones are left to the forward pass, which blends them over
// the shaded picture, so the G-buffer keeps what lies behind them.
#include "gbuffer.slh"

fragment_in
{
    float4 position : POSITION;
    float4 world : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
    float4 normal : COLOR1;
    float4 depth : COLOR2;
    float4 light : COLOR3;
};

sampler2D Shadow;
#ifdef MESH_DIFFUSE_MAP
sampler2D DiffuseMap;
#endif

[global, View] property float4x4 Shadow_ViewProjection : "ui_hidden=yes";
[global, View] property float Shadow_Threshold : "ui_hidden=yes" = 0.0005;
[global, View] property float Shadow_BleedingReduction : "ui_hidden=yes" = 0.1;
[shared, Material] property float4 DiffuseColor : "ui_editor=color" = float4(1, 1, 1, 1);
[shared, Material] property float Shade : "indirection=shading";

// Chebyshev's bound on the moments (z, z^2), with the light-bleeding cut.
float shadow_visibility(float3 world)
{
    float4 s = mul(Shadow_ViewProjection, float4(world, 1.0));
    float2 uv = float2(s.x * 0.5 + 0.5, 0.5 - s.y * 0.5);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || s.z > 1.0)
        return 1.0;
    float2 m = tex2D(Shadow, uv).xy;
    if (s.z <= m.x)
        return 1.0;
    float variance = max(m.y - m.x * m.x, Shadow_Threshold);
    float d = s.z - m.x;
    float p = variance / (variance + d * d);
    return saturate((p - Shadow_BleedingReduction) / (1.0 - Shadow_BleedingReduction));
}

fragment_out main(fragment_in i)
{
    fragment_out o;
#ifdef MESH_DIFFUSE_MAP
    float4 albedo = tex2D(DiffuseMap, i.uv) * DiffuseColor;
#else
    float4 albedo = DiffuseColor;
#endif
#if defined(BLEND_ALPHA) && BLEND == BLEND_ALPHA
    if (albedo.a < 0.5)
        discard;
#endif
    float2 block = encode_gbuffer_block(Shade);
    o.color = float4(albedo.rgb, shadow_visibility(i.world.xyz));
    o.normal = float4(normalize(i.normal) * 0.5 + 0.5, block.x);
    o.depth = float4(encode_gbuffer_depth(i.world.w), block.y);
    o.light = float4(0.0, 0.0, 0.0, 1.0);
    return o;
}
