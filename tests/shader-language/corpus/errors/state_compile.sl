technique Main
{
    pass
    {
        VertexShader = build vs_main();
    }
}
