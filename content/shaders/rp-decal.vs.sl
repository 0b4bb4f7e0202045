// The decal's unit box in view space and on screen; the fragment program finds the surface behind it.
vertex_in
{
    float3 position : POSITION;
};

vertex_out
{
    float4 position : POSITION;
    float4 clip : TEXCOORD0;
    float3 view : TEXCOORD1;
};

[unique, Object] property float4x4 WorldView : "ui_hidden=yes";
[unique, Object] property float4x4 WorldViewProj : "ui_hidden=yes";

vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = mul(WorldViewProj, float4(i.position, 1.0));
    o.clip = o.position;
    o.view = mul(WorldView, float4(i.position, 1.0)).xyz;
    return o;
}
