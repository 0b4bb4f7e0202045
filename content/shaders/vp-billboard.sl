// The billboard material's vertex program. Each corner is laid out from the billboard's centre along
// the view's right and up axes, so the quad always faces the camera; the offset then pulls the whole
// quad towards the eye along the view axis, which keeps a billboard in front of what it sits on.
vertex_in
{
    float3 centre : POSITION;
    float2 corner : TEXCOORD0;
    float offset : TEXCOORD1;
    float2 uv : TEXCOORD2;
    float4 color : COLOR0;
};

vertex_out
{
    float4 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

[global, View] property float4x4 ViewProjection : "ui_hidden=yes";
[global, View] property float4 BillboardRight : "ui_hidden=yes" = float4(1, 0, 0, 0);
[global, View] property float4 BillboardUp : "ui_hidden=yes" = float4(0, 1, 0, 0);
[global, View] property float4 BillboardNormal : "ui_hidden=yes" = float4(0, 0, 1, 0);

vertex_out main(vertex_in i)
{
    vertex_out o;
    float3 p = i.centre + BillboardRight.xyz * i.corner.x + BillboardUp.xyz * i.corner.y - BillboardNormal.xyz * i.offset;
    o.position = mul(ViewProjection, float4(p, 1.0));
    o.color = i.color;
    o.uv = i.uv;
    return o;
}
