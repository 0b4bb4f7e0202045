// A texture read only by its integer coordinates, beside one sampled as usual.
Texture2D picture : register(t2);
Texture2D lut : register(t0);
SamplerState lut_sampler : register(s1);

struct PS_IN
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

float4 main(PS_IN i) : SV_Target0
{
    float4 c = picture.Load(int3(int2(i.position.xy), 0));
    return c + lut.Sample(lut_sampler, i.uv);
}
