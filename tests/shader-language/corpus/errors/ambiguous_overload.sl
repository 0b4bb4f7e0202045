float dot(float3 a, float3 b)
{
    return a.x * b.x;
}
float3 n;
void main()
{
    float d = dot(n, n);
}
