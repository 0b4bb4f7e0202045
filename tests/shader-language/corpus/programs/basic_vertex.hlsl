#line 5 "basic_vertex.sl"
struct
#line 5
vertex_in
#line 5
{
#line 5
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
    float4 offset : TEXCOORD4;
};
#line 14
struct
#line 14
vertex_out
#line 14
{
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
    float3 normal : TEXCOORD1;
#line 14
    float4 position : SV_Position;
};
#line 20
cbuffer Camera : register(b0)
{
    float4x4 view_proj;
    float4x4 world;
    float4 tint;
};
#line 27
vertex_out main(vertex_in input) {
#line 29
    vertex_out o;
    float4 world_pos = mul(float4(((input).position + ((input).offset).xyz), 1.000000), world);
    ((o).position = mul(world_pos, view_proj));
    ((o).uv = (input).uv);
    ((o).color = ((input).color * tint));
    ((o).normal = normalize((mul(float4((input).normal, 0.000000), world)).xyz));
    return o;
};
