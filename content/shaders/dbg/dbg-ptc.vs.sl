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

// Registers hold the matrix rows: the matrix acts on the column vector on its right.
[shared, Frame] property float4x4 XForm;

vertex_out main(vertex_in input)
{
    vertex_out o;
    o.position = mul(XForm, float4(input.position, 1.0));
    o.uv = input.uv;
    o.color = input.color;
    return o;
}
