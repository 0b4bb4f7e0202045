// The skinned material's vertex program: each vertex blends up to four bone matrices of the element's
// palette ("BoneWeight", slot i the element's i-th bone) by its weights, then World and ViewProjection
// place it. LIGHTING=PERVERTEX shades it as the mesh material does. The palette holds 63 matrices: a
// program's constant buffer is at most 255 registers (its count is one byte in the program binary), and
// 64 matrices would take 256.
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
[unique, Skin] property float4x4 BoneWeight[63] : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
    float4 p = float4(i.position, 1.0);
    float4 n = float4(i.normal, 0.0);
    float4 skinned_pos = float4(0.0, 0.0, 0.0, 0.0);
    float4 skinned_n = float4(0.0, 0.0, 0.0, 0.0);
    for (int k = 0; k < 4; ++k)
    {
        // A matrix array is read straight from its buffer, one register a column: the engine's rows
        // arrive as columns, so the vector goes on the left.
        float4x4 bone = BoneWeight[i.bones[k]];
        skinned_pos += i.weights[k] * mul(p, bone);
        skinned_n += i.weights[k] * mul(n, bone);
    }
    // Weights that do not add up to one still give a point.
    skinned_pos = float4(skinned_pos.xyz / max(skinned_pos.w, 0.000001), 1.0);
    float4 world_pos = mul(World, skinned_pos);
    o.position = mul(ViewProjection, world_pos);
#if LIGHTING == PERVERTEX
    float3 wn = normalize(mul(World, float4(skinned_n.xyz, 0.0)).xyz);
    float lit = saturate(dot(wn, -DominantLightDir.xyz));
    o.shade = float4(AmbientColor.rgb + DominantLightColor.rgb * lit, 1.0);
#else
    o.shade = float4(1.0, 1.0, 1.0, 1.0);
#endif
    o.uv = i.uv;
    return o;
}
