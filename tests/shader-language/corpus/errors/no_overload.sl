float3 n;
void main()
{
    float d = dot(n);
}
