// A separable Gaussian blur along Direction, one texel step ResolutionInv; also blurs the shadow
// map's float moments. TexcoordScale maps the drawn area's coordinates onto the source.
fragment_in
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

sampler2D Source;

[unique, Object] property float2 Direction : "ui_hidden=yes" = float2(1, 0);
[unique, Object] property float2 ResolutionInv : "ui_hidden=yes" = float2(0.001, 0.001);
[unique, Object] property float2 TexcoordScale : "ui_hidden=yes" = float2(1, 1);

fragment_out main(fragment_in i)
{
    fragment_out o;
    float2 uv = i.uv * TexcoordScale;
    float2 step = Direction * ResolutionInv;
    float4 sum = tex2D(Source, uv) * 0.2270270;
    sum += (tex2D(Source, uv + step * 1.3846154) + tex2D(Source, uv - step * 1.3846154)) * 0.3162162;
    sum += (tex2D(Source, uv + step * 3.2307692) + tex2D(Source, uv - step * 3.2307692)) * 0.0702703;
    o.color = sum;
    return o;
}
