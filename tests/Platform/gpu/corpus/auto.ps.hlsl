#line 1 "auto.sl"
float4 global_tint;
Texture2D first_texture; SamplerState first_sampler;
Texture2D second_texture; SamplerState second_sampler;
#line 5
float4 main(float2 uv : TEXCOORD0) : SV_Target0 {
    return ((global_tint * first_texture.Sample(first_sampler, uv)) * second_texture.Sample(second_sampler, uv));
};
