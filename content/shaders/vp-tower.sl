// The tower material's forward vertex program: the world position and normal for the greeble pattern,
// and the vertex's light from the dominant light and the ambient, as the mesh material lights per vertex.
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

vertex_out
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float4 world : TEXCOORD1;
    float3 normal : TEXCOORD2;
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
    float4 world_pos = mul(World, float4(i.position, 1.0));
    o.position = mul(ViewProjection, world_pos);
    float3 n = normalize(mul(World, float4(i.normal, 0.0)).xyz);
    float lit = saturate(dot(n, -DominantLightDir.xyz));
    o.shade = float4(AmbientColor.rgb + DominantLightColor.rgb * lit, 1.0);
    o.world = world_pos;
    o.normal = n;
    o.uv = i.uv;
    return o;
}
