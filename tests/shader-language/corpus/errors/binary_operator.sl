float4 v;
float4x4 m;
void main()
{
    v = v + m;
}
