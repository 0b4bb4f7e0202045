#pragma once
// The HUD marker part "vexil.HUD": a label beside a marked entity on the screen, opaque near the viewer
// (the player) and fading out smoothly towards max_distance. The mission tells the class where the
// viewer is every frame and has all labels drawn inside its 2-D pass.
#include <cstdint>

#include "Core/core_Vector.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

namespace cam {
class Camera;
}
class Render2D;

struct vexil_HUDFade {
  float min_distance = 10.0f; // opaque up to here from the viewer
  float max_distance = 100.0f; // not drawn from here on
  DA_DESCRIBED(vexil_HUDFade);
};

// "vexil.EntityPart.HUD.Desc" (`vexil_EntityPart_HUD`).
struct vexil_EntityPart_HUD : game::PartBaseDesc {
  vexil_HUDFade fade;
  DA_DESCRIBED(vexil_EntityPart_HUD);
};

namespace vexil {
namespace EntityPart {

struct HUDPart {
  const vexil_EntityPart_HUD* _cfg = nullptr;
  uint32_t _font = 0; // "ui.menu"; 0 when the font list is missing
};

class HUD final : public game::PartClassImpl<HUD, HUDPart, vexil_EntityPart_HUD, 0xCB> {
public:
  static constexpr const char* TypeName = "vexil.HUD";
  static constexpr const char* FontName = "ui.menu";
  static constexpr const char* Label = "TEST";

  HUD() : PartClassImpl(TypeName) {}
  static HUD* get_part_class();

  void construct(HUDPart& p, const vexil_EntityPart_HUD& d, const game::PartContext& ctx);
  void dump(game::Handle, uint32_t) override {}

  static void set_viewer_position(float x, float y, float z);
  static Vector3 viewer_position();
  // Every live marker in range of the viewer and in front of the camera, into the open 2-D pass.
  static void draw_all(cam::Camera& camera, Render2D& r);
  // The label's opacity at a distance from the viewer: 1 up to min_distance, smoothly to 0 at
  // max_distance. A fade range that is empty or reversed gives 1 below max_distance.
  static float opacity(const vexil_HUDFade& fade, float dist);
};

} // namespace EntityPart
} // namespace vexil
