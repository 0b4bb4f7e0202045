// Debug solid mesh vertices: placed by World, then ViewProjection; lit by one direction with a
// quarter of ambient so faces turned away stay visible.
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 color : COLOR0;
};

vertex_out
{
    float4 position : POSITION;
    float4 color : COLOR0;
};

[shared, Frame] property float4x4 ViewProjection;
[shared, Frame] property float4x4 World;
[shared, Frame] property float4 LightDir;

vertex_out main(vertex_in input)
{
    vertex_out o;
    float4 world_pos = mul(World, float4(input.position, 1.0));
    o.position = mul(ViewProjection, world_pos);
    float3 n = normalize(mul(World, float4(input.normal, 0.0)).xyz);
    float light = max(dot(n, -LightDir.xyz), 0.0) + 0.25;
    o.color = float4(input.color.xyz * light, 1.0);
    return o;
}
