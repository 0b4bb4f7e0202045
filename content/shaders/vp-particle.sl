// The particle material's vertex program: the systems write every corner in world space already, so
// the program only projects it.
vertex_in
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};

vertex_out
{
    float4 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

[global, View] property float4x4 ViewProjection : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = mul(ViewProjection, float4(i.position, 1.0));
    o.color = i.color;
    o.uv = i.uv;
    return o;
}
