void main()
{
    while (true) { }
}
