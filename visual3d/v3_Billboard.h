#pragma once
// A camera-facing rectangle: an image (a texture or atlas regions, optionally animated), a size, a
// colour and an opacity. It owns no vertex buffer: each drawn frame it writes six vertices into the
// frame's dynamic vertex data and appends one transparent packet. The corners are given in the
// billboard's plane; the material's vertex program lays them along the view axes the per-view hook
// publishes ("BillboardRight", "BillboardUp", "BillboardNormal").
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Color.h"
#include "Core/core_FixedName.h"
#include "Core/core_Tween.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "render-dx11/rhi_TextureImage.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_Node3D.h"

namespace cam {
class Camera;
}

namespace viz3 {

class Material;
class MaterialPreset;
class MaterialVariant;

// What billboards and segment billboards share: blending signatures, colour clamps, frame animation and
// the per-view axes.
namespace billboard_detail {

// The texture slot of a preset that takes the billboard's frame: calc_hash("Albedo").
constexpr uint32_t FrameSlotHash = 0x2C3460D5u;

// The signature word of a "Blending" value (Opaque 1, Alpha 2, Additive 4), 0 for any other.
uint32_t blend_signature(uint32_t mode);
// At or below -0.001 is 0, at or above 1.001 is 1, anything between is kept.
float clamp_unit(float v);
uint32_t pack_color(float r, float g, float b, float a);
// Runs the tween from 0 to the frame count, so that a loop shows every frame for 1/fps, or makes it the
// still animation of frame 0.
void set_frame_animation(Tween& t, uint32_t type, float fps, uint32_t frame_count);
void set_still_animation(Tween& t);
inline uint32_t frame_index(const Tween& t, uint32_t frame_count)
{
  const float v = t.value();
  const uint32_t i = v > 0.0f ? uint32_t(v) : 0u;
  if (!frame_count || i < frame_count) return i;
  // The end value is the frame count: a loop that lands on it exactly is back at its first frame,
  // anything else stays on the last.
  return t.type() == AnimationLoop ? i % frame_count : frame_count - 1;
}
// Publishes the camera's forward, up and right axes to every material.
void publish_view_axes(const cam::Camera& camera);
// The shared sampler (wrap, linear, nearest mip) and depth state (test on, writes off), made once.
rhi::Handle shared_sampler_state();
rhi::Handle shared_depth_state();
// The variant of the default material for a "Blending" value, with the shared states made; null
// without the material.
MaterialVariant* blend_variant(Material* default_mat, uint32_t mode);
// The variant's packet for the pass, drawing the frame with the shared states; false when the variant
// has no such pass.
bool variant_packet(MaterialVariant* variant, const FixedName& pass, const rhi::TextureImage::Frame& frame,
                    rhi::RenderPacket* out);
// Room for count vertices in the frame's dynamic vertex data (at: their byte offset), or null when the
// ring is full (it has warned) or has no data.
void* alloc_frame_vertices(uint32_t vertex_size, uint32_t count, uint32_t* at);
// Appends the packet to the transparent packets and points the list's copy at two triangles of those
// vertices; that copy, or null when the list could not grow.
rhi::RenderPacket* add_frame_packet(const rhi::RenderPacket& packet, uint32_t at, uint32_t vertex_size,
                                    Array<rhi::RenderPacket>* transparent);

} // namespace billboard_detail

// A preset from the table is watched: when its package goes, the billboard lets go of it and draws
// with its blending variant again.
class Billboard : public Node3D, private MaterialPreset::Watcher {
public:
  static constexpr uint32_t VertexSize = 36;
  static constexpr uint32_t VertexCount = 6;
  static constexpr uint32_t PacketGrowStep = 1024;

  struct Vertex {
    float centre[3];
    float corner[2];
    float offset;
    float uv[2];
    uint32_t color; // 0xAABBGGRR
  };
  static_assert(sizeof(Vertex) == VertexSize);

  struct GlobalTexture {
    FixedName name;
    rhi::Handle texture = rhi::InvalidHandle;
  };

  Billboard();
  ~Billboard() override;

  const HString& type_name() const override;
  void add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>* opaque,
                           Array<rhi::RenderPacket>* transparent) override;
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;

  void set_image(const char* name);
  void set_size(float width, float height)
  {
    _width = width;
    _height = height;
  }
  void set_pivot_y(float value) { _pivot_y = value; }
  void set_offset(float value) { _offset = value; }
  // Null when the material or the variant cannot be had.
  MaterialVariant* set_blending(uint32_t mode);
  void set_color(const Color& c);
  void set_opacity(float value);
  void set_animation(uint32_t type, float fps);
  void reset_animation();
  void restart_animation();
  void stop_animation();
  // False (after the material table's warning) for an unknown preset.
  bool set_preset(const FixedName& material_uid, const FixedName& preset_uid);
  void clear_preset();
  void set_prop(const FixedName& name, const float* value);
  // Relative to the billboards' band of render priorities.
  void set_priority(int32_t relative) { Node3D::set_priority(10000 + relative); }

  // Textures every preset billboard binds by sampler name ("Depth" is the game's depth texture).
  static void set_global_texture(const char* name, rhi::Handle texture);
  static const Array<GlobalTexture>& global_textures();
  static void update_view(cam::Camera* camera);

  rhi::TextureImage& image() { return _image; }
  Tween& animation() { return _animation; }
  uint32_t packed_color() const { return _packed_color; }
  float opacity() const { return _opacity; }
  MaterialVariant* variant() const { return _mat_var; }
  MaterialPreset* preset() const { return _preset; }
  rhi::Handle preset_texture_set() const { return _preset_texture_set; }
  const Array<rhi::RenderPacket>& preset_packets() const { return _preset_packets; }

private:
  void release_preset_packets();
  void release_preset_texture_set();
  // The preset's packet for the pass, its texture set brought up to the frame; null when the preset
  // has no such pass.
  const rhi::RenderPacket* preset_packet(const FixedName& pass, const rhi::TextureImage::Frame& frame);
  void repack();

  void preset_gone(MaterialPreset* preset) override;

  // What a frame's packet reads comes first, together: ten thousand billboards do not stay in cache.
  MaterialVariant* _mat_var = nullptr;
  MaterialPreset* _preset = nullptr;
  uint32_t _packed_color = 0xFFFFFFFFu;
  // The size before the first set_size.
  float _width = 1.0f;
  float _height = 1.0f;
  float _pivot_y = 0.0f;
  float _offset = 0.0f;
  Tween _animation;
  rhi::TextureImage _image;
  float _color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float _opacity = 1.0f;
  rhi::Handle _preset_texture_set = rhi::InvalidHandle;
  rhi::Handle _preset_texture = rhi::InvalidHandle;
  Array<rhi::RenderPacket> _preset_packets;
};

} // namespace viz3
