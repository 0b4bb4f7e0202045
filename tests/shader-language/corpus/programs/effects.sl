// stage: fragment
// Render-state blocks are parsed and kept; none of them is printed.
blending_preset = Alpha;
write_mask = rgb;

technique Main
{
    pass P0
    {
        ZEnable = TRUE;
        ZFunc = lessequal;
        ColorWriteEnable = red | Green | 4;
        CullMode = None;
        VertexShader = compile vs_3_0 main();
    }
    pass
    {
        AlphaBlendEnable = 1;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        DepthBias = 0.5;
    }
}

pipeline Opaque
{
    BlendMode = AlphaBlend;
    DepthWrite = 0;
    CullMode = Back;
    DepthFunc = LessEqual;
}

sampler2D noise = sampler_state
{
    AddressU = Wrap;
    AddressV = Mirror;
    MinFilter = Linear;
    MipMapLodBias = 0.5f;
    MaxAnisotropy = 8;
};

stage Prepare
{
    float unused = 1.0;
}

float4 main(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(noise, uv);
}
