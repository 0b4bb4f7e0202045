/*
 * Runs one particle system from its description to its draw packets. load() reads the description,
 * apply_material() picks a material preset and prefills a packet per pass, and update_ms()
 * simulates and counts down the lifetime. add_dynamic_packets() then sorts the live particles if
 * asked, makes sure a complete texture set exists, writes six vertices per particle into the
 * dynamic buffer and adds one packet. The prefilled packets are tied to _material, so they are
 * released before that pointer changes.
 */
#include "Effect/ps_System.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "Core/core_Format.h"
#include "Core/core_HString.h"
#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_RenderStates.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"

namespace {

const char* const SystemChannel = "viz3.ParticleSystem";
constexpr float SystemEpsilon = 1e-6f;
// Marks a finished slot in sort_particles(); as a 32-bit value it lies above the indices in use
// there.
constexpr uint32_t SortDone = 0xFFFFFFFFu;

Array<viz3::ParticleSystem::GlobalTexture>& system_global_textures()
{
  // On the default allocator; never freed, systems may still draw while statics are torn down.
  static auto* table = new Array<viz3::ParticleSystem::GlobalTexture>(&mem::tmp_mem());
  return *table;
}

// Clamped as drawing clamps: at or below -0.001 is 0, at least 0.001 above 1 is 1, then truncated.
inline uint32_t system_color_byte(float v)
{
  if (!(v > -0.001f)) return 0u; // NaN too
  if (v >= 1.001f) v = 1.0f;
  // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127.
  const float s = v * 255.0f;
  if (s <= 0.0f) return 0u;
  return s >= 255.0f ? 255u : uint32_t(s);
}

// Up to eight numbers of a property text, separated by blanks or commas; at least four, missing ones 0.
uint32_t system_prop_values(const char* text, float out[8])
{
  // The text is copied because strtok_r writes into it, and what lies beyond 64 characters is
  // dropped. "1, 2" gives 1, 2, 0, 0 and the count 4.
  char buf[65];
  std::strncpy(buf, text ? text : "", 64);
  buf[64] = 0;
  uint32_t n = 0;
  for (float& f : std::span<float>(out, 8)) f = 0.0f;
  char* save = nullptr;
  for (char* tok = strtok_r(buf, " \t,", &save); tok && n < 8; tok = strtok_r(nullptr, " \t,", &save))
    out[n++] = float(std::strtod(tok, nullptr));
  return n < 4 ? 4u : n;
}

const char* system_blend_preset(int32_t blending)
{
  switch (blending) {
  case 1: return "opaque";
  case 2: return "alpha";
  case 4: return "additive";
  default: return nullptr;
  }
}

} // namespace

namespace viz3 {

// Writes 6 * n vertices to out, which must have that much room. For each particle it works out
// four corner offsets in the billboard plane, places them around the centre along q.ax and q.ay,
// and adds one colour and the image rectangle.
void fill_particle_quads(ParticleSystem::Vertex* out, const ps::Particle* particles, uint32_t n, const ParticleQuadSetup& q)
{
  using Vertex = ParticleSystem::Vertex;
  const Vector3 ax = q.ax, ay = q.ay, r = q.r, u = q.u, offset = q.offset;
  const float* tint = q.tint;
  const bool velocity = q.velocity, rotated_frame = q.rotated_frame;
  const float s0 = q.s0, t0 = q.t0, s1 = q.s1, t1 = q.t1, ds = q.ds, dtc = q.dt;
  const uint32_t c_count = q.cols, cells = q.cells;
  for (uint32_t k = 0; k < n; ++k) {
    const ps::Particle& p = particles[k];
    float cx[4], cy[4];
    if (velocity) {
      Vector3 v = p._vel;
      const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
      // A particle almost at rest has no usable direction, so it is treated as moving straight up;
      // this also avoids a division by zero.
      v = l2 > 1e-6f ? v * (1.0f / std::sqrt(l2)) : Vector3{0, 1, 0};
      // e and h are the parts of the direction along the view's right and up axes. They are not
      // normalised again, so a quad shortens as its particle flies toward or away from the eye,
      // and shrinks to a point when it moves exactly along the view.
      const float e = v.x * r.x + v.y * r.y + v.z * r.z;
      const float h = v.x * u.x + v.y * u.y + v.z * u.z;
      // W, from the y size, runs along the motion and L, from the x size, across it.
      const float L = p._size.x * p._scale.x, W = p._size.y * p._scale.y;
      const float dx = e, dy = h, px = -h, py = e;
      cx[0] = W * dx + L * px;
      cy[0] = W * dy + L * py;
      cx[1] = W * dx - L * px;
      cy[1] = W * dy - L * py;
      cx[2] = -W * dx - L * px;
      cy[2] = -W * dy - L * py;
      cx[3] = -W * dx + L * px;
      cy[3] = -W * dy + L * py;
    } else {
      const float sx = p._size.x, sy = p._size.y;
      const float lx[4] = {-sx, sx, sx, -sx}, ly[4] = {sy, sy, -sy, -sy};
      const float a = p._rotation * p._spin;
      const float c = std::cos(a), s = std::sin(a);
      for (int q = 0; q < 4; ++q) {
        // Scale comes after the rotation and so acts along the billboard axes, not the particle's
        // own. With a quarter turn, _scale.x stretches what was the particle's height.
        cx[q] = (lx[q] * c - ly[q] * s) * p._scale.x;
        cy[q] = (lx[q] * s + ly[q] * c) * p._scale.y;
      }
    }
    // A frame stored turned in its image is made up for by a quarter turn of the corners: (1, 2)
    // becomes (2, -1).
    if (rotated_frame)
      for (int q = 0; q < 4; ++q) {
        const float x = cx[q];
        cx[q] = cy[q];
        cy[q] = -x;
      }
    const Vector3 centre = p._pos + offset;
    Vector3 w[4];
    for (int q = 0; q < 4; ++q) w[q] = centre + ax * cx[q] + ay * cy[q];

    // Red sits in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
    const uint32_t color = system_color_byte(p._color.r * tint[0]) | system_color_byte(p._color.g * tint[1]) << 8 |
                           system_color_byte(p._color.b * tint[2]) << 16 | system_color_byte(p._color.a * tint[3]) << 24;
    float sl = s0, sr = s1, ta = t0, tb = t1;
    if (q.animated) {
      const float fr = p._frame;
      // Converting a float that is out of range to an integer is undefined, so negative and NaN
      // frames become 0 and huge ones are capped.
      const uint32_t whole = fr > 0.0f ? (fr < 4294967295.0f ? uint32_t(fr) : 0xFFFFFFFFu) : 0u;
      // Frames wrap around the sheet and count along rows. With 4 columns and 2 rows, frame 9.7
      // becomes 9, then cell 1: column 1, row 0. Frame 6 is column 2, row 1.
      const uint32_t cell = whole % cells;
      const uint32_t col = cell % c_count, row = cell / c_count;
      sl = s0 + float(col) * ds;
      sr = sl + ds;
      ta = t0 + float(row + 1) * dtc;
      tb = t0 + float(row) * dtc;
    }
    Vertex* o = out + 6 * size_t(k);
    // The draw uses no index buffer, so corners 0 and 2 are written twice, giving the triangles
    // 0-1-2 and 0-2-3.
    o[0] = Vertex{{w[0].x, w[0].y, w[0].z}, {sl, ta}, color};
    o[1] = Vertex{{w[1].x, w[1].y, w[1].z}, {sr, ta}, color};
    o[2] = Vertex{{w[2].x, w[2].y, w[2].z}, {sr, tb}, color};
    o[3] = o[0];
    o[4] = o[2];
    o[5] = Vertex{{w[3].x, w[3].y, w[3].z}, {sl, tb}, color};
  }

}

ParticleSystem::ParticleSystem() : _packets_by_pass(&mem::tmp_mem()), _sort_scratch(&mem::tmp_mem())
{
  Node3D::set_priority(RenderPriority);
}

ParticleSystem::~ParticleSystem()
{
  // The packets are handed back through _material, so this comes before the preset is told to
  // forget this system.
  release_texture_set();
  release_packets();
  if (_material && !Material::exiting()) _material->unwatch(this);
}

const HString& ParticleSystem::type_name() const
{
  static const HString name("viz3.ParticleSystem");
  return name;
}

void ParticleSystem::update_ms(float elapsed_ms)
{
  simulate(elapsed_ms * 0.001f, !is_dying());
  if (is_dying()) {
    // A dying system goes on being simulated until its last particle is gone; only then is it
    // switched off and its memory given back.
    if (has_particles()) return;
    deactivate();
    set_enabled(false);
    release_particles();
    _state = uint8_t(_state & ~(StateActive | StateDying));
    release_texture_set();
    return;
  }
  const uint32_t ms = elapsed_ms > 0.0f ? (elapsed_ms < 4294967295.0f ? uint32_t(elapsed_ms) : 0xFFFFFFFFu) : 0u;
  // With 100 ms left and steps of 40 ms the life goes 60, 20, and the third step marks the system
  // dying. Reaching exactly 0 does not: the next step of at least 1 ms does. Fractions of a
  // millisecond are not counted.
  if (_life_ms < ms) _state = uint8_t(_state | StateDying);
  else _life_ms -= ms;
}

void ParticleSystem::set_bound_radius(float r)
{
  TASSERT_MSG(r > SystemEpsilon, "r > Mathf::Epsilon");
  _bound_radius = r;
  // Both cached bounds are built from the radius, so they are refreshed before the flags declare
  // them valid.
  get_bounding_sphere(&_bsphere);
  get_world_bounds(&_world_aabb);
  _flags = uint16_t(_flags | FlagSphereCached | FlagBoundsCached);
}

void ParticleSystem::get_bounding_sphere(Sphere* out) const
{
  // get_world_xform() is not const, hence the cast. The sphere sits on the node's position
  // whatever the particles do.
  const Vector3 p = const_cast<ParticleSystem*>(this)->get_world_xform().translation();
  out->centre = p;
  out->radius = _bound_radius;
  out->radius_sq = _bound_radius * _bound_radius;
}

void ParticleSystem::get_world_bounds(AABB* out) const
{
  const Vector3 p = const_cast<ParticleSystem*>(this)->get_world_xform().translation();
  // A box of half size _bound_radius: radius 2 at (1, 0, 0) gives (-1, -2, -2) to (3, 2, 2).
  const Vector3 r{_bound_radius, _bound_radius, _bound_radius};
  out->min_pt = p - r;
  out->max_pt = p + r;
}

void ParticleSystem::set_active(bool active, uint32_t life_ms)
{
  if (!active) {
    // Switching off merely marks the system; update_ms() does the shutdown once the particles have
    // run out.
    _state = uint8_t(_state | StateDying);
    return;
  }
  // Activating a system that is still dying cancels the dying and starts a new lifetime.
  _state = uint8_t((_state & ~(StateActive | StateDying)) | StateActive);
  _life_ms = life_ms;
  activate();
  set_enabled(true);
}

void ParticleSystem::load(const DataTree& tree)
{
  if (const DataNode* n = tree.find_node("/particle_system")) {
    const da::Attribute* on = n->find_attribute("animation_enabled");
    const da::Attribute* fps = n->find_attribute("animation_fps");
    // The two attributes count as a pair: when one is missing, neither is taken. A negative rate
    // leaves the previous one in place.
    if (on && fps) {
      _anim_enabled = on->get_bool();
      if (fps->get_number() > -SystemEpsilon) _anim_fps = fps->get_number();
    }
  }
  read_description(tree);
}

void ParticleSystem::apply_material(const ps__SystemParam& params)
{
  if (params.material.material_uid.c_str()[0]) {
    set_material(params.material.material_uid, params.material.preset_uid);
    if (!_material) return;
    for (uint32_t i = 0; i < params.material.props.count(); ++i) {
      const ps__SystemParam::Prop& prop = params.material.props[i];
      float values[8];
      system_prop_values(prop.value.c_str(), values);
      // Each property goes to every pass that has both a packet here and a pass in the material,
      // so neither index runs over.
      for (uint32_t pass = 0; pass < _packets_by_pass.count() && pass < _material->pass_count(); ++pass)
        _material->set_unique_prop(pass, prop.uid, values, _packets_by_pass[pass]);
    }
    return;
  }
  const char* preset = system_blend_preset(params.texture.blending.value());
  TASSERT_MSG(preset, "preset");
  if (!preset) return;
  static const FixedName particle("particle");
  set_material(particle, FixedName(preset));
  // This has to follow set_material(), which clears the flag. Only the additive preset chosen here
  // sets it, not a material named in the description.
  _additive = _material && params.texture.blending.value() == 4;
}

void ParticleSystem::set_material(const FixedName& material_uid, const FixedName& preset_uid)
{
  MaterialPreset* p = Material::find_preset(material_uid, preset_uid);
  // An unknown preset changes nothing: the current material and its packets stay.
  if (!p) return;
  release_texture_set();
  // release_packets() works through _material, so it must run while that still points to the old
  // preset.
  release_packets();
  if (_material && _material != p) _material->unwatch(this);
  // Choosing the same preset again rebuilds the packets but must not enter this system as a
  // watcher twice.
  if (_material != p) p->watch(this);
  _material = p;
  _packets_by_pass.resize(p->pass_count());
  for (uint32_t i = 0; i < p->pass_count(); ++i) {
    _packets_by_pass[i] = rhi::RenderPacket();
    p->fill_packet(p->pass(i)->pass_uid, &_packets_by_pass[i], ImageSlotHash);
  }
  _additive = false;
}

void ParticleSystem::preset_gone(MaterialPreset* preset)
{
  if (preset != _material) return;
  // The packets are still returned through the preset, so it has to call this before it is torn
  // down.
  release_texture_set();
  release_packets();
  _material = nullptr;
}

void ParticleSystem::release_packets()
{
  if (_material)
    for (uint32_t i = 0; i < _packets_by_pass.count(); ++i) _material->release_packet(i, &_packets_by_pass[i]);
  _packets_by_pass.clear();
}

void ParticleSystem::release_texture_set()
{
  if (_texset != rhi::InvalidHandle) rhi::release_texture_set(_texset);
  _texset = rhi::InvalidHandle;
  // The key goes with the handle, so the next draw cannot take the old set for a current one.
  _texset_key = rhi::InvalidHandle;
}

void ParticleSystem::set_camera(cam::Camera* camera) { ps::set_view_camera(camera); }
void ParticleSystem::reset_camera() { ps::set_view_camera(ps::default_camera()); }
cam::Camera* ParticleSystem::current_camera()
{
  cam::Camera* c = ps::view_camera();
  return c ? c : ps::default_camera();
}

void ParticleSystem::set_global_texture(uint32_t name_hash, rhi::Handle texture)
{
  Array<GlobalTexture>& table = system_global_textures();
  for (GlobalTexture& e : table)
    if (e.hash == name_hash) {
      e.texture = texture;
      return;
    }
  GlobalTexture e;
  e.hash = name_hash;
  e.texture = texture;
  table.add(1, &e, 8);
}

void ParticleSystem::set_global_texture(const FixedName& name, rhi::Handle texture)
{
  set_global_texture(name.hash(), texture);
  // The entry exists by now, as the call above found or added it; this pass fills in the readable
  // name.
  for (GlobalTexture& e : system_global_textures())
    if (e.hash == name.hash()) e.name = name;
}

const Array<ParticleSystem::GlobalTexture>& ParticleSystem::global_textures() { return system_global_textures(); }

void ParticleSystem::sort_particles(ps::Particle* p, uint32_t n)
{
  const Vector3 eye = current_camera()->position();
  _sort_scratch.resize(n);
  uint64_t* keys = _sort_scratch.begin();
  for (uint32_t i = 0; i < n; ++i) {
    const Vector3 d = p[i]._pos - eye;
    float k = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(k >= 0.0f)) k = 0.0f; // NaN positions sort as the nearest
    p[i]._sort_key = k;
    uint32_t bits;
    std::memcpy(&bits, &k, sizeof bits); // a non-negative float's bits order as the float does
    // Distance in the high half and index in the low half let one 64-bit value carry both through
    // the sort.
    keys[i] = uint64_t(bits) << 32 | i;
  }
  // The farthest come first, so blended particles are drawn back to front. Particles at equal
  // distance may end up in either order.
  std::sort(keys, keys + n, [](uint64_t a, uint64_t b) { return (a >> 32) > (b >> 32); });
  // Destination i takes record keys[i]; each cycle of the permutation moves its records once.
  for (uint32_t i = 0; i < n; ++i) keys[i] &= 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) {
    if (keys[i] == SortDone || keys[i] == i) {
      keys[i] = SortDone;
      continue;
    }
    // The first record of a cycle is saved because it is overwritten at once. With keys 2, 0, 1,
    // slot 0 takes record 2, slot 2 takes record 1, and slot 1 takes the saved record 0.
    const ps::Particle first = p[i];
    uint32_t j = i;
    for (;;) {
      const uint32_t k = uint32_t(keys[j]);
      keys[j] = SortDone;
      if (k == i) {
        p[j] = first;
        break;
      }
      p[j] = p[k];
      j = k;
    }
  }
}

void ParticleSystem::add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>* opaque,
                                         Array<rhi::RenderPacket>* transparent)
{
  if (!opaque && !transparent) return;
  if (!_src_memory || !_src_params || !_src_image) return;
  const ps__SystemParam& params = *_src_params;
  ps::Particle* particles = _src_memory->particles();
  const uint32_t n = particles ? _src_memory->alive_count() : 0u;
  if (params.sorted_particles && n > 1) sort_particles(particles, n);

  const rhi::TextureImage::Frame& frame = _src_image->frame(0);
  if (!_material) return;
  // Starting at the count means "not found": a pass this material lacks adds no packet.
  uint32_t index = _packets_by_pass.count();
  for (uint32_t i = 0; i < _packets_by_pass.count() && i < _material->pass_count(); ++i)
    if (_material->pass(i)->pass_uid.hash() == pass.hash()) {
      index = i;
      break;
    }
  if (index == _packets_by_pass.count()) return;

  // The set depends on the texture the frame lives in, so it is kept from draw to draw until that
  // texture changes or the set is released.
  if (_texset_key != frame.texture || _texset == rhi::InvalidHandle) {
    release_texture_set();
    rhi::TextureSetDesc desc;
    _material->get_texture_desc(pass, &desc);
    const Array<GlobalTexture>& table = system_global_textures();
    for (uint32_t s = 0; s < desc.count && s < rhi::MaxSetTextures; ++s) {
      const uint32_t h = desc.sampler_name[s].hash();
      // The slot with this hash takes the system's own image; the others are looked up among the
      // global textures.
      if (h == ImageSlotHash) {
        desc.texture[s] = frame.texture;
        continue;
      }
      for (const GlobalTexture& g : table)
        if (g.hash == h) {
          desc.texture[s] = g.texture;
          break;
        }
    }
    // An image or global texture that is not loaded (no effects package) leaves a slot empty: such a
    // system draws nothing rather than binding a set with a hole in it.
    bool complete = true;
    for (uint32_t s = 0; s < desc.count && s < rhi::MaxSetTextures; ++s)
      if (desc.texture[s] == rhi::InvalidHandle) complete = false;
    if (!complete) {
      // The flag is shared by all systems, so the warning comes once per run. _texset stays
      // invalid, so the next call tries again and the system appears once its textures are there.
      static bool told = false;
      if (!told) Log::warning("ParticleSystem", "an effect's textures are not loaded: effects without them are not drawn\n");
      told = true;
      return;
    }
    _texset = rhi::create_texture_set(desc);
    _texset_key = frame.texture;
  }
  if (!n) return;

  cam::Camera* cam = current_camera();
  Vector3 f = cam->dir(), u = cam->up(), r = cam->right();
  const int32_t orientation = params.particle_orientation.value();
  if (orientation == ps::OrientVelocity) {
    auto unit = [](Vector3& v) {
      const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (l > SystemEpsilon) v = v * (1.0f / l);
    };
    unit(f);
    unit(u);
    unit(r);
  } else if (orientation == ps::OrientHorizontal) {
    // Fixed world axes replace the camera's, so these quads lie in the XZ plane however the camera
    // turns.
    f = Vector3{0, -1, 0};
    u = Vector3{0, 0, 1};
    r = Vector3{1, 0, 0};
  } else if (orientation == ps::OrientVertical) {
    f = Vector3{0, 0, -1};
    u = Vector3{0, 1, 0};
    r = Vector3{1, 0, 0};
  }
  (void)f;
  const bool velocity = orientation == ps::OrientVelocity;

  // A positive particle_offset moves the quads against the view direction, toward the camera. In
  // host space the positions are relative, so the node's world position is added as well.
  Vector3 offset = cam->dir() * -params.particle_offset;
  if (params.host_space) offset = offset + get_world_pos();

  const float i = _intensity;
  // Intensity fades alpha, and for the additive preset the colour too. At 0.5 an additive particle
  // gets 0.5 in all four factors, others 1, 1, 1, 0.5.
  const float tint[4] = {_additive ? i : 1.0f, _additive ? i : 1.0f, _additive ? i : 1.0f, i};

  const float s0 = frame.u_min, t0 = frame.v_min, s1 = frame.u_max, t1 = frame.v_max;
  const int32_t cols = params.animation.image_layout.col_count, rows = params.animation.image_layout.row_count;
  // A count of zero or less is read as 1, which keeps the divisions below defined. An image from 0
  // to 1 with 4 columns and 2 rows gives cells of 0.25 by 0.5, eight in all.
  const uint32_t c_count = cols > 0 ? uint32_t(cols) : 1u, r_count = rows > 0 ? uint32_t(rows) : 1u;
  const float ds = (s1 - s0) / float(c_count), dtc = (t1 - t0) / float(r_count);
  const uint32_t cells = c_count * r_count;

  const uint64_t bytes = uint64_t(n) * BytesPerParticle;
  rhi::DynamicData& dd = rhi::dynamic_data();
  // The size is checked in 64 bits first, since a cut-down value would reserve too little room for
  // the vertices written below.
  const uint32_t at = bytes <= 0xFFFFFFFFull ? dd.alloc_vertices(uint32_t(bytes), VertexSize) : rhi::DynamicData::AllocFailed;
  uint8_t* base = at == rhi::DynamicData::AllocFailed ? nullptr : dd.vertex_data();
  if (!base) {
    Log::error(SystemChannel, "failed to alloc %s bytes for particles\n", format_number(int64_t(bytes)).c_str());
    return;
  }
  ParticleQuadSetup q;
  // Both axes are negated, so a corner with a negative local x lands on the view's right side and
  // one with a positive y on its lower side.
  q.ax = r * -1.0f;
  q.ay = u * -1.0f;
  q.r = r;
  q.u = u;
  q.offset = offset;
  for (int c = 0; c < 4; ++c) q.tint[c] = tint[c];
  q.velocity = velocity;
  q.animated = _anim_enabled;
  q.rotated_frame = frame.rotated();
  q.s0 = s0;
  q.t0 = t0;
  q.s1 = s1;
  q.t1 = t1;
  q.ds = ds;
  q.dt = dtc;
  q.cols = c_count;
  q.cells = cells;
  fill_particle_quads(reinterpret_cast<Vertex*>(base + at), particles, n, q);

  // The packet is a copy, so the prefilled one for this pass stays untouched for the next frame.
  rhi::RenderPacket packet = _packets_by_pass[index];
  packet.vertex_stream_count = 1;
  packet.vertex_buffers[0] = dd.vertex_buffer();
  // The block starts at a byte offset, while the draw counts in whole vertices.
  packet.base_vertex = int32_t(at / VertexSize);
  packet.index_buffer = rhi::InvalidHandle;
  packet.primitive = rhi::pkTriangleList;
  packet.primitive_count = 2 * n;
  packet.texture_set = _texset;
  const bool blended = _material->is_blended(pass);
  packet.flags = blended ? 1u : 0u;
  // When the fitting list was not given, the packet goes to the other one; the test at the top
  // ensures that at least one exists.
  Array<rhi::RenderPacket>* list = blended ? (transparent ? transparent : opaque) : (opaque ? opaque : transparent);
  list->add(1, &packet, PacketGrowStep);
}

} // namespace viz3
