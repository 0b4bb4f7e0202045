#line 2 "material.sl"
Texture2D albedo_texture : register(t0); SamplerState albedo_sampler : register(s0);
Texture2D detail_texture : register(t3); SamplerState detail_sampler : register(s1);
TextureCube sky_texture : register(t1); SamplerState sky_sampler : register(s2);
#line 6
cbuffer FP_Buffer1_t : register(b1)
{
    float4 FP_Buffer1[2];
};
static float4 tint = FP_Buffer1[0];
static float detail_scale = (FP_Buffer1[1]).y;
#line 12
float4 main(float2 uv : TEXCOORD0, half4 color : COLOR0, float fog : FOG) : SV_Target0 {
#line 14
    float4 base = albedo_texture.Sample(albedo_sampler, uv);
    float4 sharp = albedo_texture.Sample(detail_sampler, uv);
    float4 detail = detail_texture.Sample(detail_sampler, (uv * detail_scale));
    float4 sky = sky_texture.SampleLevel(sky_sampler, float3(uv, 1), 0);
    return lerp((((base + sharp) * detail) * tint) * (float4 )(color), sky, fog);
};
