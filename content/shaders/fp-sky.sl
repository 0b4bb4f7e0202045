// The sky dome's fragment program. The image is a mask, not a picture: red runs from the dark base
// colour (0) to the lite one (1), green and blue add the two sky objects' colours, so one image serves
// every level's lighting.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D Sky;

[shared, Material] property float4 Color_BaseDark : "ui_editor=color" = float4(0, 0, 0, 1);
[shared, Material] property float4 Color_BaseLite : "ui_editor=color" = float4(1, 1, 1, 1);
[shared, Material] property float4 Color_Object1 : "ui_editor=color" = float4(0, 0, 0, 0);
[shared, Material] property float4 Color_Object2 : "ui_editor=color" = float4(0, 0, 0, 0);

fragment_out main(fragment_in i)
{
    fragment_out o;
    float4 m = tex2D(Sky, i.uv);
    float3 c = lerp(Color_BaseDark.rgb, Color_BaseLite.rgb, m.r) + Color_Object1.rgb * m.g + Color_Object2.rgb * m.b;
    o.color = float4(c, 1.0);
    return o;
}
