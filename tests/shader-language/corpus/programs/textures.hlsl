#line 3 "textures.sl"
Texture2D albedo_texture; SamplerState albedo_sampler;
Texture2D sheet_texture; SamplerState sheet_sampler;
TextureCube sky_texture; SamplerState sky_sampler;
#line 7
float4 main(float3 dir : TEXCOORD0, float2 uv : TEXCOORD1) : SV_Target0 {
#line 9
    float4 a = albedo_texture.Sample( albedo_sampler , uv);
    float4 b = sheet_texture.Sample( sheet_sampler , dir);
    float4 c = sky_texture.Sample( sky_sampler , dir);
    float4 d = albedo_texture.SampleLevel( albedo_sampler , uv, 2.000000);
    return (((a + b) + c) + d);
};
