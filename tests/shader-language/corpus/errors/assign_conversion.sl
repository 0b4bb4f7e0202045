float4 v;
float2x2 m;
void main()
{
    m = v;
}
