#line 3 "matrix_swizzle.sl"
float4x4 m;
#line 5
float4 main() : SV_Target0 {
#line 7
    float2 diag = (m)._m00_m11;
    float2 corners = (m)._11_44;
    return float4(diag, corners);
};
