// The fragment half: the vertex colour times one material tint.
fragment_in
{
    float4 position : POSITION;
    float4 color : COLOR0;
};

fragment_out
{
    float4 color : COLOR0;
};

[shared, Material] property float4 tint : "ui_editor=color" = float4(1, 1, 1, 1);

fragment_out main(fragment_in input)
{
    fragment_out o;
    o.color = input.color * tint;
    return o;
}
