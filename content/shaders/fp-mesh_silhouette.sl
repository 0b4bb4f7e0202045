// The silhouette pass: the ship's mask, white where it covers the target.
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

fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}
