#line 33 "effects.sl"
Texture2D noise_texture; SamplerState noise_sampler;
#line 47
float4 main(float2 uv : TEXCOORD0) : SV_Target0 {
#line 49
    return noise_texture.Sample( noise_sampler , uv);
};
