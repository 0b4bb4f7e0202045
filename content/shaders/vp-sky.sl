// The sky dome's vertex program: the dome is placed around the camera by its World matrix; the image
// coordinates pass through (u round the horizon, v from the zenith down).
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
};

[global, View] property float4x4 ViewProjection : "ui_hidden=yes";
[unique, Object] property float4x4 World : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = mul(ViewProjection, mul(World, float4(i.position, 1.0)));
    o.uv = i.uv;
    return o;
}
