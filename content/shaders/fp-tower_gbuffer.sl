// The tower material's G-buffer pass: the greeble colour with the light the variance shadow map lets
// through, the normal, the view depth and the block the preset names; the glow goes into the light
// target, which the shading pass adds to the surface's light.
#include "gbuffer.slh"
#include "tower.slh"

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

[global, View] property float4x4 Shadow_ViewProjection : "ui_hidden=yes";
[global, View] property float Shadow_Threshold : "ui_hidden=yes" = 0.0005;
[global, View] property float Shadow_BleedingReduction : "ui_hidden=yes" = 0.1;

// Chebyshev's bound on the moments (z, z^2), with the light-bleeding cut.
float tower_shadow(float3 world)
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
    float3 n = normalize(i.normal);
    float4 albedo = tower_albedo(i.world.xyz, n);
    float2 block = encode_gbuffer_block(ShadingParamIndex);
    o.color = float4(albedo.rgb, tower_shadow(i.world.xyz));
    o.normal = float4(n * 0.5 + 0.5, block.x);
    o.depth = float4(encode_gbuffer_depth(i.world.w), block.y);
    o.light = float4(GlowColor.rgb, 1.0);
    return o;
}
