#pragma once
// The entity part that shows a 2-D skeleton model ("SpineModel" resource) as a flat, alpha-blended,
// textured object in the entity's xy plane, scaled to stand a given height, hung on the entity's node.
#include <cstdint>
#include <vector>

#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "visual3d/v3_Node3D.h"

namespace sk2d {
struct Skeleton;
struct AnimationState;
struct SkeletonBounds;
} // namespace sk2d

namespace game {

struct SpineBlock;

// "game.EntityPart.SpineModel.Desc" ("part_SpineModel"). The base members are read but not applied.
struct SpineModelPartDesc : PartBaseDesc {
  FixedName rc_name;
  float height = 1.0f;
  int32_t priority = 0;
  DA_DESCRIBED(SpineModelPartDesc);
};

// The vertex every drawn attachment writes.
struct SpineVertex {
  float x, y, z, u, v;
  uint8_t rgba[4];
};
static_assert(sizeof(SpineVertex) == 24);

// A colour product as a byte: at or below -0.001 is 0, at or above 1.001 is 255, else truncated c x 255.
uint8_t spine_color_byte(float c);

// The part's instance and the scene's visual: "game.SpineModel".
class SpineModel : public Node3D {
public:
  SpineModel() = default;
  const HString& type_name() const override;
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;
  void add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>* opaque,
                           Array<rhi::RenderPacket>* transparent) override;

  // The scale from skeleton to world units, measured again while it is not usable.
  void derive_scale();

  const SpineModelPartDesc* _desc = nullptr;
  SpineBlock* _block = nullptr; // held while the model lives
  sk2d::Skeleton* _skeleton = nullptr;
  sk2d::AnimationState* _state = nullptr;
  sk2d::SkeletonBounds* _bounds = nullptr;
  float _height = 0.0f;
  float _scale = 0.0f;
  bool _scale_warned = false;
  rhi::Handle _xform_cb = rhi::InvalidHandle;
  // One texture set per atlas page, made at first use and released with the model.
  std::vector<rhi::Handle> _page_sets;
  // The last draw: vertices written and attachments skipped, for inspection.
  uint32_t _drawn_vertices = 0;
  uint32_t _skipped = 0;

private:
  std::vector<float> _world; // world vertices of one mesh, sized to it
};

namespace EntityPart {

class SpineModel final : public PartClassImpl<SpineModel, ::game::SpineModel, SpineModelPartDesc, otSpineModel> {
public:
  SpineModel();
  static SpineModel* get_class();

  void set_pool_size(uint32_t max_cnt) override;
  // Drops the resource class; refused with a warning while models live.
  void release_shared() override;
  void update(float dt) override;
  void dump(Handle, uint32_t) override {}

  void construct(::game::SpineModel& m, const SpineModelPartDesc& d, const PartContext& ctx);
  void teardown(::game::SpineModel& m, Handle part, viz3::Scene* scene);

  // The shared render states, made once (invalid without the "vp-spine" program).
  static rhi::Handle pipeline_state();
  static ::game::SpineModel* model(Handle part);
};

} // namespace EntityPart
} // namespace game
