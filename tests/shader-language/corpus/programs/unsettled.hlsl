#line 3 "unsettled.sl"
Texture3D volume_texture; SamplerState volume_sampler;
Texture2D shadow_map_texture; SamplerState shadow_map_sampler;
#line 6
float4 lookup(sampler2D s, float2 uv) {
#line 8
    return tex2D(s, uv);
};
#line 11
float4 main(float3 p : TEXCOORD0) : SV_Target0 {
#line 13
    return ((tex3D(, p) + tex2Dproj(shadow_map_texture.Sample( shadow_map_sampler , float4(p, 1))) + lookup(shadow_map_texture.Sample( shadow_map_sampler , (p).xy));
};
