technique Main
{
    pass P0
    {
        Foo = 1;
    }
}
