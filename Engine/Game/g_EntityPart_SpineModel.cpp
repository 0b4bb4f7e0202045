/*
 * Draws a 2-D skeleton as blended triangles in the transparent list and runs its animation.
 * construct gets the resource block, builds skeleton, bounds and animation state from it and hangs
 * the model in the scene; update then poses the bones, and add_dynamic_packets turns the posed
 * slots into vertices and one packet per drawn attachment. The models share one set of render
 * states, made once the shader program can be found, while the constant buffer and texture sets
 * belong to each model. The block is held from construct until teardown has freed what was built
 * from it.
 */
#include "Engine/Game/g_EntityPart_SpineModel.h"

#include <cmath>
#include <cstring>

#include "Core/core_HString.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Effect/ps_SystemParam.h"
#include "Engine/Game/g_SpineData.h"
#include "Services/spine/spine_Skeleton.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Scene.h"

namespace game {

namespace {

constexpr const char* SpineChannel = "game.SpineModel";
constexpr float SpineEpsilon = 0.000001f;

struct SpineRenderStates {
  rhi::Handle pipeline = rhi::InvalidHandle;
  rhi::Handle depth = rhi::InvalidHandle;
  rhi::Handle sampler = rhi::InvalidHandle;
};

SpineRenderStates& spine_states()
{
  static SpineRenderStates s;
  return s;
}

// Cheap to call again: a finished pipeline ends it at once, and while vp-spine cannot be found
// each later call tries anew. That is why both construct and the draw can call it.
void make_spine_states()
{
  SpineRenderStates& s = spine_states();
  if (s.pipeline != rhi::InvalidHandle) return;
  const rhi::ShaderProgram* vp = rhi::find_shader("vp-spine");
  if (!vp) return;
  rhi::PipelineStateDesc d;
  d.vprog_layout.assign(vp->layout);
  d.set_programs("vp-spine", "fp-spine");
  // Colour: source over by source alpha; alpha: source alpha squared, the destination's dropped.
  rhi::TargetBlendDesc& b = d.blend[0];
  // By the rule above a source alpha of 0.5 gives half source plus half destination for colour,
  // and 0.5 x 0.5 = 0.25 for alpha.
  b.bytes[0] = uint8_t(2u << 2 | 3u << 5);
  b.bytes[1] = uint8_t(2u << 2 | 0u << 5);
  b.bytes[2] = 0x0F | 0x20;
  rhi::create_pipeline_state(&s.pipeline, d);
  s.depth = rhi::create_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, rhi::default_depth_func));
  rhi::SamplerStateDesc sd;
  sd.count = 1;
  sd.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saClamp, rhi::sfLinear, rhi::sfLinear,
                                          rhi::smLinear);
  s.sampler = rhi::create_sampler_state(sd);
}

// The y range of the attachments shown in the current pose; false when none is a region or a mesh.
bool spine_extent(const sk2d::Skeleton& s, std::vector<float>& scratch, float* lo, float* hi)
{
  bool any = false;
  float mn = 0.0f, mx = 0.0f;
  auto take = [&](float y) {
    if (!std::isfinite(y)) return;
    // The first value seeds both ends, so the starting 0 is not counted in: heights 3 and 5 give
    // an extent of 2, not 5.
    if (!any) mn = mx = y, any = true;
    mn = std::fmin(mn, y), mx = std::fmax(mx, y);
  };
  for (const sk2d::Slot* slot : s.draw_order) {
    const sk2d::Attachment* a = slot->attachment;
    if (!a) continue;
    if (a->kind == sk2d::AttachmentKind::Region) {
      float c[8];
      sk2d::region_world_vertices(*a, s.bones[size_t(slot->bone)], c);
      for (int k = 0; k < 4; ++k) take(c[2 * k + 1]);
    } else if (a->kind == sk2d::AttachmentKind::Mesh) {
      // Every vertex by the count: no sentinel value can end the scan early.
      scratch.resize(size_t(a->vertex_count) * 2);
      sk2d::mesh_world_vertices(*a, s, *slot, scratch.data());
      for (uint32_t v = 0; v < a->vertex_count; ++v) take(scratch[2 * v + 1]);
    }
  }
  *lo = mn, *hi = mx;
  return any;
}

} // namespace

uint8_t spine_color_byte(float c)
{
  // Written as a negated test so that NaN lands here too; it must not reach the cast below.
  if (!(c > -0.001f)) return 0;
  if (c >= 1.001f) return 255;
  const float v = c * 255.0f;
  // The clamp catches what the tolerances let through, such as 1.0005; a value outside the byte's
  // range would make the cast undefined. 0.5 gives 127.5 and is cut to 127.
  return v >= 255.0f ? 255 : (v <= 0.0f ? 0 : uint8_t(v));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void SpineModelPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("rc_name", DA_OFFSET(SpineModelPartDesc, rc_name), "", "", "SpineModel resource name");
  d.add_float("height", DA_OFFSET(SpineModelPartDesc, height), da::float_default(1.0f), "", "desired height, in world-space");
  d.add_int("priority", DA_OFFSET(SpineModelPartDesc, priority), 0, "", "relative vizualization priority");
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(SpineModelPartDesc, "part_SpineModel", "game.EntityPart.SpineModel.Desc")

// --- the visual ---

const HString& SpineModel::type_name() const
{
  static const HString name("game.SpineModel");
  return name;
}

// The sphere is built from the wanted height alone, not from the pose: height 2 gives radius 2
// about the node's origin. The cast is needed because get_world_xform is not const.
void SpineModel::get_bounding_sphere(Sphere* out) const
{
  out->centre = const_cast<SpineModel*>(this)->get_world_xform().translation();
  out->radius = _height;
  out->radius_sq = _height * _height;
}

void SpineModel::get_world_bounds(AABB* out) const
{
  const Vector3 c = const_cast<SpineModel*>(this)->get_world_xform().translation();
  const Vector3 r(_height, _height, _height);
  out->min_pt = c - r;
  out->max_pt = c + r;
}

// Fits the skeleton to the height once: 400 units tall and a wanted height of 2 give scale 0.005.
// When both values are usable it returns at once, so a later pose does not change the size; until
// then each draw that gets this far measures again.
void SpineModel::derive_scale()
{
  if (!_skeleton) return;
  if (_scale >= SpineEpsilon && _height >= SpineEpsilon) return;
  float lo = 0.0f, hi = 0.0f;
  const bool any = spine_extent(*_skeleton, _world, &lo, &hi);
  const float extent = hi - lo;
  // A flat model, or one without a region or mesh, has no height to fit: the last good scale stays
  // (none yet: nothing is drawn), and no infinite or negative scale is made.
  if (!any || !(extent > SpineEpsilon)) {
    if (!_scale_warned)
      Log::warning(SpineChannel, "\"%s\": no vertical extent to scale by, keeping scale %g\n",
                   _desc ? _desc->rc_name.c_str() : "", double(_scale));
    _scale_warned = true;
    return;
  }
  if (_height > SpineEpsilon) {
    _scale = _height / extent;
    return;
  }
  // Only a missing height leads here, and then the height follows from a scale that must have been
  // set beforehand: extent 400 at 0.005 gives 2.
  TASSERT_MSG(_scale > SpineEpsilon, "_scale > Mathf::Epsilon");
  _height = extent * _scale;
}

void SpineModel::add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>*, Array<rhi::RenderPacket>* transparent)
{
  static const FixedName default_pass("default");
  // Other passes leave before the counters are reset, so these keep the figures of the last
  // default pass.
  if (!transparent || pass.hash() != default_pass.hash()) return;
  _drawn_vertices = 0;
  _skipped = 0;
  make_spine_states();
  const SpineRenderStates& states = spine_states();
  if (!_skeleton || !_block || states.pipeline == rhi::InvalidHandle) return;
  derive_scale();
  if (!(_scale > 0.0f) || _xform_cb == rhi::InvalidHandle) return;

  // The program has no view of its own: the frame's view-projection goes into the model's transform.
  Matrix4 m = get_world_xform() * Matrix4::scale_matrix(Vector3(_scale, _scale, _scale));
  if (cam::Camera* cam = ps::view_camera()) {
    Matrix4 vp;
    // Read from the right, a vertex is scaled first, then placed in the world, then viewed and
    // projected; swapping the factors would break that.
    Matrix4::mul(vp, cam->projection(), cam->get_view());
    m = vp * m;
  }
  rhi::set_const_data(_xform_cb, 0, 4, m.m);

  const sk2d::Atlas& atlas = *_block->atlas;
  if (_page_sets.size() != atlas.pages.size()) _page_sets.assign(atlas.pages.size(), rhi::InvalidHandle);
  const sk2d::Color& sc = _skeleton->color;
  rhi::DynamicData& dd = rhi::dynamic_data();
  for (const sk2d::Slot* slot : _skeleton->draw_order) {
    const sk2d::Attachment* a = slot->attachment;
    if (!a || !a->region || (a->kind != sk2d::AttachmentKind::Region && a->kind != sk2d::AttachmentKind::Mesh)) continue;
    const uint8_t rgba[4] = {spine_color_byte(slot->color.r * sc.r), spine_color_byte(slot->color.g * sc.g),
                             spine_color_byte(slot->color.b * sc.b), spine_color_byte(slot->color.a * sc.a)};
    const bool region = a->kind == sk2d::AttachmentKind::Region;
    // No index buffer is used: a region is two triangles of 3 vertices, a mesh writes one vertex
    // per index.
    const uint32_t count = region ? 6u : uint32_t(a->triangles.size());
    if (count == 0) continue;
    // Asking for the vertex size as alignment keeps the offset a whole number of vertices, as
    // base_vertex needs: offset 240 with 24-byte vertices is vertex 10.
    const uint32_t at = dd.alloc_vertices(count * uint32_t(sizeof(SpineVertex)), uint32_t(sizeof(SpineVertex)));
    uint8_t* base = dd.vertex_data();
    TASSERT_MSG(at != rhi::DynamicData::AllocFailed, "v");
    // A full ring has warned already: this attachment sits the frame out.
    if (at == rhi::DynamicData::AllocFailed || !base) {
      ++_skipped;
      continue;
    }
    SpineVertex* out = reinterpret_cast<SpineVertex*>(base + at);
    auto put = [&](uint32_t i, float x, float y, float u, float v) {
      SpineVertex q{x, y, 0.0f, u, v, {rgba[0], rgba[1], rgba[2], rgba[3]}};
      std::memcpy(static_cast<void*>(out + i), &q, sizeof q);
    };
    if (region) {
      float c[8];
      sk2d::region_world_vertices(*a, _skeleton->bones[size_t(slot->bone)], c);
      static const int corners[6] = {0, 1, 2, 0, 2, 3};
      for (uint32_t i = 0; i < 6; ++i) {
        const int k = corners[i];
        put(i, c[2 * k], c[2 * k + 1], a->uvs[2 * k], a->uvs[2 * k + 1]);
      }
    } else {
      _world.resize(size_t(a->vertex_count) * 2);
      sk2d::mesh_world_vertices(*a, *_skeleton, *slot, _world.data());
      // The k-th index names the vertex written k-th.
      for (uint32_t k = 0; k < count; ++k) {
        // Indices 0 1 2 2 3 0 write six vertices, with 0 and 2 twice.
        const uint32_t i = a->triangles[k];
        put(k, _world[2 * i], _world[2 * i + 1], a->mesh_uvs[2 * i], a->mesh_uvs[2 * i + 1]);
      }
    }
    _drawn_vertices += count;

    const uint32_t page = a->region->page;
    // A reference, so the set made below is stored and reused by later draws; teardown releases
    // it.
    rhi::Handle& set = _page_sets[page];
    if (set == rhi::InvalidHandle) {
      rhi::TextureSetDesc td;
      td.count = 1;
      td.texture[0] = atlas.pages[page].renderer_object;
      td.sampler_name[0] = FixedName("Page");
      set = rhi::create_texture_set(td);
    }
    rhi::RenderPacket p;
    p.vertex_stream_count = 1;
    p.vertex_buffers[0] = dd.vertex_buffer();
    p.base_vertex = int32_t(at / sizeof(SpineVertex));
    p.index_buffer = rhi::InvalidHandle;
    p.pipeline_state = states.pipeline;
    p.depth_stencil_state = states.depth;
    p.sampler_state = states.sampler;
    p.vertex_const_buffer_count = 1;
    p.vertex_const_buffers[0] = _xform_cb;
    p.texture_set = set;
    p.primitive = rhi::pkTriangleList;
    p.primitive_count = count / 3;
    p.cull_mode = 0;
    p.flags = 1; // blended
    transparent->add(1, &p, 16);
  }
}

// --- the part class ---

namespace EntityPart {

SpineModel::SpineModel() : PartClassImpl("SpineModel") {}

SpineModel* SpineModel::get_class()
{
  static SpineModel the_class;
  return &the_class;
}

rhi::Handle SpineModel::pipeline_state()
{
  make_spine_states();
  return spine_states().pipeline;
}

::game::SpineModel* SpineModel::model(Handle part) { return get_class()->get(part); }

void SpineModel::set_pool_size(uint32_t max_cnt)
{
  PartClassImpl::set_pool_size(max_cnt);
  SpineData::register_class();
  // Without a device there is nothing to compile for; before the world has loaded its package there is
  // nothing to compile yet (the world loads it before it starts the entity system).
  if (!rhi::device() || !ResourceCache::instance().is_package_loaded("Game")) {
    Log::trace(SpineChannel, "no render device or no \"Game\" package, its shader-binaries not updated\n");
    return;
  }
  rhi::update_shader_binaries("Game");
}

void SpineModel::release_shared()
{
  if (!SpineData::class_registered()) return;
  // A live model may still hold a block of this resource class, so the class has to stay until the
  // pool is empty.
  if (_pool.used()) {
    Log::warning(SpineChannel, "resource-class \"SpineModel\" not released, %u model(s) still live\n", _pool.used());
    return;
  }
  SpineData::unregister_class();
}

void SpineModel::update(float dt)
{
  for_each_live([dt](Handle, ::game::SpineModel* m) {
    // A model whose resource was not found has no skeleton.
    if (!m->_skeleton) return;
    // The order matters: time moves on, the animation writes the bones' pose, and only then are
    // the world transforms computed that the draw reads.
    sk2d::state_update(m->_state, dt);
    sk2d::state_apply(m->_state, m->_skeleton);
    sk2d::skeleton_update_world_transform(m->_skeleton);
  });
}

void SpineModel::construct(::game::SpineModel& m, const SpineModelPartDesc& d, const PartContext& ctx)
{
  // The Desc is kept by pointer, so it must outlive the model; derive_scale reads its name for the
  // warning.
  m._desc = &d;
  m._height = d.height;
  m._scale = 0.0f;
  m._scale_warned = false;
  m._skeleton = nullptr;
  m._state = nullptr;
  m._bounds = nullptr;
  m._block = nullptr;
  m._page_sets.clear();
  m._drawn_vertices = m._skipped = 0;
  Resource* r = ResourceCache::instance().get(FixedName(SpineData::ClassName), HString(d.rc_name.c_str()));
  // A missing resource does not fail the part: it joins the scene all the same and draws nothing.
  if (SpineBlock* b = r ? static_cast<SpineData*>(r)->block() : nullptr) {
    m._skeleton = sk2d::skeleton_create(b->data);
    TASSERT_MSG(m._skeleton, "_skeleton");
    if (m._skeleton) {
      // Taken only once the skeleton exists, so each acquire has its release in teardown, which
      // goes by _block.
      b->acquire();
      m._block = b;
      sk2d::skeleton_set_skin(m._skeleton, b->data->default_skin);
      sk2d::skeleton_set_to_setup_pose(m._skeleton);
      m._skeleton->x = m._skeleton->y = 0.0f;
      sk2d::skeleton_update(m._skeleton, 0.0f);
      // Bounds and scale are both measured from these world transforms, so they have to be
      // computed first.
      sk2d::skeleton_update_world_transform(m._skeleton);
      m._bounds = sk2d::bounds_create();
      sk2d::bounds_update(m._bounds, m._skeleton, true);
      m._state = sk2d::state_create(b->state_data);
      m.derive_scale();
    }
  }
  m.set_local_xform(Matrix4());
  if (ctx.entity_node) ctx.entity_node->attach(&m);
  if (ctx.scene) ctx.scene->add(&m);
  make_spine_states();
  m._xform_cb = rhi::InvalidHandle;
  // Needs the pipeline, hence after make_spine_states; with no buffer the draw leaves early.
  if (spine_states().pipeline != rhi::InvalidHandle) rhi::create_vertex_const_buffer(&m._xform_cb, spine_states().pipeline, 0);
  // Priorities are relative to 10000, so -5 becomes 9995 and 3 becomes 10003.
  m.set_priority(10000 + d.priority);
}

void SpineModel::teardown(::game::SpineModel& m, Handle, viz3::Scene* scene)
{
  // Out of the node tree and the scene first, so that nothing draws the model while its parts are
  // freed.
  detach_part_node(&m);
  if (scene) scene->remove(&m);
  if (m._xform_cb != rhi::InvalidHandle) rhi::destroy_const_buffer(m._xform_cb);
  m._xform_cb = rhi::InvalidHandle;
  for (rhi::Handle& s : m._page_sets)
    if (s != rhi::InvalidHandle) rhi::release_texture_set(s);
  m._page_sets.clear();
  // Skeleton and state were built from the block's data, so they go before the block is released.
  sk2d::state_dispose(m._state);
  sk2d::bounds_dispose(m._bounds);
  sk2d::skeleton_dispose(m._skeleton);
  m._state = nullptr;
  m._bounds = nullptr;
  m._skeleton = nullptr;
  if (m._block) m._block->release();
  m._block = nullptr;
  m._desc = nullptr;
}

} // namespace EntityPart
} // namespace game
