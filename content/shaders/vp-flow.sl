// The flow-fx tube's vertex program: the tube is placed and stretched round the ship by its World
// matrix. The streak coordinates are scaled and scrolled along the tube; the tube's own v (0 at its back
// end, 1 at its front) is kept for the fade at both ends.
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

vertex_out
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 along : TEXCOORD1;
};

[global, View] property float4x4 ViewProjection : "ui_hidden=yes";
[unique, Object] property float4x4 World : "ui_hidden=yes";
[shared, Material] property float2 TexcoordScale = float2(1, 1);
[unique, Object] property float TexcoordOffset = 0;

vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = mul(ViewProjection, mul(World, float4(i.position, 1.0)));
    o.uv = float2(i.uv.x * TexcoordScale.x, i.uv.y * TexcoordScale.y + TexcoordOffset);
    o.along = i.uv;
    return o;
}
