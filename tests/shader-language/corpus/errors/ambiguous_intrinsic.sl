bool3 mask;
void main()
{
    bool b = any(mask);
}
