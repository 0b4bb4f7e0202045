/* Blends a point through two bone matrices, weighted by w.x and w.y; BONES must be defined before
   the array is declared. */
cbuffer Bones : register(b2)
{
    float4x4 bones[BONES];
};

float4 skin(float4 p, float4 w)
{
    return mul(p, bones[0]) * w.x + mul(p, bones[1]) * w.y;
}
