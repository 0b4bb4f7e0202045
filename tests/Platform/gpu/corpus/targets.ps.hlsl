#line 3 "targets.sl"
struct
#line 3
fragment_out
#line 3
{
    float4 color : SV_Target0;
    float4 normal : SV_Target1;
    float4 extra : SV_Target3;
    float depth : SV_Depth;
};
#line 10
fragment_out main(float4 screen : SV_Position, bool front : SV_IsFrontFace, float2 uv : TEXCOORD0) {
    fragment_out o;
    ((o).color = ((front)?(float4(0, 1, 0, 1)):(float4(1, 0, 0, 1))));
    ((o).normal = float4((screen).xy * 0.01, 0, 1));
    ((o).extra = float4(uv, 1, 1));
    ((o).depth = (screen).z);
    return o;
};
