// The render pipeline's full-screen passes: the unit quad as it stands, in clip space.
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

vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}
