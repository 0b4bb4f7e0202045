// Spine-model vertices: the model's plane placed and scaled by its transform, whose rows fill the
// first four registers of the block.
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

[unique, Model] property float4 XForm[4];

vertex_out main(vertex_in input)
{
    vertex_out o;
    float4 p = float4(input.position, 1.0);
    o.position = float4(dot(XForm[0], p), dot(XForm[1], p), dot(XForm[2], p), dot(XForm[3], p));
    o.uv = input.uv;
    o.color = input.color;
    return o;
}
