// The render pipeline's fill: one colour over the quad, with rp-quad-depth.vs.sl at the quad's depth.
// Drawn with the depth test passing always, it clears the part of a target its scissor holds.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

[unique, Object] property float4 FillColor : "ui_hidden=yes" = float4(0, 0, 0, 0);

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = FillColor;
    return o;
}
