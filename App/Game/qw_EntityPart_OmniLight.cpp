/*
 * Keeps the point lights of the game and records them for drawing. construct turns a descriptor
 * into a node, a quad renderable and starting values; update moves the radius and intensity of
 * shimmering lights; draw_all then reads the current values, builds a quad that faces the camera
 * and submits one packet per light. The depth texture is shared by the lights through a file-level
 * handle: set_depth rebinds the live ones and construct binds it for later ones, so either order
 * of calls works.
 */
#include "App/Game/qw_EntityPart_OmniLight.h"

#include "Core/core_Hash.h"
#include "Core/core_Matrix.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_RenderStates.h"
#include "visual3d/cam_Camera.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void qw_OmniLightShimmering::da_describe(da::TypeDesc& d)
{
  d.add_bool("is_enabled", DA_OFFSET(qw_OmniLightShimmering, is_enabled), 0);
  d.add_float("radius_deviation", DA_OFFSET(qw_OmniLightShimmering, radius_deviation), da::float_default(0.0f));
  d.add_float("radius_period", DA_OFFSET(qw_OmniLightShimmering, radius_period), da::float_default(0.0f));
  d.add_float("intensity_deviation", DA_OFFSET(qw_OmniLightShimmering, intensity_deviation), da::float_default(0.0f));
  d.add_float("intensity_period", DA_OFFSET(qw_OmniLightShimmering, intensity_period), da::float_default(0.0f));
}

// The defaults repeat the member initialisers in the header, so a change to one must be made to
// the other as well. Without set_base the inherited fields would not be described.
void qw_EntityPart_OmniLight::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_float("radius", DA_OFFSET(qw_EntityPart_OmniLight, radius), da::float_default(10.0f));
  d.add_color("color", DA_OFFSET(qw_EntityPart_OmniLight, color), 0xFFFFFFFFu);
  d.add_float("intensity", DA_OFFSET(qw_EntityPart_OmniLight, intensity), da::float_default(1.0f));
  d.add_struct<qw_OmniLightShimmering>(nullptr, DA_OFFSET(qw_EntityPart_OmniLight, shimmering));
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(qw_OmniLightShimmering, "shimmering", "shimmering")
DA_DESCRIBE_TYPE(qw_EntityPart_OmniLight, "qw_EntityPart_OmniLight", "qw.EntityPart.OmniLight.Desc")

namespace qw {
namespace EntityPart {

namespace {
// Shared by all lights. While this is InvalidHandle, bind_texture_set clears the bindings and
// draw_all returns early.
rhi::Handle g_light_depth = rhi::InvalidHandle;
rhi::Handle g_light_normal = rhi::InvalidHandle;

// Off by less than a thousandth is left alone: the colour may be a touch over one on purpose.
float clamp_light_channel(float v)
{
  if (v <= -0.001f) return 0.0f;
  if (v - 1.0f >= 0.001f) return 1.0f;
  return v;
}

// The light's quad lies at its sphere's far side seen from the camera: where the scene holds the
// G-buffer's depth, the test leaves out the surfaces behind it, which the light cannot reach. Reversed
// depth (cleared to 0, the reversed projection) keeps the incoming values up to the stored ones, the
// usual order from them on.
uint32_t light_depth_func() { return rhi::default_depth_clear == 0.0f ? 3u : 6u; }

// One step of an eased channel; a finished transition draws its duration before its target.
float shimmer_step(OmniLightPart_inst::Shimmer& s, float dt, float period, float deviation, float base)
{
  // Time is advanced first, so the value returned belongs to the end of the step. The square makes
  // a transition start slowly and end fast: from 10 to 12, half the time gives 10 + 0.25 * 2 =
  // 10.5.
  s.time += dt;
  if (s.duration > s.time) {
    const float k = s.time / s.duration;
    return s.start + k * k * (s.target - s.start);
  }
  // The finished transition returns its exact target, and the next one starts there, so the value
  // does not jump. With a period of 0 the duration is 0 too, and each update ends a transition.
  const float value = s.target;
  Random& r = OmniLight::random();
  s.duration = r.rand_float(0.2f * period) + period;
  s.time = 0.0f;
  s.start = s.target;
  // Shifts a draw from 0 to twice the deviation so that it is centred on the base: base 10 and
  // deviation 2 give a target between 8 and 12. It uses the described base, so the wander does not
  // drift away over time.
  s.target = r.rand_float(2.0f * deviation) + base - deviation;
  return value;
}
} // namespace

OmniLight* OmniLight::get_part_class()
{
  static OmniLight c;
  return &c;
}

// The lights take their numbers from one sequence, so adding a shimmering light changes what the
// others draw.
Random& OmniLight::random()
{
  static Random r;
  return r;
}

void OmniLight::construct(OmniLightPart_inst& p, const qw_EntityPart_OmniLight& d, const game::PartContext& ctx)
{
  // Only the pointer is kept, and update, dump and draw_all read through it later: the descriptor
  // must outlive the part.
  p._desc = &d;
  // Only offset and scale place a light: it has no orientation of its own.
  p._node.set_local_xform(game::build_local_xform(d.local_xform, false));
  if (ctx.entity_node) ctx.entity_node->attach(&p._node);
  // Unpacks from the lowest byte up. For 0x80FF4000 red is 0, green 64 / 255 = 0.251, blue 1 and
  // alpha 0.502.
  for (int k = 0; k < 4; ++k) p._color[k] = float((d.color >> (8 * k)) & 0xFFu) / 255.0f;
  p._intensity = d.intensity;
  p._radius = d.radius;

  // A missing material is logged but the part is still made; bind_texture_set and draw_all pass
  // over a renderable that is not assigned.
  if (!p._renderable.assign_material(calc_hash(MaterialName)))
    Log::error(Channel, "material \"%s\" not found\n", MaterialName);
  p._renderable.set_quad_geometry();
  rhi::SamplerStateDesc s;
  s.count = 1;
  // Nearest filtering returns a depth that was really stored; blending two texels across an edge
  // would give a depth where no surface lies.
  s.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfNearest, rhi::sfNearest, rhi::smNearest);
  p._renderable.set_sampler_state(s);
  p._depth_func = light_depth_func();
  p._renderable.set_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, p._depth_func));
  // Must follow assign_material, because bind_texture_set does nothing for an unassigned
  // renderable.
  bind_texture_set(p);

  p._radius_shimmer = {};
  p._intensity_shimmer = {};
  if (d.shimmering.is_enabled) {
    // Both transitions end in the first update, which draws the first targets.
    p._radius_shimmer = {d.shimmering.radius_period, d.shimmering.radius_period, d.radius, d.radius};
    p._intensity_shimmer = {d.shimmering.intensity_period, d.shimmering.intensity_period, d.intensity, d.intensity};
  }
}

void OmniLight::teardown(OmniLightPart_inst& p, game::Handle, viz3::Scene*)
{
  p._renderable.release();
  game::detach_part_node(&p._node);
}

void OmniLight::update(float dt)
{
  for_each_live([dt](game::Handle, OmniLightPart_inst* p) {
    const qw_OmniLightShimmering& s = p->_desc->shimmering;
    // A light without shimmering keeps whatever set_radius and set_intensity last gave it.
    if (!s.is_enabled) return;
    p->_radius = shimmer_step(p->_radius_shimmer, dt, s.radius_period, s.radius_deviation, p->_desc->radius);
    p->_intensity = shimmer_step(p->_intensity_shimmer, dt, s.intensity_period, s.intensity_deviation, p->_desc->intensity);
  });
}

void OmniLight::dump(game::Handle part, uint32_t indent)
{
  get_part_class()->with_part(part, 0, [indent](OmniLightPart_inst& p) {
    // Prints the described radius, not the one a shimmer or set_radius has produced.
    Log::printf("%*sradius : %.2f\n", int(indent), "", double(p._desc->radius));
    return 0;
  });
}

void OmniLight::bind_texture_set(OmniLightPart_inst& p)
{
  // A light made before the G-buffer exists is not drawn until the depth is set.
  if (!p._renderable.is_assigned()) return;
  // Clearing drops the earlier binding, so no light goes on holding a depth texture that has been
  // withdrawn.
  if (g_light_depth == rhi::InvalidHandle) {
    p._renderable.clear_texture_set();
    return;
  }
  rhi::TextureSetDesc set;
  set.count = 1;
  set.texture[0] = g_light_depth;
  set.sampler_name[0] = FixedName("Depth");
  p._renderable.set_textures(set);
}

// Call it again whenever the depth texture is replaced, since the packets hold the handle they
// were last bound with.
void OmniLight::set_depth(rhi::Handle depth)
{
  g_light_depth = depth;
  get_part_class()->for_each_live([](game::Handle, OmniLightPart_inst* p) { bind_texture_set(*p); });
}

void OmniLight::set_normal(rhi::Handle normal) { g_light_normal = normal; }

rhi::Handle OmniLight::depth() { return g_light_depth; }

void OmniLight::draw_all(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                         cam::Camera* camera)
{
  if (!camera || !gbuf_w || !gbuf_h) return;
  // The part of the G-buffer that the view covers: a view 960 wide in a buffer 1920 wide gives
  // 0.5. The check above keeps the divisors from being zero.
  const float k[2] = {float(view_w) / float(gbuf_w), float(view_h) / float(gbuf_h)};
  const Matrix4 view = camera->get_view();
  const Matrix4 vp = camera->projection() * view;
  // The G-buffer's projection, whose depths the light's quad is tested against.
  const Matrix4 depth_vp = (light_depth_func() == 3u ? camera->reversed_projection() : camera->projection()) * view;
  OmniLight* c = get_part_class();
  if (c->pool().used() == 0 || g_light_depth == rhi::InvalidHandle) return;
  bool shared = false;
  c->for_each_live([&](game::Handle, OmniLightPart_inst* p) {
    Renderable& r = p->_renderable;
    if (!r.is_assigned()) return;
    // The depth clear value may have changed since the packet's state was made, so the comparison
    // is checked on each draw and the state rebuilt only when it differs.
    if (p->_depth_func != light_depth_func()) {
      p->_depth_func = light_depth_func();
      r.set_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, p->_depth_func));
    }
    // These values are the same for the whole pass, so they are set once as material properties,
    // through the first light that has a material. The per-light ones follow below.
    if (!shared) {
      r.set_material_prop("View", view.m);
      r.set_material_prop("ViewProj", vp.m);
      r.set_material_prop("DepthViewProj", depth_vp.m);
      r.set_material_prop("TexcoordScale", k);
      shared = true;
    }
    // The rotation comes from the camera, so the quad faces it; only the position is taken from
    // the light's node.
    Matrix4 world;
    make_basis(&world, camera->dir(), camera->up());
    world.set_translation(p->_node.get_world_xform().translation());
    float color[4];
    // Clamped after the multiplication, alpha included: a channel of 0.5 at intensity 1.5 gives
    // 0.75, at intensity 4 it stops at 1.
    for (int i = 0; i < 4; ++i) color[i] = clamp_light_channel(p->_color[i] * p->_intensity);
    r.set_float_prop("Radius", p->_radius);
    // Taken from the described radius, so it stays fixed while Radius shimmers.
    r.set_float_prop("RadiusD", p->_desc->radius / 1500.0f);
    r.set_prop("World", world.m);
    r.set_prop("Color", color);
    rhi::submit_packet(list, r.get_packet());
  });
}

// Stored unclamped, as draw_all clamps only the product with the intensity: a channel of 2 at
// intensity 0.25 still gives 0.5.
void OmniLight::set_color(game::Handle part, float r, float g, float b, float a)
{
  get_part_class()->with_part(part, 0, [&](OmniLightPart_inst& p) {
    const float c[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) p._color[i] = c[i];
    return 0;
  });
}

// Lasts only on a light without shimmering; otherwise the next update writes the eased value over
// it. The same holds for set_radius.
void OmniLight::set_intensity(game::Handle part, float intensity)
{
  get_part_class()->with_part(part, 0, [&](OmniLightPart_inst& p) {
    p._intensity = intensity;
    return 0;
  });
}

void OmniLight::set_radius(game::Handle part, float radius)
{
  get_part_class()->with_part(part, 0, [&](OmniLightPart_inst& p) {
    p._radius = radius;
    return 0;
  });
}

} // namespace EntityPart
} // namespace qw
