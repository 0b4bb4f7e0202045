// The texel of the model's atlas page times the slot colour.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D Page;

fragment_out main(fragment_in input)
{
    fragment_out o;
    o.color = tex2D(Page, input.uv) * input.color;
    return o;
}
