float f;
void main()
{
    f = ~f;
}
