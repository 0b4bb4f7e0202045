// stage: fragment
// Matrix members taken several at a time, in both spellings.
float4x4 m;

float4 main() : COLOR0
{
    float2 diag = m._m00_m11;
    float2 corners = m._11_44;
    return float4(diag, corners);
}
