technique Main
{
    pass
    {
        ColorWriteEnable = Red |;
    }
}
