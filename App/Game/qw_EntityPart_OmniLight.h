#pragma once
// The omni-light part "qw.OmniLight": a point light of the deferred lighting pass. Each part hangs a
// node under its entity's node; draw_all records one camera-facing quad of "rp.omni-light" per live
// light into the render pipeline's "lighting" pass, which adds the light's colour to the surfaces the
// G-buffer holds within its radius. A light may shimmer: radius and intensity ease towards random
// targets around their described values.
#include <cstdint>

#include "App/Game/qw_Renderable.h"
#include "Core/core_Random.h"
#include "Core/da_Serializable.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "visual3d/v3_NullNode3D.h"

namespace cam {
class Camera;
}

// "shimmering": the wander of a light's radius and intensity.
struct qw_OmniLightShimmering {
  bool is_enabled = false;
  float radius_deviation = 0.0f;
  float radius_period = 0.0f; // seconds; each transition lasts [period, 1.2 x period)
  float intensity_deviation = 0.0f;
  float intensity_period = 0.0f;
  DA_DESCRIBED(qw_OmniLightShimmering);
};

// "qw.EntityPart.OmniLight.Desc" (`qw_EntityPart_OmniLight`).
struct qw_EntityPart_OmniLight : game::PartBaseDesc {
  float radius = 10.0f;
  uint32_t color = 0xFFFFFFFFu; // red in the lowest byte
  float intensity = 1.0f;
  qw_OmniLightShimmering shimmering;
  DA_DESCRIBED(qw_EntityPart_OmniLight);
};

namespace qw {

struct OmniLightPart_inst {
  // One eased channel: time, duration, start, target.
  struct Shimmer {
    float time = 0.0f, duration = 0.0f, start = 0.0f, target = 0.0f;
  };
  const qw_EntityPart_OmniLight* _desc = nullptr;
  Renderable _renderable{"omni-light"};
  NullNode3D _node;
  float _color[4] = {1, 1, 1, 1};
  float _intensity = 1.0f;
  float _radius = 10.0f;
  uint32_t _depth_func = 7; // the depth comparison its packet holds
  Shimmer _radius_shimmer;
  Shimmer _intensity_shimmer;
};

namespace EntityPart {

class OmniLight final : public game::PartClassImpl<OmniLight, OmniLightPart_inst, qw_EntityPart_OmniLight, 0xD6> {
public:
  static constexpr const char* TypeName = "qw.OmniLight";
  static constexpr const char* Channel = "qw.OmniLight";
  static constexpr const char* MaterialName = "rp.omni-light";

  OmniLight() : PartClassImpl(TypeName) {}
  static OmniLight* get_part_class();

  void construct(OmniLightPart_inst& p, const qw_EntityPart_OmniLight& d, const game::PartContext& ctx);
  void teardown(OmniLightPart_inst& p, game::Handle part, viz3::Scene* scene);
  void update(float dt) override;
  void dump(game::Handle part, uint32_t indent) override;

  // The G-buffer's depth, bound as "Depth" by every light; the live ones are rebound at once. Until it
  // is set no light draws. The normals are kept for the pass but not read by it.
  static void set_depth(rhi::Handle depth);
  static void set_normal(rhi::Handle normal);
  static rhi::Handle depth();
  // One quad per live light, into the list already begun on the lighting pass.
  static void draw_all(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                       cam::Camera* camera);

  static void set_color(game::Handle part, float r, float g, float b, float a);
  static void set_intensity(game::Handle part, float intensity);
  static void set_radius(game::Handle part, float radius);

  // The generator every light's shimmer draws from, in its default state until first used.
  static Random& random();
  static OmniLightPart_inst* instance(game::Handle part) { return get_part_class()->get(part); }

private:
  static void bind_texture_set(OmniLightPart_inst& p);
};

} // namespace EntityPart
} // namespace qw
