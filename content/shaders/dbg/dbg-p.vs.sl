// Debug wire vertices: positions only.
vertex_in
{
    float3 position : POSITION;
};

vertex_out
{
    float4 position : POSITION;
};

[shared, Frame] property float4x4 XForm;

vertex_out main(vertex_in input)
{
    vertex_out o;
    o.position = mul(XForm, float4(input.position, 1.0));
    return o;
}
