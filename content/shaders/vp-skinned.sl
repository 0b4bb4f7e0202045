// The skinned material's vertex program: the vertex follows its bones (skinning.slh), then World and
// ViewProjection place it. LIGHTING=PERVERTEX shades it as the mesh material does.
#include "skinning.slh"

vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 weights : BLENDWEIGHT;
    uint4 bones : BLENDINDICES;
};

vertex_out
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float2 uv : TEXCOORD0;
};

[global, View] property float4x4 ViewProjection : "ui_hidden=yes";
[global, View] property float4 DominantLightDir : "ui_hidden=yes" = float4(0, 0, 1, 0);
[global, View] property float4 DominantLightColor : "ui_hidden=yes" = float4(1, 1, 1, 1);
[global, View] property float4 AmbientColor : "ui_hidden=yes" = float4(0, 0, 0, 1);
[unique, Object] property float4x4 World : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
    float4 world_pos = mul(World, skin_point(i.position, i.weights, i.bones));
    o.position = mul(ViewProjection, world_pos);
#if LIGHTING == PERVERTEX
    float3 wn = normalize(mul(World, float4(skin_vector(i.normal, i.weights, i.bones), 0.0)).xyz);
    float lit = saturate(dot(wn, -DominantLightDir.xyz));
    o.shade = float4(AmbientColor.rgb + DominantLightColor.rgb * lit, 1.0);
#else
    o.shade = float4(1.0, 1.0, 1.0, 1.0);
#endif
    o.uv = i.uv;
    return o;
}
