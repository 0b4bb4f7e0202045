// Debug line and shape vertices: one transform to clip space, the colour goes on.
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

[shared, Frame] property float4x4 XForm;

vertex_out main(vertex_in input)
{
    vertex_out o;
    o.position = mul(XForm, float4(input.position, 1.0));
    o.color = input.color;
    return o;
}
