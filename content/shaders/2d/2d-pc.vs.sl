// The 2-D layer's line vertices: the same projection as the textured ones, colour only.
vertex_in
{
    float3 position : POSITION;
    float4 color : COLOR0;
};

vertex_out
{
    float4 position : POSITION;
    float4 color : COLOR0;
};

[unique, XForm] property float4 xform[4];

vertex_out main(vertex_in input)
{
    vertex_out o;
    float4 p = float4(input.position, 1.0);
    o.position = float4(dot(xform[0], p), dot(xform[1], p), dot(xform[2], p), dot(xform[3], p));
    o.color = input.color;
    return o;
}
