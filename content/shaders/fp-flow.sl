// The flow-fx tube's fragment program: the streak image's coverage picks between the dark and the lite
// colour, added to the scene, faded in at both ends of the tube and by the mission's intensity.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 along : TEXCOORD1;
};

fragment_out
{
    float4 color : COLOR0;
};

blending_preset = additive;

sampler2D Image;

[shared, Material] property float4 Color_Dark : "ui_editor=color" = float4(0, 0, 0, 0);
[shared, Material] property float4 Color_Lite : "ui_editor=color" = float4(1, 1, 1, 1);
[unique, Object] property float Intensity = 1;

fragment_out main(fragment_in i)
{
    fragment_out o;
    float4 t = tex2D(Image, i.uv);
    float k = t.r * t.a;
    float ends = sin(3.14159265 * saturate(i.along.y));
    o.color = lerp(Color_Dark, Color_Lite, k) * (ends * Intensity);
    return o;
}
