void main()
{
    float a = 1.0;
