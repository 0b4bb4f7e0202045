// stage: fragment
// Texture lookups on global samplers: 2-D, cube, explicit level, and a truncated coordinate.
sampler2D albedo;
sampler sheet;
samplerCUBE sky;

float4 main(float3 dir : TEXCOORD0, float2 uv : TEXCOORD1) : COLOR0
{
    float4 a = tex2D(albedo, uv);
    float4 b = tex2D(sheet, dir);
    float4 c = texCUBE(sky, dir);
    float4 d = tex2Dlod(albedo, uv, 2.0);
    return a + b + c + d;
}
