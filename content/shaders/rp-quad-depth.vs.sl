// The unit quad of a full-screen pass at a depth of its own (QuadDepth), so that the depth test can keep
// the pass to the pixels that hold a surface, or to those that do not.
vertex_in
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

vertex_out
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

[unique, Object] property float QuadDepth : "ui_hidden=yes" = 0.5;

vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = float4(i.position.xy, QuadDepth, 1.0);
    o.uv = i.uv;
    return o;
}
