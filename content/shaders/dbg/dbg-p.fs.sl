// Debug wire pixels: one colour for the whole mesh.
fragment_in
{
    float4 position : POSITION;
};

fragment_out
{
    float4 color : COLOR0;
};

[shared, Frame] property float4 Color = float4(1, 1, 1, 1);

fragment_out main(fragment_in input)
{
    fragment_out o;
    o.color = Color;
    return o;
}
