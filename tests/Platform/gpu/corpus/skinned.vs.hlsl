#line 3 "skinned.sl"
cbuffer VP_Buffer0_t : register(b0)
{
    float4 VP_Buffer0[5];
};
#line 1 "include/skinning.h"
cbuffer Bones : register(b2)
{
    float4x4 bones[4];
};
#line 8 "skinned.sl"
static float4x4 view_proj = float4x4(VP_Buffer0[0], VP_Buffer0[1], VP_Buffer0[2], VP_Buffer0[3]);
static float4 fog_params = VP_Buffer0[4];
struct
#line 10
vertex_in
#line 10
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 weights : BLENDWEIGHT;
    uint4 indices : BLENDINDICES;
    float4 color : COLOR0;
};
#line 20
struct
#line 20
vertex_out
#line 20
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    half4 color : COLOR0;
    float fog : FOG;
};
#line 28
float4 skin(float3 p, float4 w, uint4 i) {
    return ((((mul(float4(p, 1), bones[i.x]) * w.x) + (mul(float4(p, 1), bones[i.y]) * w.y)) + (mul(float4(p, 1), bones[i.z]) * w.z)) + (mul(float4(p, 1), bones[i.w]) * w.w));
};
#line 33
vertex_out main(vertex_in input) {
    vertex_out o;
    float4 world = skin((input).position, (input).weights, (input).indices);
    ((o).position = mul(world, view_proj));
    ((o).uv = (input).uv);
    ((o).color = (half4 )(((input).color * saturate(dot((input).normal, float3(0, 1, 0))))));
    ((o).fog = saturate((((o).position).z * (fog_params).x)));
    return o;
};
