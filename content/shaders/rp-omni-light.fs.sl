// An omni light added to the lighting buffer: the G-buffer surface under the pixel, back in view space,
// is lit by Color x (1 - distance / radius)^2 inside the radius and not at all beyond it. RadiusD, the
// described radius over 1500, is the least radius the falloff divides by, so a light shimmering down to
// nothing stays finite. Pixels without a surface get nothing.
#include "gbuffer.slh"

fragment_in
{
    float4 position : POSITION;
    float4 clip : TEXCOORD0;
    float3 view : TEXCOORD1;
    float3 centre : TEXCOORD2;
};

fragment_out
{
    float4 color : COLOR0;
};

blending_preset = additive;
write_mask = rgb;

sampler2D Depth;

[global, View] property float2 TexcoordScale : "ui_hidden=yes" = float2(1, 1);
[unique, Object] property float Radius : "ui_hidden=yes" = 10;
[unique, Object] property float RadiusD : "ui_hidden=yes" = 0.0066667;
[unique, Object] property float4 Color : "ui_hidden=yes" = float4(1, 1, 1, 1);

fragment_out main(fragment_in i)
{
    fragment_out o;
    float2 ndc = i.clip.xy / i.clip.w;
    float2 uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * TexcoordScale;
    float4 g = tex2D(Depth, uv);
    if (!gbuffer_has_surface(g.a))
        discard;
    float depth = decode_gbuffer_depth(g.xyz);
    float3 surface = i.view * (depth / i.view.z);
    float falloff = saturate(1.0 - length(surface - i.centre) / max(Radius, RadiusD));
    if (falloff <= 0.0)
        discard;
    o.color = float4(Color.rgb * (falloff * falloff), 0.0);
    return o;
}
