// The vertex half of the tinted pair: positions pass through, the vertex colour goes on.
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

vertex_out main(vertex_in input)
{
    vertex_out o;
    o.position = float4(input.position, 1.0);
    o.color = input.color;
    return o;
}
