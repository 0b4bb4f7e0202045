// The shadow pass's variance map: the depth and its square.
fragment_in
{
    float4 position : POSITION;
    float depth : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = float4(i.depth, i.depth * i.depth, 0.0, 0.0);
    return o;
}
