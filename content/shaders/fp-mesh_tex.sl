// The textured mesh material's fragment program: the diffuse map times the material colour and the
// vertex shade.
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

sampler2D DiffuseMap;

[shared, Material] property float4 DiffuseColor : "ui_editor=color" = float4(1, 1, 1, 1);
[shared, Material] property float Shade : "indirection=shading";

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = tex2D(DiffuseMap, i.uv) * DiffuseColor * i.shade;
    return o;
}
