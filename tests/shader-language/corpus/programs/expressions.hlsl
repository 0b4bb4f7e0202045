#line 3 "expressions.sl"
float4x4 m;
float3x3 r;
int flags;
uint mask;
#line 8
float4 main(float4 v : TEXCOORD0, float2 uv : TEXCOORD1) : SV_Target0 {
#line 10
    float a = (((v).x - (v).y) - (v).z);
    float b;
    float c;
    (b = (c = a));
    bool inside = ((a > 0) || ((b < 0) && (c == 0)));
    int bits = ((flags & 3) | (flags ^ 1));
    int inv = (~bits);
    uint wide = (mask + 2);
    float pick = ((((inside)?(a):((b > 0))))?(b):(c));
    float sum = (float )((a + b));
    float2 diag = float2((m)._m00, (m)._m11);
    float corner = (m)._44;
    float3 row = r[1];
    float3 col = float3((r)._12, (r)._22, (r)._32);
    bool2 flags2 = (inside).xx;
    float first = (((float4(a, b, c, 1) + v) + v)).x;
    (a++);
    (--b);
    float4 mixed = ((float4((v).zyx, 1.000000) * float4(diag, (row).xy)) + (col).xyzx);
    float scaled = (int )(((wide * 0.500000) + inv));
    return (mixed * (((((pick + sum) + corner) + first) + scaled) + (((flags2).y)?(1.000000):(0.000000))));
};
