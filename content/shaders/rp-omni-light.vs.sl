// An omni light's quad: the unit quad scaled by the radius in the camera-facing basis World, pulled
// towards the eye by the radius so it covers the light's whole sphere on screen. When the sphere
// reaches the eye the quad is made wide enough to fill the view; a sphere wholly behind the eye draws
// nothing. Its depth is the sphere's far side under the G-buffer's projection (DepthViewProj), held
// inside the depth range rather than clipped by it: against the G-buffer's depth, the surfaces beyond
// the sphere, which the light leaves unlit, fail the test before the light's program runs.
vertex_in
{
    float3 position : POSITION;
};

vertex_out
{
    float4 position : POSITION;
    float4 clip : TEXCOORD0;
    float3 view : TEXCOORD1;
    float3 centre : TEXCOORD2;
};

[global, View] property float4x4 View : "ui_hidden=yes";
[global, View] property float4x4 ViewProj : "ui_hidden=yes";
[global, View] property float4x4 DepthViewProj : "ui_hidden=yes";
[unique, Object] property float4x4 World : "ui_hidden=yes";
[unique, Object] property float Radius : "ui_hidden=yes" = 10;

vertex_out main(vertex_in i)
{
    vertex_out o;
    float4 centre_world = mul(World, float4(0.0, 0.0, 0.0, 1.0));
    float3 centre = mul(View, centre_world).xyz;
    float r = max(Radius, 0.0);
    float near_z = centre.z - r;
    float half_size = centre.z < -r ? 0.0 : (near_z < 0.1 ? 1000.0 : r);
    float quad_z = max(near_z, 0.1);
    float4 corner = mul(World, float4(i.position.x * half_size, i.position.y * half_size, quad_z - centre.z, 1.0));
    float4 clip = mul(ViewProj, corner);
    float4 far_side = mul(DepthViewProj, mul(World, float4(0.0, 0.0, max(centre.z + r, quad_z) - centre.z, 1.0)));
    o.position = float4(clip.x, clip.y, saturate(far_side.z / far_side.w) * clip.w, clip.w);
    o.clip = o.position;
    o.view = mul(View, corner).xyz;
    o.centre = centre;
    return o;
}
