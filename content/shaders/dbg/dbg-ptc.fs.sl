// Debug text pixels: the font texel times the vertex colour.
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

sampler2D Image;

fragment_out main(fragment_in input)
{
    fragment_out o;
    o.color = tex2D(Image, input.uv) * input.color;
    return o;
}
