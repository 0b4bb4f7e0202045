/*
 * Projects images onto the scene through boxes, using the scene's depth as a texture. construct
 * sets up a part's node, colours, material and image from its descriptor, update turns the node's
 * position into a projector matrix, and draw_all combines that with the camera and submits the
 * packets. update has to run before a new decal is drawn, since construct leaves the projector at
 * its default. The depth handle is shared by all decals, and a texture set is bound once both it
 * and the part's image are there. Beside the pool there is one shared collision box, which the
 * drawing does not use.
 */
#include "App/Game/qw_EntityPart_Decal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/da_TagSet.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureImage.h"
#include "visual3d/cam_Camera.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A part that sets nothing gets a box of 2 x 2 x 1 in half-transparent white; the empty image name
// is replaced by DefaultImage in construct.
void qw_EntityPart_Decal::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_float("width", DA_OFFSET(qw_EntityPart_Decal, width), da::float_default(2.0f));
  d.add_float("height", DA_OFFSET(qw_EntityPart_Decal, height), da::float_default(2.0f));
  d.add_float("thickness", DA_OFFSET(qw_EntityPart_Decal, thickness), da::float_default(1.0f));
  d.add_float("offset", DA_OFFSET(qw_EntityPart_Decal, offset), da::float_default(0.0f));
  d.add_string32("image", DA_OFFSET(qw_EntityPart_Decal, image), "");
  d.add_color("fill_color", DA_OFFSET(qw_EntityPart_Decal, fill_color), 0x80FFFFFFu);
  d.add_color("contour_color", DA_OFFSET(qw_EntityPart_Decal, contour_color), 0x80FFFFFFu);
  d.add_bool("is_subtractive", DA_OFFSET(qw_EntityPart_Decal, is_subtractive), 0);
  d.add_bool("blur", DA_OFFSET(qw_EntityPart_Decal, blur), 0);
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(qw_EntityPart_Decal, "qw_EntityPart_Decal", "qw.EntityPart.Decal.Desc")

namespace qw {
namespace EntityPart {

namespace {
// Set through set_gbuffer and merely borrowed: nothing here destroys it.
rhi::Handle g_decal_depth = rhi::InvalidHandle;
phys::CollisionShape* g_decal_cd_shape = nullptr;
phys::CollisionObject* g_decal_cd_object = nullptr;
const void* g_decal_cd_world = nullptr; // the physics world the object was put into

// The lowest byte is the first channel and the highest the alpha, so the default 0x80FFFFFF
// unpacks to 1, 1, 1 and 128 / 255, about 0.5.
void unpack_decal_color(uint32_t packed, float out[4])
{
  for (int k = 0; k < 4; ++k) out[k] = float((packed >> (8 * k)) & 0xFFu) / 255.0f;
}

// The two states follow the order of the textures in bind_texture_set. The image is filtered
// linearly; the depth takes the nearest texel, because a blend across an edge would be a depth
// that neither surface has.
rhi::SamplerStateDesc decal_samplers()
{
  rhi::SamplerStateDesc s;
  s.count = 2;
  s.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfLinear, rhi::sfLinear, rhi::smNearest);
  s.samplers[1] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfNearest, rhi::sfNearest, rhi::smNearest);
  return s;
}
} // namespace

// Both steps can fail, an unknown name giving id 0 and the table giving null; either ends as
// InvalidHandle, which keeps the decal from being drawn.
rhi::Handle Decal::texture_named(const char* name)
{
  const uint32_t id = rhi::find_texture(name);
  const auto* t = id ? static_cast<const rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
  return t ? t->get_handle() : rhi::InvalidHandle;
}

Decal* Decal::get_part_class()
{
  static Decal c;
  return &c;
}

// Sizes the pool and then makes the shared collision pair. Without a physics world, or if the
// shape fails, it stops early; the decals themselves still work.
void Decal::set_pool_size(uint32_t max_cnt)
{
  PartClassImpl::set_pool_size(max_cnt);
  // Sized again (a registry reset): the pair made before goes rather than leaking.
  if (g_decal_cd_shape || g_decal_cd_object) release_shared();
  if (!PhysWorld::instance().get_world()) return;
  g_decal_cd_shape = phys::create_shape(phys::ShapeBox, 0.5f, 0.5f, 0.5f);
  TASSERT_MSG(g_decal_cd_shape, "DecalPart_inst::_CD_Shape");
  if (!g_decal_cd_shape) return;
  const int32_t group = int32_t(da::TagSet::parse("CollisionGroup", "dead"));
  const int32_t mask = int32_t(da::TagSet::parse("CollisionGroup", "world,ground,obstacle"));
  g_decal_cd_object = phys::CollisionObject::create(*g_decal_cd_shape, group, mask);
  TASSERT_MSG(g_decal_cd_object, "DecalPart_inst::_CD_Object");
  // Far below any course, but inside the broad phase's +-10000 (at -10000 its lower half would leave it).
  if (g_decal_cd_object) g_decal_cd_object->set_xform(Matrix4::translation_matrix(Vector3{0.0f, -9990.0f, 0.0f}));
  g_decal_cd_world = PhysWorld::instance().get_world();
}

// The object goes before the shape it was created from. The pointers are nulled, so a second call
// does nothing.
void Decal::release_shared()
{
  // An object whose world has gone already is only forgotten: leaving that world touched it last.
  if (g_decal_cd_object && PhysWorld::instance().get_world() == g_decal_cd_world) phys::destroy_object(g_decal_cd_object);
  g_decal_cd_object = nullptr;
  g_decal_cd_world = nullptr;
  delete g_decal_cd_shape;
  g_decal_cd_shape = nullptr;
}

const phys::CollisionShape* Decal::shared_shape() { return g_decal_cd_shape; }
const phys::CollisionObject* Decal::shared_object() { return g_decal_cd_object; }

// Builds the text that picks the material's variant; it must match the material's own option
// names. A blurred, non-subtractive decal gives "BLENDING=BLENDING_ALPHA; BLUR=BLUR_4TAP; ".
void Decal::signature(const qw_EntityPart_Decal& d, char* out, uint32_t size)
{
  std::snprintf(out, size, "%s; %s; ", d.is_subtractive ? "BLENDING=BLENDING_SUBTRACTIVE" : "BLENDING=BLENDING_ALPHA",
                d.blur ? "BLUR=BLUR_4TAP" : "BLUR=BLUR_NONE");
}

// Keeps a pointer to the descriptor, not a copy: update and draw_all read the sizes through it, so
// it has to outlive the part.
void Decal::construct(DecalPart_inst& p, const qw_EntityPart_Decal& d, const game::PartContext& ctx)
{
  p._desc = &d;
  p._node.set_local_xform(game::build_local_xform(d.local_xform));
  // Attached before the direction is read on the next line, so that the world transform already
  // includes the entity's.
  if (ctx.entity_node) ctx.entity_node->attach(&p._node);
  p._direction = p._node.get_world_xform().column(2);
  p._flags = 0;
  unpack_decal_color(d.fill_color, p._fill);
  unpack_decal_color(d.contour_color, p._contour);
  p._projector = Matrix4();

  char sig[124];
  signature(d, sig, sizeof sig);
  // A missing material is logged and construction goes on; draw_all then passes over the part
  // because its renderable is not assigned.
  if (!p._renderable.assign_material(calc_hash(MaterialName), sig))
    Log::error(Channel, "material \"%s\" (%s) not found\n", MaterialName, sig);
  p._renderable.set_box_geometry();
  p._renderable.set_sampler_state(decal_samplers());
  p._renderable.set_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 7));
  p._renderable.set_all_passes(1);

  rhi::TextureImage image;
  const char* name = d.image.c_str();
  if (!name || !*name) name = DefaultImage;
  // A dot in the name sends it to the image's own construct; a name without one is looked up among
  // the existing textures and used over its full 0 to 1 range.
  if (std::strchr(name, '.')) image.construct(name);
  else image.assign(texture_named(name), 0.0f, 0.0f, 1.0f, 1.0f, false);
  set_image_of(p, image);
}

void Decal::teardown(DecalPart_inst& p, game::Handle, viz3::Scene*)
{
  p._renderable.release();
  game::detach_part_node(&p._node);
  p._image_texture = rhi::InvalidHandle;
}

// Builds the matrix that takes the unit box to the world: scaled to the decal's size, turned, then
// moved. The centre lies half the thickness plus the offset along the direction, so the box starts
// at the node: thickness 1 and offset 0.2 put it 0.7 ahead.
void Decal::update_projector(DecalPart_inst& p)
{
  const qw_EntityPart_Decal& d = *p._desc;
  const Matrix4& world = p._node.get_world_xform();
  const Vector3 c = world.translation() + p._direction * (d.thickness * 0.5f + d.offset);
  Matrix4 basis;
  // A direction given through set_direction fixes the orientation; otherwise it follows the node's
  // own axes.
  if (p._flags & DecalPart_inst::DirectionSet) make_basis_from_dir(&basis, p._direction);
  else make_basis(&basis, world.column(2), world.column(1));
  p._projector = Matrix4::translation_matrix(c) * basis * Matrix4::scale_matrix(Vector3{d.width, d.height, d.thickness});
}

void Decal::update(float)
{
  for_each_live([](game::Handle, DecalPart_inst* p) { update_projector(*p); });
}

void Decal::dump(game::Handle part, uint32_t indent)
{
  // "%2f" for the height as the engine has always printed it.
  get_part_class()->with_part(part, 0, [indent](DecalPart_inst& p) {
    Log::printf("%*ssize : %.2f x %2f x %.2f\n", int(indent), "", double(p._desc->width), double(p._desc->height),
                double(p._desc->thickness));
    return 0;
  });
}

// Called from both sides, when a part's image changes and when the shared depth does, so it does
// not matter which arrives first.
void Decal::bind_texture_set(DecalPart_inst& p)
{
  // Without its image or the scene depth a decal is not drawn; the set is made once both exist.
  if (p._image_texture == rhi::InvalidHandle || g_decal_depth == rhi::InvalidHandle) {
    if (p._renderable.is_assigned()) p._renderable.clear_texture_set();
    return;
  }
  rhi::TextureSetDesc set;
  set.count = 2;
  set.texture[0] = p._image_texture;
  set.sampler_name[0] = FixedName("Aldedo");
  set.texture[1] = g_decal_depth;
  set.sampler_name[1] = FixedName("Depth");
  p._renderable.set_textures(set);
}

void Decal::bind_textures(DecalPart_inst& p, const rhi::TextureImage& image)
{
  const rhi::TextureImage::Frame& f = image.frame(0);
  p._image_texture = f.texture;
  p._image_rect[0] = f.u_min;
  p._image_rect[1] = f.u_max - f.u_min;
  p._image_rect[2] = f.v_min;
  p._image_rect[3] = f.v_max - f.v_min;
  bind_texture_set(p);
}

void Decal::set_image_of(DecalPart_inst& p, const rhi::TextureImage& image)
{
  bind_textures(p, image);
  uint32_t w = 0, h = 0;
  rhi::get_texture_size(p._image_texture, &w, &h);
  const uint32_t side = w > h ? w : h;
  // The blur steps 1.3 texels of the longer side, so a 256 x 128 image gives 1.3 / 256, about
  // 0.005. An unknown size gives 0 instead of a division by zero.
  p._blur_offset = side ? 1.3f / float(side) : 0.0f;
}

// The live decals hold the old handle in their texture sets, so all are bound again. Call it
// whenever the depth texture is replaced; InvalidHandle clears the sets and stops the drawing.
void Decal::set_gbuffer(rhi::Handle depth)
{
  g_decal_depth = depth;
  get_part_class()->for_each_live([](game::Handle, DecalPart_inst* p) { bind_texture_set(*p); });
}

rhi::Handle Decal::gbuffer() { return g_decal_depth; }

void Decal::draw_all(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                     cam::Camera* camera)
{
  TASSERT_MSG(view_w <= gbuf_w, "viewport_sz.x <= gbuf_sz.x");
  TASSERT_MSG(view_h <= gbuf_h, "viewport_sz.y <= gbuf_sz.y");
  Decal* c = get_part_class();
  // Without the scene depth a decal has nothing to land on.
  if (!camera || c->pool().used() == 0 || g_decal_depth == rhi::InvalidHandle || !gbuf_w || !gbuf_h) return;
  // The part of the depth buffer that the view covers: a 960 wide view in a 1920 wide buffer gives
  // 0.5.
  const float k[2] = {float(view_w) / float(gbuf_w), float(view_h) / float(gbuf_h)};
  c->for_each_live([&](game::Handle, DecalPart_inst* p) {
    if (!p->_renderable.is_assigned() || p->_image_texture == rhi::InvalidHandle) return;
    const Matrix4 wv = camera->get_view() * p->_projector;
    Matrix4 inv;
    // The shader needs the way back from view to box space, so the matrix must be invertible. With
    // rigid transforms the determinant is width x height x thickness: 4 for the default box, 0
    // when one side is 0, and anything below a millionth is skipped.
    if (std::fabs(wv.determinant()) < 0.000001f || !wv.invert(&inv)) {
      if (!(p->_flags & DecalPart_inst::SingularReported))
        Log::warning(Channel, "decal %.2f x %.2f x %.2f has a singular projector; not drawn\n", double(p->_desc->width),
                     double(p->_desc->height), double(p->_desc->thickness));
      // The flag limits the warning to one per failure instead of one per frame; it is cleared
      // below once the projector is usable, so a later failure is reported again.
      p->_flags |= DecalPart_inst::SingularReported;
      return;
    }
    p->_flags &= uint8_t(~DecalPart_inst::SingularReported);
    const Matrix4 wvp = camera->projection() * wv;
    Renderable& r = p->_renderable;
    r.set_prop("UV_Proj_K", k);
    r.set_float_prop("ImageBlurTexCoordOffset", p->_blur_offset);
    r.set_prop("WorldView", wv.m);
    r.set_prop("WorldViewProj", wvp.m);
    r.set_prop("View2Obj", inv.m);
    r.set_prop("ImageTexCoord", p->_image_rect);
    r.set_prop("FillColor", p->_fill);
    r.set_prop("ContourColor", p->_contour);
    rhi::submit_packet(list, r.get_packet());
  });
}

// Moves the node alone; the projector follows at the next update.
void Decal::set_xform(game::Handle part, const Matrix4& local)
{
  get_part_class()->with_part(part, 0, [&](DecalPart_inst& p) {
    p._node.set_local_xform(local);
    return 0;
  });
}

// Stores the direction at unit length, so 0, 0, 4 becomes 0, 0, 1. From then on the node's
// rotation no longer turns the decal, as the flag stays set until the part is constructed again.
void Decal::set_direction(game::Handle part, float x, float y, float z)
{
  get_part_class()->with_part(part, 0, [&](DecalPart_inst& p) {
    const Vector3 v{x, y, z};
    const float len = v.length();
    // A zero direction would make the projector singular: keep the one the decal has.
    if (!(len > 0.000001f)) {
      Log::warning(Channel, "direction (%g, %g, %g) is too short; the previous one is kept\n", double(x), double(y),
                   double(z));
      return 0;
    }
    p._direction = v * (1.0f / len);
    p._flags |= DecalPart_inst::DirectionSet;
    return 0;
  });
}

void Decal::set_image(game::Handle part, const rhi::TextureImage& image)
{
  get_part_class()->with_part(part, 0, [&](DecalPart_inst& p) {
    set_image_of(p, image);
    return 0;
  });
}

// Replaces the part's own copies of both colours, in the channel order of unpack_decal_color; the
// descriptor keeps its values, and the next draw_all uses the new ones.
void Decal::set_colors(game::Handle part, float fr, float fg, float fb, float fa, float cr, float cg, float cb, float ca)
{
  get_part_class()->with_part(part, 0, [&](DecalPart_inst& p) {
    const float fill[4] = {fr, fg, fb, fa}, contour[4] = {cr, cg, cb, ca};
    for (int i = 0; i < 4; ++i) p._fill[i] = fill[i], p._contour[i] = contour[i];
    return 0;
  });
}

} // namespace EntityPart
} // namespace qw
