// A decal: the G-buffer surface under the pixel, taken into the box's unit space; inside the box it shows
// the image rectangle (x across, y up the picture) times FillColor, and ContourColor on the outer tenth
// of the box's width and height. BLENDING_ALPHA blends by the result's alpha, BLENDING_SUBTRACTIVE takes
// the result away from the scene. BLUR_4TAP averages four image taps ImageBlurTexCoordOffset apart.
#include "gbuffer.slh"

fragment_in
{
    float4 position : POSITION;
    float4 clip : TEXCOORD0;
    float3 view : TEXCOORD1;
};

fragment_out
{
    float4 color : COLOR0;
};

// The colour target's alpha holds the shadow term the shading pass reads: a decal leaves it alone.
write_mask = rgb;

#if BLENDING == BLENDING_SUBTRACTIVE
blending_preset = subtractive;
#else
blending_preset = alpha;
#endif

sampler2D Aldedo;
sampler2D Depth;

[unique, Object] property float2 UV_Proj_K : "ui_hidden=yes" = float2(1, 1);
[unique, Object] property float ImageBlurTexCoordOffset : "ui_hidden=yes" = 0;
[unique, Object] property float4x4 View2Obj : "ui_hidden=yes";
[unique, Object] property float4 ImageTexCoord : "ui_hidden=yes" = float4(0, 1, 0, 1);
[unique, Object] property float4 FillColor : "ui_hidden=yes" = float4(1, 1, 1, 1);
[unique, Object] property float4 ContourColor : "ui_hidden=yes" = float4(1, 1, 1, 1);

fragment_out main(fragment_in i)
{
    fragment_out o;
    float2 ndc = i.clip.xy / i.clip.w;
    float2 uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * UV_Proj_K;
    float4 g = tex2D(Depth, uv);
    if (!gbuffer_has_surface(g.a))
        discard;
    float depth = decode_gbuffer_depth(g.xyz);
    float3 surface = i.view * (depth / i.view.z);
    float3 obj = mul(View2Obj, float4(surface, 1.0)).xyz;
    float3 a = abs(obj);
    if (max(a.x, max(a.y, a.z)) > 0.5)
        discard;
    float2 t = float2(obj.x + 0.5, 0.5 - obj.y);
    float2 tuv = float2(ImageTexCoord.x + t.x * ImageTexCoord.y, ImageTexCoord.z + t.y * ImageTexCoord.w);
#if BLUR == BLUR_4TAP
    float b = ImageBlurTexCoordOffset;
    float4 texel = (tex2D(Aldedo, tuv + float2(b, b)) + tex2D(Aldedo, tuv + float2(-b, b)) +
                    tex2D(Aldedo, tuv + float2(b, -b)) + tex2D(Aldedo, tuv + float2(-b, -b))) * 0.25;
#else
    float4 texel = tex2D(Aldedo, tuv);
#endif
    float4 tint = max(a.x, a.y) > 0.45 ? ContourColor : FillColor;
    o.color = texel * tint;
    return o;
}
