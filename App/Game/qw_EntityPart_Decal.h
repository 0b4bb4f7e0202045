#pragma once
// The decal part "qw.Decal": an image projected onto whatever the G-buffer holds inside an oriented box.
// Each part hangs a node under its entity's node; the class's update turns that node and the projection
// direction into the projector box, and draw_all records one box draw of "rp.decal" per live part into
// the render pipeline's "decals" pass, with the box's view-space transforms and the image rectangle.
#include <cstdint>

#include "App/Game/qw_Renderable.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"
#include "Core/da_Serializable.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "visual3d/v3_NullNode3D.h"

namespace cam {
class Camera;
}
namespace phys {
class CollisionObject;
class CollisionShape;
}
namespace rhi {
class TextureImage;
}

// "qw.EntityPart.Decal.Desc" (`qw_EntityPart_Decal`).
struct qw_EntityPart_Decal : game::PartBaseDesc {
  float width = 2.0f;
  float height = 2.0f;
  float thickness = 1.0f;
  float offset = 0.0f; // node to the box's near face, along the direction
  FixedName image;     // a texture, or "atlas.image"; empty: "stone_white"
  uint32_t fill_color = 0x80FFFFFFu;
  uint32_t contour_color = 0x80FFFFFFu;
  bool is_subtractive = false;
  bool blur = false;
  DA_DESCRIBED(qw_EntityPart_Decal);
};

namespace qw {

struct DecalPart_inst {
  const qw_EntityPart_Decal* _desc = nullptr;
  Renderable _renderable{"decal"};
  NullNode3D _node;
  Vector3 _direction{0, 0, 1};
  uint8_t _flags = 0; // bit 0 direction set, bit 1 a singular projector was reported
  Matrix4 _projector;
  float _image_rect[4] = {0, 1, 0, 1};
  float _blur_offset = 0.0f;
  float _fill[4] = {1, 1, 1, 1};
  float _contour[4] = {1, 1, 1, 1};
  rhi::Handle _image_texture = rhi::InvalidHandle; // frame 0's, kept to rebind with a new depth texture

  static constexpr uint8_t DirectionSet = 1, SingularReported = 2;
};

namespace EntityPart {

class Decal final : public game::PartClassImpl<Decal, DecalPart_inst, qw_EntityPart_Decal, 0xD5> {
public:
  static constexpr const char* TypeName = "qw.Decal";
  static constexpr const char* Channel = "qw.Decal";
  static constexpr const char* MaterialName = "rp.decal";
  static constexpr const char* DefaultImage = "stone_white";

  Decal() : PartClassImpl(TypeName) {}
  static Decal* get_part_class();

  void construct(DecalPart_inst& p, const qw_EntityPart_Decal& d, const game::PartContext& ctx);
  void teardown(DecalPart_inst& p, game::Handle part, viz3::Scene* scene);
  void update(float dt) override;
  void dump(game::Handle part, uint32_t indent) override;
  // The pool's size, then the class's unit "Box" shape and a collision object of it parked far below the
  // course (group "dead", mask "world,ground,obstacle"); made only while a physics world exists. A
  // second sizing gives the previous pair back first.
  void set_pool_size(uint32_t max_cnt) override;
  // Gives back the class's shape and collision object.
  void release_shared() override;
  static const phys::CollisionShape* shared_shape();
  static const phys::CollisionObject* shared_object();

  // The depth texture every decal binds as "Depth"; the live ones are rebound at once. Until it is set
  // no decal draws.
  static void set_gbuffer(rhi::Handle depth);
  static rhi::Handle gbuffer();
  // One box draw per live decal with an invertible projector, into the list already begun on the pass.
  static void draw_all(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                       cam::Camera* camera);

  static void set_xform(game::Handle part, const Matrix4& local);
  // A vector of length at most 0.000001 is refused with a warning: the previous direction stays.
  static void set_direction(game::Handle part, float x, float y, float z);
  static void set_image(game::Handle part, const rhi::TextureImage& image);
  static void set_colors(game::Handle part, float fr, float fg, float fb, float fa, float cr, float cg, float cb,
                         float ca);

  static void update_projector(DecalPart_inst& p);
  static void bind_textures(DecalPart_inst& p, const rhi::TextureImage& image);
  // "BLENDING=...; BLUR=...; " of the description.
  static void signature(const qw_EntityPart_Decal& d, char* out, uint32_t size);
  // The device texture of a texture resource, or InvalidHandle.
  static rhi::Handle texture_named(const char* name);
  static DecalPart_inst* instance(game::Handle part) { return get_part_class()->get(part); }

private:
  static void bind_texture_set(DecalPart_inst& p);
  static void set_image_of(DecalPart_inst& p, const rhi::TextureImage& image);
};

} // namespace EntityPart
} // namespace qw
