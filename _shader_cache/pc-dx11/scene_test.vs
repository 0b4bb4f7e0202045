#line 1 "scene_test.vs"
cbuffer Move : register(b0) { float4 offset; float4 tint; };
struct vertex_in { float3 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
struct vertex_out { float4 color : COLOR0; float2 uv : TEXCOORD0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4(i.position.xy + offset.xy, i.position.z, 1.0);
  o.color = i.color * tint;
  o.uv = i.uv;
  return o;
}
