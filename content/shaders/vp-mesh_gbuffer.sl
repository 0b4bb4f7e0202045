// The mesh materials' G-buffer pass: the world position, its view depth and the world normal. With
// MESH_SKINNED defined (vp-skinned_gbuffer.sl) the vertex follows its bones first.
#ifdef MESH_SKINNED
#include "skinning.slh"
#endif

vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
#ifdef MESH_SKINNED
    float4 weights : BLENDWEIGHT;
    uint4 bones : BLENDINDICES;
#endif
};

vertex_out
{
    float4 position : POSITION;
    float4 world : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float2 uv : TEXCOORD0;
};

[global, View] property float4x4 ViewProjection : "ui_hidden=yes";
[global, View] property float4x4 View : "ui_hidden=yes";
[unique, Object] property float4x4 World : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
#ifdef MESH_SKINNED
    float4 object_pos = skin_point(i.position, i.weights, i.bones);
    float3 object_normal = skin_vector(i.normal, i.weights, i.bones);
#else
    float4 object_pos = float4(i.position, 1.0);
    float3 object_normal = i.normal;
#endif
    float4 world_pos = mul(World, object_pos);
    o.position = mul(ViewProjection, world_pos);
    float4 view_pos = mul(View, world_pos);
    o.world = float4(world_pos.xyz, view_pos.z);
    o.normal = mul(World, float4(object_normal, 0.0)).xyz;
    o.uv = i.uv;
    return o;
}
