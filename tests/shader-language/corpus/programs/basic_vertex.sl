// stage: vertex
// A textured, vertex-coloured mesh with an instance offset.
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
    [instance] float4 offset : TEXCOORD4;
};

vertex_out
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
    float3 normal : TEXCOORD1;
};

cbuffer Camera : register(b0)
{
    float4x4 view_proj;
    float4x4 world;
    float4 tint;
};

vertex_out main(vertex_in input)
{
    vertex_out o;
    float4 world_pos = mul(float4(input.position + input.offset.xyz, 1.0), world);
    o.position = mul(world_pos, view_proj);
    o.uv = input.uv;
    o.color = input.color * tint;
    o.normal = normalize(mul(float4(input.normal, 0.0), world).xyz);
    return o;
}
