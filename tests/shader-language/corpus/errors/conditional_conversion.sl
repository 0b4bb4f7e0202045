struct S { float a; };
S s;
float f;
void main()
{
    f = f > 0 ? s : f;
}
