#line 1 "unused.sl"
cbuffer FP_Buffer0_t : register(b0)
{
    float4 FP_Buffer0[4];
};
cbuffer FP_Buffer2_t : register(b2)
{
    float4 FP_Buffer2[3];
};
static float4 unused_colour = FP_Buffer0[1];
Texture2D lonely_texture; SamplerState lonely_sampler;
Texture2D other_texture; SamplerState other_sampler;
#line 9
float4 main(float2 uv : TEXCOORD0) : SV_Target {
    return FP_Buffer2[2] * other_texture.Sample(other_sampler, uv);
};
