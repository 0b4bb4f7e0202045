/* Returns the constant 1.0 to a shader program that includes it. */
float fallback_w()
{
    return 1.0;
}
