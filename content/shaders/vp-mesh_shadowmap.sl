// The mesh materials' shadow pass: the shadow camera's orthographic projection, the same matrix the
// G-buffer pass samples the map through. With MESH_SKINNED defined (vp-skinned_shadowmap.sl) the
// vertex follows its bones first.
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
    float depth : TEXCOORD0;
};

[global, View] property float4x4 ShadowCaster_ViewProjection : "ui_hidden=yes";
[unique, Object] property float4x4 World : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
#ifdef MESH_SKINNED
    float4 object_pos = skin_point(i.position, i.weights, i.bones);
#else
    float4 object_pos = float4(i.position, 1.0);
#endif
    o.position = mul(ShadowCaster_ViewProjection, mul(World, object_pos));
    o.depth = o.position.z / o.position.w;
    return o;
}
