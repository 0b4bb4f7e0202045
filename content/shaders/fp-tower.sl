// The tower material drawn forward: the greeble colour in the vertex's light, plus the glow.
#include "tower.slh"

fragment_in
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float4 world : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float2 uv : TEXCOORD0;
};

fragment_out
{
    float4 color : COLOR0;
};

fragment_out main(fragment_in i)
{
    fragment_out o;
    float4 albedo = tower_albedo(i.world.xyz, normalize(i.normal));
    o.color = float4(albedo.rgb * (i.shade.rgb + GlowColor.rgb), 1.0);
    return o;
}
