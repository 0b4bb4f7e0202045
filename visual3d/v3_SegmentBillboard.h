#pragma once
// An image stretched along a segment between two points of the node's local space, as a flat strip of
// a given width that turns about the segment towards the eye of the view being drawn. Like a billboard
// it writes its six vertices into the frame's dynamic vertex data and appends one transparent packet.
#include <cstdint>

#include "Core/core_Color.h"
#include "Core/core_Tween.h"
#include "Core/core_Vector.h"
#include "render-dx11/rhi_TextureImage.h"
#include "visual3d/v3_Node3D.h"

namespace cam {
class Camera;
}

namespace viz3 {

class MaterialVariant;

class SegmentBillboard : public Node3D {
public:
  static constexpr uint32_t VertexSize = 24;
  static constexpr uint32_t VertexCount = 6;
  static constexpr uint32_t PacketGrowStep = 1024;

  struct Vertex {
    float position[3];
    float uv[2];
    uint32_t color; // 0xAABBGGRR
  };
  static_assert(sizeof(Vertex) == VertexSize);

  SegmentBillboard();
  ~SegmentBillboard() override;

  const HString& type_name() const override;
  void add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>* opaque,
                           Array<rhi::RenderPacket>* transparent) override;
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;

  // Starts a looping frame animation at that rate when the image has several frames.
  bool set_image(const char* name, float fps);
  void set_segment(const Vector3& first, const Vector3& second, float width);
  MaterialVariant* set_blending(uint32_t mode);
  void set_color(const Color& c);
  void set_opacity(float value);
  void set_priority(int32_t relative) { Node3D::set_priority(10000 + relative); }
  void set_animation(uint32_t type, float fps);
  void reset_animation();
  void restart_animation();
  void stop_animation();

  // Publishes the view axes and keeps the camera's position as the eye the strips turn to.
  static void update_view(cam::Camera* camera);
  static const Vector3& eye();

  rhi::TextureImage& image() { return _image; }
  Tween& animation() { return _animation; }
  uint32_t packed_color() const { return _packed_color; }
  MaterialVariant* variant() const { return _mat_var; }

private:
  void repack();
  void world_points(Vector3* p, Vector3* q) const;

  Vector3 _first{0.0f, 0.0f, 0.0f};
  Vector3 _second{0.0f, 0.0f, 0.0f};
  // The width before the first set_segment.
  float _width = 1.0f;
  rhi::TextureImage _image;
  Tween _animation;
  float _color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float _opacity = 1.0f;
  uint32_t _packed_color = 0xFFFFFFFFu;
  MaterialVariant* _mat_var = nullptr;
};

} // namespace viz3
