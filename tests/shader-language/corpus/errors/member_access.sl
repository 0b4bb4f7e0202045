struct S { float a; };
S s;
void main()
{
    float x = s.b;
}
