#line 5 "system_values.sl"
struct
#line 5
fragment_in
#line 5
{
#line 5
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
#line 11
struct
#line 11
fragment_out
#line 11
{
#line 11
    float4 color : SV_Target;
};
#line 14
fragment_out main(fragment_in input) {
#line 16
    fragment_out o;
    ((o).color = float4((input).uv, ((input).position).z, 1));
    return o;
};
