// The mesh materials' G-buffer pass: the world position, its view depth and the world normal.
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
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
    float4 world_pos = mul(World, float4(i.position, 1.0));
    o.position = mul(ViewProjection, world_pos);
    float4 view_pos = mul(View, world_pos);
    o.world = float4(world_pos.xyz, view_pos.z);
    o.normal = mul(World, float4(i.normal, 0.0)).xyz;
    o.uv = i.uv;
    return o;
}
