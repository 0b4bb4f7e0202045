// Screen-space ambient occlusion from the G-buffer: points around the pixel, turned by the noise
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
    float cos_scale = 1.0 / max(AO_NormalCosMax - AO_NormalCosMin, 0.001);
    for (int k = 0; k < 8; ++k)
    {
        float a = float(k) * 0.785398;
        float2 dir = float2(cos(a), sin(a));
        dir = float2(dir.x * turn.x - dir.y * turn.y, dir.x * turn.y + dir.y * turn.x);
        float2 suv = i.uv + dir * radius * (0.5 + 0.0625 * float(k));
        float4 s2 = tex2D(Depth, suv * TexcoordScale);
        float sd = decode_gbuffer_depth(s2.xyz);
        float3 v = ao_world(suv, sd) - p;
        float len = length(v);
        // One division for the cosine instead of three for the unit vector.
        float c = dot(n, v) / max(len, 1e-30);
        // Branch-free: a sample without a surface or out of the depth band adds nothing.
        bool counts = gbuffer_has_surface(s2.a) && len >= AO_DepthDiffMin && len <= AO_DepthDiffMax;
        occlusion += counts ? saturate((c - AO_NormalCosMin) * cos_scale) : 0.0;
    }
    float ao = 1.0 - occlusion / 8.0;
    o.color = float4(ao, ao, ao, 1.0);
    return o;
}
