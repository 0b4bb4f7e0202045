float2 uv;
void main()
{
    float4 x = uv.xyzwx;
}
