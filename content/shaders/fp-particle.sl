// The particle material's fragment program: the particle image's texel times the vertex colour, blended
// as the BLEND pin says. The image's sampler is "Albedo", the slot the systems fill with their image.
fragment_in
{
    float4 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

#if BLEND == BLEND_ALPHA
blending_preset = alpha;
#elif BLEND == BLEND_ADDITIVE
blending_preset = additive;
#endif

sampler2D Albedo;

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = tex2D(Albedo, i.uv) * i.color;
#if BLEND == BLEND_ADDITIVE
    // The additive preset adds the colour as it stands (one, one): the image's alpha scales it here, or
    // the clear texels round a soft image would light its whole square.
    o.color.rgb = o.color.rgb * o.color.a;
#endif
    return o;
}
