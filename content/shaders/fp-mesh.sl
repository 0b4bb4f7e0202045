// The mesh material's fragment program: the material colour times the vertex shade, blended over
// what is there with BLEND=BLEND_ALPHA. Shade is set through an indirection by presets.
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

#if BLEND == BLEND_ALPHA
blending_preset = alpha;
#endif

[shared, Material] property float4 DiffuseColor : "ui_editor=color" = float4(1, 1, 1, 1);
[shared, Material] property float Shade : "indirection=shading";

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = DiffuseColor * i.shade;
    return o;
}
