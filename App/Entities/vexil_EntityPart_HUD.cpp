/*
 * Draws a fixed text at the screen position of each live marker, with an opacity that depends on
 * its distance to one stored viewer position. That position has to be set before draw_all, which
 * measures from it and uses the camera only for projection. Each part keeps a pointer to its
 * description, so the fade range is read afresh at every draw.
 */
#include "App/Entities/vexil_EntityPart_HUD.h"

#include <cmath>

#include "Core/core_Math.h"
#include "Core/core_Matrix.h"
#include "Core/dbg_Assert.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "visual3d/cam_Camera.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void vexil_HUDFade::da_describe(da::TypeDesc& d)
{
  // These defaults repeat the member initialisers in the header; change both together.
  d.add_float("min_distance", DA_OFFSET(vexil_HUDFade, min_distance), da::float_default(10.0f));
  d.add_float("max_distance", DA_OFFSET(vexil_HUDFade, max_distance), da::float_default(100.0f));
}

void vexil_EntityPart_HUD::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_struct<vexil_HUDFade>(nullptr, DA_OFFSET(vexil_EntityPart_HUD, fade));
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(vexil_HUDFade, "fade", nullptr)
DA_DESCRIBE_TYPE(vexil_EntityPart_HUD, "vexil_EntityPart_HUD", "vexil.EntityPart.HUD.Desc")

namespace vexil {
namespace EntityPart {

namespace {
Vector3 g_hud_viewer{0, 0, 0};

// Off by less than a thousandth of the bounds is kept as it is.
float clamp_hud(float v, float lo, float hi)
{
  if (v - lo <= -0.001f) return lo;
  if (v - hi >= 0.001f) return hi;
  return v;
}
} // namespace

HUD* HUD::get_part_class()
{
  static HUD c;
  return &c;
}

void HUD::construct(HUDPart& p, const vexil_EntityPart_HUD& d, const game::PartContext&)
{
  p._cfg = &d;
  // Set before the lookup, so the part has a defined font even if none is found.
  p._font = 0;
  Render2D::find_font(&p._font, FontName);
}

void HUD::set_viewer_position(float x, float y, float z) { g_hud_viewer = Vector3{x, y, z}; }

Vector3 HUD::viewer_position() { return g_hud_viewer; }

float HUD::opacity(const vexil_HUDFade& fade, float dist)
{
  // An empty or reversed range would divide by zero or less: such a label is simply opaque.
  if (!(fade.max_distance > fade.min_distance)) return 1.0f;
  const float x = clamp_hud(dist, fade.min_distance, fade.max_distance);
  // The share of the range covered, then smoothed. For 10 to 100, a distance of 55 gives m = 0.5
  // and opacity 0.5, and 32.5 gives m = 0.25 and opacity about 0.84.
  const float m = (x - fade.min_distance) / (fade.max_distance - fade.min_distance);
  return clamp_hud(1.0f - (3.0f - 2.0f * m) * m * m, 0.0f, 1.0f);
}

void HUD::draw_all(cam::Camera& camera, Render2D& r)
{
  get_part_class()->for_each_live([&](game::Handle part, HUDPart* p) {
    game::Handle entity = game::InvalidHandle;
    game::Entity::from_part(&entity, part);
    Matrix4 w;
    game::Entity::get_world_xform(&w, entity);
    const Vector3 pos = w.translation();
    const Vector3 d = pos - g_hud_viewer;
    const float sq = d.dot(d);
    TASSERT_MSG(sq > -Mathf::Epsilon, "val > -Epsilon");
    const float dist = std::sqrt(sq > 0.0f ? sq : 0.0f);
    // Comes before the projection, so distant markers cost only a distance. A marker exactly at
    // max_distance is skipped, as is any when that limit is zero.
    if (!(p->_cfg->fade.max_distance > dist)) return;
    Vector2 screen{0, 0};
    if (!camera.project_to_window(pos, &screen)) return;
    const float a = opacity(p->_cfg->fade, dist);
    Render2D::TextOptions o;
    o.font = p->_font;
    o.x = screen.x;
    o.y = screen.y;
    o.box_width = 200.0f;
    o.box_height = 50.0f;
    o.angle = 0.0f;
    o.layer = 10;
    // Opacity goes into the top byte over white: 0.5 becomes 127, so 0x7FFFFFFF. The clamp in
    // opacity keeps the product within 0 to 255.
    o.color = (uint32_t(a * 255.0f) << 24) | 0x00FFFFFFu;
    o.halign = HAlignCentre;
    o.valign = VAlignMiddle;
    o.flags = 0;
    r.draw_text_fmt(o, "%s", Label);
  });
}

} // namespace EntityPart
} // namespace vexil
