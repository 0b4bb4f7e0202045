#line 3 "functions.sl"
float shade(float x) {
#line 3
    return (x * 0.500000);
};
#line 4
float3 shade(float3 x, float k = 2.000000) {
#line 4
    return (x * k);
};
#line 5
void split(float4 v, out float3 rgb, out float alpha) {
#line 7
    (rgb = (v).rgb);
    (alpha = (v).a);
};
#line 11
float4 main(float3 n : TEXCOORD0, float4 c : COLOR0) : SV_Target0 {
#line 13
    float3 rgb;
    float alpha;
    split(c, rgb, alpha);
    float3 l = normalize(n);
    float d = max(dot(l, float3(0, 0, 1)), 0.000000);
    float3 blend = lerp(rgb, shade(rgb), float3(d, d, d));
    float s;
    float co;
    sincos(d, s, co);
    clip((alpha - 0.100000));
    float3 refl = reflect((-l), float3(0, 1, 0));
    float specular = pow(saturate((refl).z), 16.000000);
    float4 result = float4(0, 0, 0, 0);
    for (int i = 0; (i < 3); (i++)) {
#line 28
        if ((i == 1)) {
            continue;
        }
#line 30
        ((result).x += shade(float(i)));
        if (((result).x > 4)) {
#line 33
            break;
        }
    }
    if ((alpha < 0.010000)) {
#line 38
        discard;
    }
    else {
#line 42
        ((result).w = alpha);
    }
    ((result).xyz += (((((blend * (s + co)) + specular) + abs(frac(d))) + step(0.500000, d)) + smoothstep(0.000000, 1.000000, d)));
    return clamp(result, 0.000000, float4(1, 1, 1, 1));
};
