// stage: fragment
// System values as arguments and output arguments; VPOS, VFACE and DEPTH are renamed.
float4 main(float4 screen : VPOS, bool front : VFACE, float2 uv : TEXCOORD3, out float depth : DEPTH) : COLOR
{
    depth = screen.z;
    return front ? float4(uv, 0, 1) : float4(1, 0, 0, 1);
}
