// stage: fragment
// User functions with overloads, default and out arguments, and the common intrinsics.
float shade(float x) { return x * 0.5; }
float3 shade(float3 x, float k = 2.0) { return x * k; }
void split(float4 v, out float3 rgb, out float alpha)
{
    rgb = v.rgb;
    alpha = v.a;
}

float4 main(float3 n : TEXCOORD0, float4 c : COLOR0) : COLOR0
{
    float3 rgb;
    float alpha;
    split(c, rgb, alpha);
    float3 l = normalize(n);
    float d = max(dot(l, float3(0, 0, 1)), 0.0);
    float3 blend = lerp(rgb, shade(rgb), float3(d, d, d));
    float s;
    float co;
    sincos(d, s, co);
    clip(alpha - 0.1);
    float3 refl = reflect(-l, float3(0, 1, 0));
    float specular = pow(saturate(refl.z), 16.0);
    float4 result = float4(0, 0, 0, 0);
    for (int i = 0; i < 3; i++)
    {
        if (i == 1)
            continue;
        result.x += shade(float(i));
        if (result.x > 4)
        {
            break;
        }
    }
    if (alpha < 0.01)
    {
        discard;
    }
    else
    {
        result.w = alpha;
    }
    result.xyz += blend * (s + co) + specular + abs(frac(d)) + step(0.5, d) + smoothstep(0.0, 1.0, d);
    return clamp(result, 0.0, float4(1, 1, 1, 1));
}
