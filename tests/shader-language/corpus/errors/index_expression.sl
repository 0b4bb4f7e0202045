float f;
void main()
{
    float x = f[0];
}
