// stage: fragment
// Samples a texture and lights it with one direction; the position field is hidden and re-added.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
    float3 normal : TEXCOORD1;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D albedo;

cbuffer Light : register(b1)
{
    float4 light_dir;
    float4 ambient;
};

fragment_out main(fragment_in input)
{
    fragment_out o;
    float4 base = tex2D(albedo, input.uv) * input.color;
    float lambert = saturate(dot(normalize(input.normal), -light_dir.xyz));
    o.color = float4(base.rgb * (ambient.rgb + lambert), base.a);
    return o;
}
