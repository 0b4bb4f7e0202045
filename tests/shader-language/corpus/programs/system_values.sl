// stage: fragment
// A fragment input that names its position in system-value form, usable by both printers.
fragment_in
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : SV_Target;
};

fragment_out main(fragment_in input)
{
    fragment_out o;
    o.color = float4(input.uv, input.position.z, 1);
    return o;
}
