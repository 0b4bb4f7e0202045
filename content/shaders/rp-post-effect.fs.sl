// The post-effect between the shaded picture and the back buffer: radial screen blur (by SBLURQUALITY,
// masked around the ship), chromatic offset, the filmic tone curve, the 32-cube colour look-up table
// (32 slices of 32 x 32 side by side), then film grain. The pipeline draws the form without the blur
// while the blur does not move (no strength), CHROMA_FLAT while the three offsets are equal,
// CHROMA_NONE while they are nought and the picture is the window's size, and LUT_NEUTRAL while the
// look-up table is the identity.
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
#if CHROMA == CHROMA_FLAT || CHROMA == CHROMA_NONE
    // The pipeline picks this form when the three offsets are equal: one read holds all three channels.
    return tex2D(Shaded, suv + off * ChromaOffset.x).rgb;
#else
    return float3(tex2D(Shaded, suv + off * ChromaOffset.x).r, tex2D(Shaded, suv + off * ChromaOffset.y).g,
                  tex2D(Shaded, suv + off * ChromaOffset.z).b);
#endif
}

fragment_out main(fragment_in i)
{
    fragment_out o;
#if CHROMA == CHROMA_NONE
    // The pixel's own texel, which a filtered read at its centre returns too: a fetch costs the software
    // rasteriser a fraction of a filtered read.
    float3 c = tex2Dfetch(Shaded, int2(i.position.xy)).rgb;
#else
    float3 c = shaded_at(i.uv);
#endif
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
#if LUT == LUT_NEUTRAL
    // The identity table returns its input within half a level: its two reads give nothing.
    c = saturate(c);
#else
    c = color_lut(c);
#endif
    float g = tex2D(Grain, i.uv * 4.0 + float2(GrainOffset, GrainOffset * 0.618)).r - 0.5;
    o.color = float4(saturate(c + g * GrainStrength), 1.0);
    return o;
}
