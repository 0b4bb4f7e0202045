#line 1 "include/lib/skinning.h"
cbuffer Bones : register(b2)
{
    float4x4 bones[4];
};
#line 6
float4 skin(float4 p, float4 w) {
#line 8
    return ((mul(p, bones[0]) * (w).x) + (mul(p, bones[1]) * (w).y));
};
#line 1 "include/missing/fallback.h"
float fallback_w() {
#line 3
    return 1.000000;
};
#line 10 "preprocess.sl"
struct
#line 10
vertex_in
#line 10
{
#line 10
    float4 position : POSITION;
#line 12
    float4 weights : BLENDWEIGHT;
};
#line 18
struct
#line 18
vertex_out
#line 18
{
#line 18
    float4 position : SV_Position;
};
#line 21
vertex_out main(vertex_in input) {
#line 23
    vertex_out o;
#line 25
    ((o).position = (skin((input).position, (input).weights) * 2.000000));
#line 29
    (((o).position).w = fallback_w());
    return o;
};
