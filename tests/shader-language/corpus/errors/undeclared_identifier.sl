void main()
{
    float a = b;
}
