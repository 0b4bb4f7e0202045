// stage: fragment
// Forms the printers leave open: other texture intrinsics and samplers passed as arguments.
sampler3D volume;
sampler2D shadow_map;

float4 lookup(sampler2D s, float2 uv)
{
    return tex2D(s, uv);
}

float4 main(float3 p : TEXCOORD0) : COLOR0
{
    return tex3D(volume, p) + tex2Dproj(shadow_map, float4(p, 1)) + lookup(shadow_map, p.xy);
}
