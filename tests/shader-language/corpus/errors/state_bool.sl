technique Main
{
    pass
    {
        ZEnable = maybe;
    }
}
