// Debug line and shape pixels: the interpolated vertex colour.
fragment_in
{
    float4 position : POSITION;
    float4 color : COLOR0;
};

fragment_out
{
    float4 color : COLOR0;
};

fragment_out main(fragment_in input)
{
    fragment_out o;
    o.color = input.color;
    return o;
}
