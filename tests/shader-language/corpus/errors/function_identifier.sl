float4 v;
void main()
{
    float x = v.x(1);
}
