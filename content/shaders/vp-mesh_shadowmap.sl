// The mesh materials' shadow pass: the shadow camera's orthographic projection, the same matrix the
// G-buffer pass samples the map through.
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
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
    o.position = mul(ShadowCaster_ViewProjection, mul(World, float4(i.position, 1.0)));
    o.depth = o.position.z / o.position.w;
    return o;
}
