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
    // The nine-texel kernel read at texel centres, so a point sampler and a linear one read the same
    // values (the shadow map's blur samples point by point, which is cheaper on float texels).
    float4 sum = tex2D(Source, uv) * 0.2270270;
    sum += (tex2D(Source, uv + step) + tex2D(Source, uv - step)) * 0.1945946;
    sum += (tex2D(Source, uv + step * 2.0) + tex2D(Source, uv - step * 2.0)) * 0.1216216;
    sum += (tex2D(Source, uv + step * 3.0) + tex2D(Source, uv - step * 3.0)) * 0.0540541;
    sum += (tex2D(Source, uv + step * 4.0) + tex2D(Source, uv - step * 4.0)) * 0.0162162;
    o.color = sum;
    return o;
}
