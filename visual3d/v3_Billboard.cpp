#include "visual3d/v3_Billboard.h"

#include <cstring>

#include "Core/core_HString.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_RenderStates.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

constexpr float BillboardFpsMin = 0.000001f;

// A variant's packet for one pass, the same for every billboard drawn with that variant: filled once
// and kept while the variant's passes stay the same, so a billboard copies it from a hot line instead
// of keeping a copy of its own.
struct BillboardVariantPacket {
  const viz3::MaterialVariant* of = nullptr;
  uint32_t pass = 0;
  uint32_t generation = 0;
  rhi::RenderPacket packet;
};

struct BillboardShared {
  viz3::Material* default_mat = nullptr;
  Array<viz3::Billboard::GlobalTexture> global_textures{&mem::tmp_mem()};
  Array<BillboardVariantPacket> variant_packets{&mem::tmp_mem()};
};

// Asked by every billboard of every frame: the guard is tested inline.
[[gnu::always_inline]] inline BillboardShared& billboard_shared()
{
  static BillboardShared s;
  return s;
}

// Copied once, straight into the list: the frame's fields are then set in place.
inline rhi::RenderPacket* append_quad_packet(const rhi::RenderPacket& packet, rhi::Handle vertex_buffer, uint32_t at,
                                             uint32_t vertex_size, Array<rhi::RenderPacket>* transparent)
{
  const uint32_t i = transparent->add(1, &packet, viz3::Billboard::PacketGrowStep);
  if (i == ArrayFailed) return nullptr;
  rhi::RenderPacket& p = transparent->begin()[i];
  p.vertex_stream_count = 1;
  p.vertex_buffers[0] = vertex_buffer;
  p.base_vertex = int32_t(at / vertex_size);
  p.index_buffer = rhi::InvalidHandle;
  p.primitive = rhi::pkTriangleList;
  p.primitive_count = 2;
  p.flags = 1; // blended: drawn with the transparent packets
  return &p;
}

} // namespace

namespace viz3 {

namespace billboard_detail {

uint32_t blend_signature(uint32_t mode)
{
  switch (mode) {
  case 1: return 0xFD3B0C4Bu; // BLEND_NONE
  case 2: return 0xE9B69C76u; // BLEND_ALPHA
  case 4: {
    static const uint32_t additive = calc_hash("BLEND_ADDITIVE");
    return additive;
  }
  default: return 0;
  }
}

float clamp_unit(float v)
{
  if (v <= -0.001f) return 0.0f;
  if (v >= 1.001f) return 1.0f;
  return v;
}

uint32_t pack_color(float r, float g, float b, float a)
{
  // Truncated, not rounded; a component a little past 1 still lands on 255.
  auto byte = [](float v) {
    float s = clamp_unit(v) * 255.0f;
    if (s <= 0.0f) return 0u;
    return s >= 255.0f ? 255u : uint32_t(s);
  };
  return byte(a) << 24 | byte(b) << 16 | byte(g) << 8 | byte(r);
}

void set_still_animation(Tween& t)
{
  t.set(0.0f, 1.0f, AnimationNone, 0, 0);
  t.rewind();
}

void set_frame_animation(Tween& t, uint32_t type, float fps, uint32_t frame_count)
{
  if (!(fps > BillboardFpsMin) || frame_count <= 1) {
    set_still_animation(t);
    return;
  }
  const uint32_t duration = uint32_t(float(frame_count) * 1000.0f / fps);
  t.set(0.0f, float(frame_count), type, duration, 0);
  t.rewind();
}

void publish_view_axes(const cam::Camera& camera)
{
  static const FixedName normal("BillboardNormal"), up("BillboardUp"), right("BillboardRight");
  const Vector3& d = camera.dir();
  const Vector3& u = camera.up();
  const Vector3& r = camera.right();
  const float dv[4] = {d.x, d.y, d.z, 0.0f};
  const float uv[4] = {u.x, u.y, u.z, 0.0f};
  const float rv[4] = {r.x, r.y, r.z, 0.0f};
  Material::set_global_prop(normal, dv);
  Material::set_global_prop(up, uv);
  Material::set_global_prop(right, rv);
}

rhi::Handle shared_sampler_state()
{
  static rhi::Handle h = [] {
    rhi::SamplerStateDesc d;
    d.count = 1;
    d.samplers[0] = rhi::SamplerDesc::make(rhi::saWrap, rhi::saWrap, rhi::saWrap, rhi::sfLinear, rhi::sfLinear,
                                           rhi::smNearest);
    return rhi::create_sampler_state(d);
  }();
  return h;
}

rhi::Handle shared_depth_state()
{
  static rhi::Handle h =
      rhi::create_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, rhi::default_depth_func));
  return h;
}

MaterialVariant* blend_variant(Material* default_mat, uint32_t mode)
{
  const uint32_t sig = blend_signature(mode);
  shared_sampler_state();
  shared_depth_state();
  return default_mat ? Material::get_variant(default_mat, &sig, sig ? 1u : 0u) : nullptr;
}

bool variant_packet(MaterialVariant* variant, const FixedName& pass, const rhi::TextureImage::Frame& frame,
                    rhi::RenderPacket* out)
{
  MaterialVariant::RenderPass* rp = variant->find_pass(pass);
  if (!rp || !rp->fill_packet(out)) return false;
  out->texture_set = frame.texture_set;
  out->sampler_state = shared_sampler_state();
  out->depth_stencil_state = shared_depth_state();
  return true;
}

void* alloc_frame_vertices(uint32_t vertex_size, uint32_t count, uint32_t* at)
{
  // A full ring has already warned; this one sits the frame out.
  return rhi::dynamic_data().take_vertices(vertex_size * count, vertex_size, at);
}

rhi::RenderPacket* add_frame_packet(const rhi::RenderPacket& packet, uint32_t at, uint32_t vertex_size,
                                    Array<rhi::RenderPacket>* transparent)
{
  return append_quad_packet(packet, rhi::dynamic_data().vertex_buffer(), at, vertex_size, transparent);
}

} // namespace billboard_detail

using namespace billboard_detail;

namespace {

// Fills (or refills) the table's entry of the variant's pass; null when the variant has no such pass.
__attribute__((noinline)) const rhi::RenderPacket* fill_variant_packet(Array<BillboardVariantPacket>& table,
                                                                       MaterialVariant* variant,
                                                                       const FixedName& pass,
                                                                       const rhi::TextureImage::Frame& frame,
                                                                       uint32_t generation)
{
  const uint32_t pass_hash = pass.hash();
  uint32_t at = table.count();
  for (uint32_t i = 0; i < table.count(); ++i)
    if (table[i].of == variant && table[i].pass == pass_hash) {
      at = i;
      break;
    }
  if (at == table.count()) {
    // Passes built or released since an entry was filled may have freed its variant: such entries go.
    for (uint32_t i = table.count(); i-- > 0;)
      if (table[i].generation != generation) table.remove(i);
    at = table.add(1);
    if (at == ArrayFailed) return nullptr;
  }
  BillboardVariantPacket& e = table[at];
  e.packet = rhi::RenderPacket();
  if (!variant_packet(variant, pass, frame, &e.packet)) {
    table.remove(at);
    return nullptr;
  }
  e.of = variant;
  e.pass = pass_hash;
  e.generation = generation;
  return &e.packet;
}

// Null when the variant has no such pass; that is asked again (and warned about) at every call, as
// when each billboard filled its own packet.
inline const rhi::RenderPacket* shared_variant_packet(BillboardShared& s, MaterialVariant* variant,
                                                      const FixedName& pass, const rhi::TextureImage::Frame& frame)
{
  Array<BillboardVariantPacket>& table = s.variant_packets;
  const uint32_t generation = MaterialVariant::pass_generation();
  const uint32_t pass_hash = pass.hash();
  for (BillboardVariantPacket& e : table)
    if (e.of == variant && e.pass == pass_hash && e.generation == generation) return &e.packet;
  return fill_variant_packet(table, variant, pass, frame, generation);
}

inline void put_billboard_vertex(Billboard::Vertex* v, const Vector3& c, float x, float y, float offset, float u,
                                 float w, uint32_t color)
{
  v->centre[0] = c.x;
  v->centre[1] = c.y;
  v->centre[2] = c.z;
  v->corner[0] = x;
  v->corner[1] = y;
  v->offset = offset;
  v->uv[0] = u;
  v->uv[1] = w;
  v->color = color;
}

} // namespace

Billboard::Billboard() : _preset_packets(&mem::tmp_mem()) { set_still_animation(_animation); }

Billboard::~Billboard()
{
  release_preset_texture_set();
  release_preset_packets();
  // At exit the tables free their presets without telling anyone.
  if (_preset && !Material::exiting()) _preset->unwatch(this);
}

void Billboard::preset_gone(MaterialPreset* preset)
{
  if (preset != _preset) return;
  release_preset_texture_set();
  release_preset_packets();
  _preset = nullptr;
}

const HString& Billboard::type_name() const
{
  static const HString name("viz3.Billboard");
  return name;
}

void Billboard::set_image(const char* name)
{
  _image.construct(name);
  if (!_mat_var) set_blending(2);
}

MaterialVariant* Billboard::set_blending(uint32_t mode)
{
  BillboardShared& s = billboard_shared();
  // Looked up until it is there: billboards may be made before the common materials are loaded.
  if (!s.default_mat) s.default_mat = Material::find(calc_hash("billboard"));
  _mat_var = blend_variant(s.default_mat, mode);
  return _mat_var;
}

void Billboard::repack() { _packed_color = pack_color(_color[0], _color[1], _color[2], _color[3] * _opacity); }

void Billboard::set_color(const Color& c)
{
  _color[0] = c.r();
  _color[1] = c.g();
  _color[2] = c.b();
  _color[3] = c.a();
  repack();
}

void Billboard::set_opacity(float value)
{
  _opacity = clamp_unit(value);
  repack();
}

void Billboard::set_animation(uint32_t type, float fps) { set_frame_animation(_animation, type, fps, _image.frame_count()); }
void Billboard::reset_animation() { set_still_animation(_animation); }
void Billboard::restart_animation() { _animation.rewind(); }
void Billboard::stop_animation() { _animation.stop(); }

void Billboard::release_preset_texture_set()
{
  if (_preset_texture_set != rhi::InvalidHandle) rhi::release_texture_set(_preset_texture_set);
  _preset_texture_set = rhi::InvalidHandle;
  _preset_texture = rhi::InvalidHandle;
}

// The packets' Unique buffers belong to the preset's passes; they go back through the preset that made
// them before the packets are forgotten.
void Billboard::release_preset_packets()
{
  if (_preset)
    for (uint32_t i = 0; i < _preset_packets.count(); ++i) _preset->release_packet(i, &_preset_packets[i]);
  _preset_packets.clear();
}

bool Billboard::set_preset(const FixedName& material_uid, const FixedName& preset_uid)
{
  MaterialPreset* p = Material::find_preset(material_uid, preset_uid);
  if (!p) return false;
  release_preset_texture_set();
  release_preset_packets();
  if (_preset) _preset->unwatch(this);
  _preset = p;
  p->watch(this);
  _preset_packets.resize(p->pass_count());
  for (uint32_t i = 0; i < p->pass_count(); ++i) {
    _preset_packets[i] = rhi::RenderPacket();
    p->fill_packet(p->pass(i)->pass_uid, &_preset_packets[i], FrameSlotHash);
  }
  return true;
}

void Billboard::clear_preset()
{
  release_preset_texture_set();
  release_preset_packets();
  if (_preset) _preset->unwatch(this);
  _preset = nullptr;
}

void Billboard::set_prop(const FixedName& name, const float* value)
{
  if (!_preset) return;
  for (uint32_t i = 0; i < _preset_packets.count(); ++i) _preset->set_unique_prop(i, name, value, _preset_packets[i]);
}

void Billboard::set_global_texture(const char* name, rhi::Handle texture)
{
  Array<GlobalTexture>& table = billboard_shared().global_textures;
  const uint32_t h = calc_hash(name ? name : "");
  for (GlobalTexture& e : table)
    if (e.name.hash() == h) {
      e.texture = texture;
      return;
    }
  GlobalTexture e;
  e.name = FixedName(name);
  e.texture = texture;
  table.add(1, &e);
}

const Array<Billboard::GlobalTexture>& Billboard::global_textures() { return billboard_shared().global_textures; }

void Billboard::update_view(cam::Camera* camera)
{
  if (camera) publish_view_axes(*camera);
}

const rhi::RenderPacket* Billboard::preset_packet(const FixedName& pass, const rhi::TextureImage::Frame& frame)
{
  uint32_t index = _preset_packets.count();
  for (uint32_t i = 0; i < _preset_packets.count() && i < _preset->pass_count(); ++i)
    if (_preset->pass(i)->pass_uid.hash() == pass.hash()) {
      index = i;
      break;
    }
  if (index == _preset_packets.count()) return nullptr;

  if (frame.texture != _preset_texture) {
    release_preset_texture_set();
    rhi::TextureSetDesc desc;
    _preset->get_texture_desc(pass, &desc);
    const Array<GlobalTexture>& table = billboard_shared().global_textures;
    for (uint32_t s = 0; s < desc.count && s < rhi::MaxSetTextures; ++s) {
      const uint32_t h = desc.sampler_name[s].hash();
      if (h == FrameSlotHash) {
        desc.texture[s] = frame.texture;
        continue;
      }
      for (const GlobalTexture& g : table)
        if (g.name.hash() == h) {
          desc.texture[s] = g.texture;
          break;
        }
    }
    _preset_texture_set = rhi::create_texture_set(desc);
    _preset_texture = frame.texture;
  }
  return &_preset_packets[index];
}

void Billboard::add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>*,
                                    Array<rhi::RenderPacket>* transparent)
{
  if (!transparent) return;
  // The position is read last, on a line of its own: asked for now, it arrives while the rest is read.
  __builtin_prefetch(&_world_pos);
  const rhi::TextureImage::Frame& frame = _image.frame(frame_index(_animation, _image.frame_count()));

  // The packet is the preset's or the variant's shared one, copied once, straight into the list.
  const rhi::RenderPacket* packet;
  rhi::Handle texture_set;
  if (_preset) {
    packet = preset_packet(pass, frame);
    if (!packet) return;
    texture_set = _preset_texture_set;
  } else {
    BillboardShared& s = billboard_shared();
    TASSERT_MSG(s.default_mat, "_DefaultMat");
    TASSERT_MSG(_mat_var, "_mat_var");
    if (!s.default_mat || !_mat_var) return;
    packet = shared_variant_packet(s, _mat_var, pass, frame);
    if (!packet) return;
    texture_set = frame.texture_set;
  }

  rhi::DynamicData& dd = rhi::dynamic_data();
  uint32_t at = 0;
  Vertex* v = reinterpret_cast<Vertex*>(dd.take_vertices(VertexSize * VertexCount, VertexSize, &at));
  // A full ring has already warned; this one sits the frame out.
  if (!v) return;
  const Vector3 c = get_world_pos();
  // Two triangles over four corners, 0 1 2 and 0 2 3: top-left, top-right, bottom-right, bottom-left.
  const float w = _width * 0.5f, h = _height * 0.5f, p = _pivot_y;
  const float top = h - p, bottom = -h - p;
  const float u0 = frame.u_min, v0 = frame.v_min, u1 = frame.u_max, v1 = frame.v_max;
  // A rotated frame's picture runs along v: each corner takes the next corner's coordinates.
  const bool r = frame.rotated();
  const float cu[4] = {u0, r ? u0 : u1, u1, r ? u1 : u0};
  const float cv[4] = {r ? v1 : v0, v0, r ? v0 : v1, v1};
  const float off = _offset;
  const uint32_t color = _packed_color;
  put_billboard_vertex(v + 0, c, -w, top, off, cu[0], cv[0], color);
  put_billboard_vertex(v + 1, c, w, top, off, cu[1], cv[1], color);
  put_billboard_vertex(v + 2, c, w, bottom, off, cu[2], cv[2], color);
  put_billboard_vertex(v + 3, c, -w, top, off, cu[0], cv[0], color);
  put_billboard_vertex(v + 4, c, w, bottom, off, cu[2], cv[2], color);
  put_billboard_vertex(v + 5, c, -w, bottom, off, cu[3], cv[3], color);
  if (rhi::RenderPacket* added = append_quad_packet(*packet, dd.vertex_buffer(), at, VertexSize, transparent))
    added->texture_set = texture_set;
}

void Billboard::get_bounding_sphere(Sphere* out) const
{
  const float r = 0.707f * (_width > _height ? _width : _height);
  out->centre = _world_pos;
  out->radius = r;
  out->radius_sq = r * r;
}

void Billboard::get_world_bounds(AABB* out) const
{
  const Vector3 half{_width * 0.5f, _height * 0.5f, 0.1f};
  out->min_pt = _world_pos - half;
  out->max_pt = _world_pos + half;
}

} // namespace viz3
