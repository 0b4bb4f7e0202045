#line 3 "semantics_fragment.sl"
float4 main(float4 screen : SV_Position, bool front : SV_IsFrontFace, float2 uv : TEXCOORD3, out float depth : SV_Depth) : SV_Target {
#line 5
    (depth = (screen).z);
    return ((front)?(float4(uv, 0, 1)):(float4(1, 0, 0, 1)));
};
