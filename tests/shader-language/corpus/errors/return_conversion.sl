float2x2 rotation(float a)
{
    float4 v = float4(a, a, a, a);
    return v;
}
