#line 1 "broken.sl"
float4 tint;
#line 20
float4 main(float2 uv : TEXCOORD0) : SV_Target {
    return tint * undeclared_thing;
};
