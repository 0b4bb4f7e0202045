// Debug text vertices: one transform to clip space; texture coordinates and colour go on.
vertex_in
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};

vertex_out
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};

// Registers hold the matrix rows, so the row vector goes on the left.
[shared, Frame] property float4x4 XForm;

vertex_out main(vertex_in input)
{
    vertex_out o;
    o.position = mul(float4(input.position, 1.0), XForm);
    o.uv = input.uv;
    o.color = input.color;
    return o;
}
