pipeline
{
    BlendMode = AlphaBlend;
    CullMode = CCW;
}
