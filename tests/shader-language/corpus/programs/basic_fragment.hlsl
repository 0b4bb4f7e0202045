#line 5 "basic_fragment.sl"
struct
#line 5
fragment_in
#line 5
{
    float4 position : SV_POSITION;
#line 6
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
    float3 normal : TEXCOORD1;
};
#line 13
struct
#line 13
fragment_out
#line 13
{
#line 13
    float4 color : SV_Target0;
};
#line 16
Texture2D albedo_texture; SamplerState albedo_sampler;
#line 18
cbuffer Light : register(b1)
{
    float4 light_dir;
    float4 ambient;
};
#line 24
fragment_out main(fragment_in input) {
#line 26
    fragment_out o;
    float4 base = (albedo_texture.Sample( albedo_sampler , (input).uv) * (input).color);
    float lambert = saturate(dot(normalize((input).normal), (-(light_dir).xyz)));
    ((o).color = float4(((base).rgb * ((ambient).rgb + lambert)), (base).a));
    return o;
};
