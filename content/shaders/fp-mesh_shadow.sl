// The shadow pass of the mesh materials: casters only write depth; the colour is black.
fragment_in
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = float4(0.0, 0.0, 0.0, 1.0);
    return o;
}
