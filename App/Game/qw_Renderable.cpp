/*
 * Turns a material variant into draw packets and joins them to vertex buffers that all instances
 * share. Assigning a material resolves its options to a variant and fills one packet per pass; the
 * geometry, state and property setters then write into those packets, so they have to come after
 * it. Textures, sampler and depth state go to the first pass, the one handed out for drawing,
 * while geometry, cull mode and Unique properties go to all passes kept. Releasing gives back what
 * the packets hold but leaves the shared buffers alone.
 */
#include "App/Game/qw_Renderable.h"

#include "Core/core_SimpleConfig.h"
#include "Core/dbg_Assert.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "render-dx11/rhi_VertexLayout.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace qw {

namespace {

// Shared by every renderable and kept for the program's life.
struct RenderableGeometry {
  // An invalid handle means that the buffer is not made yet; the layout beside it has meaning only
  // once the handle is valid.
  rhi::Handle unit_quad = rhi::InvalidHandle, quad = rhi::InvalidHandle, box = rhi::InvalidHandle;
  uint32_t unit_quad_layout = 0, quad_layout = 0, box_layout = 0;
};

// A function-local static is built on first call, so a renderable that is itself a global can use
// it whatever the initialization order of the source files.
RenderableGeometry& renderable_geometry()
{
  static RenderableGeometry g;
  return g;
}

// Clip space, clockwise for a viewer looking along +z; uv (0, 0) at the top-left corner.
constexpr float UnitQuadVertices[6][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0},  {1, -1, 0, 1, 1},
                                          {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};

// Faces -z, +x, +z, -x, +y, -y, two triangles each, clockwise seen from outside.
constexpr float BoxVertices[36][3] = {
    {-.5f, .5f, -.5f}, {.5f, .5f, -.5f},  {.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {.5f, -.5f, -.5f}, {-.5f, -.5f, -.5f},
    {.5f, .5f, -.5f},  {.5f, .5f, .5f},   {.5f, -.5f, .5f},  {.5f, .5f, -.5f},  {.5f, -.5f, .5f},  {.5f, -.5f, -.5f},
    {.5f, .5f, .5f},   {-.5f, .5f, .5f},  {-.5f, -.5f, .5f}, {.5f, .5f, .5f},   {-.5f, -.5f, .5f}, {.5f, -.5f, .5f},
    {-.5f, .5f, .5f},  {-.5f, .5f, -.5f}, {-.5f, -.5f, -.5f}, {-.5f, .5f, .5f}, {-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f},
    {-.5f, .5f, .5f},  {.5f, .5f, .5f},   {.5f, .5f, -.5f},  {-.5f, .5f, .5f},  {.5f, .5f, -.5f},  {-.5f, .5f, -.5f},
    {-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, .5f}};

// The elements follow the order of the floats in a vertex: three for position, then two for uv,
// which makes the five-float rows of UnitQuadVertices. Without uv it is three floats, as in the
// plain quad and the box.
uint32_t register_renderable_layout(bool uv)
{
  rhi::VertexLayout l;
  l.clear();
  l.add_stream(rhi::streamVertex);
  l.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  if (uv) l.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  return rhi::register_vertex_layout(l);
}

} // namespace

rhi::Handle Renderable::unit_quad_buffer() { return renderable_geometry().unit_quad; }
rhi::Handle Renderable::quad_buffer() { return renderable_geometry().quad; }
rhi::Handle Renderable::box_buffer() { return renderable_geometry().box; }

// A null name is stored as the empty string.
Renderable::Renderable(const char* name) : _name(name ? name : "") {}

Renderable::~Renderable() { release(); }

// The signature is one value hash per material pin, in pin order: first the defaults, then the
// options named in the text. For example, if only the second pin's uid is among the options,
// sig[1] is replaced and the others keep their default hashes. Both failure returns come before
// the first write to a member, which is what leaves the object unchanged.
bool Renderable::assign_material(uint32_t material_uid_hash, const char* signature)
{
  viz3::Material* material = viz3::Material::find(material_uid_hash);
  if (!material) return false;
  const v3_Material& desc = material->desc();
  CArray<uint32_t, viz3::MaterialVariant::MaxSignature> sig;
  for (const v3_MaterialPin& pin : desc.pin) {
    // Pins past the signature's capacity are dropped. Since pins are pushed from the front without
    // gaps, sig[i] still belongs to desc.pin[i], and the override loop below relies on that.
    TASSERT_MSG(sig.count() < sig.max_size(), "_size < MaxSize");
    if (sig.count() < sig.max_size()) sig.push(pin.def_value.hash());
  }
  if (signature && signature[0]) {
    SimpleConfig options;
    if (options.parse(signature))
      for (uint32_t i = 0; i < sig.count(); ++i)
        if (options.has(desc.pin[i].uid.c_str())) sig[i] = calc_hash(options.get_string(desc.pin[i].uid.c_str()));
  }
  viz3::MaterialVariant* variant = viz3::Material::get_variant(material, sig.data(), sig.count());
  if (!variant) return false;
  _variant = variant;
  uint32_t count = variant->pass_count();
  TASSERT_MSG(count <= MaxSize, "count <= MaxSize");
  // A variant with more passes than MaxSize keeps its first four.
  if (count > MaxSize) count = MaxSize;
  _pass.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    viz3::MaterialVariant::RenderPass* rp = variant->get_pass(i);
    _pass[i].uid = rp->uid();
    // Clears the packet before the variant's pass fills it, so no handle from an earlier use
    // carries over.
    _pass[i].packet.reset();
    rp->fill_packet(&_pass[i].packet);
  }
  _mat_assigned = true;
  return true;
}

void Renderable::release()
{
  // Pass i here and pass i of the variant are the same pass, as assign_material filled them in
  // that order. The Unique buffers go back through the variant's pass, so _variant must stay set
  // until the loop is done.
  for (uint32_t i = 0; i < _pass.count(); ++i) {
    rhi::RenderPacket& p = _pass[i].packet;
    if (p.sampler_state != rhi::InvalidHandle) rhi::destroy_sampler_state(p.sampler_state);
    if (p.depth_stencil_state != rhi::InvalidHandle) rhi::release_depth_stencil_state(p.depth_stencil_state);
    if (p.texture_set != rhi::InvalidHandle) rhi::release_texture_set(p.texture_set);
    if (_variant)
      if (viz3::MaterialVariant::RenderPass* rp = _variant->get_pass(i)) rp->release_unique_cbuffers(&p);
    // The handles are forgotten once given back, so nothing can be released twice.
    p.reset();
  }
  _pass.resize(0);
  _variant = nullptr;
  _mat_assigned = _geom_set = false;
}

// Writes into the passes that exist now, so a material has to be assigned first: with no passes
// the loop does nothing, yet the geometry still counts as set. The buffer must hold three vertices
// per primitive, such as 6 for the quads' 2 triangles and 36 for the box's 12.
void Renderable::bind_geometry(rhi::Handle buffer, uint32_t layout, uint32_t primitives)
{
  for (Pass& p : _pass) {
    p.packet.vertex_stream_count = 1;
    p.packet.vertex_buffers[0] = buffer;
    p.packet.vertex_layout = layout;
    p.packet.primitive = rhi::pkTriangleList;
    p.packet.primitive_count = primitives;
  }
  _geom_set = true;
}

// The first caller makes the buffer and later ones reuse it. If creation fails, the handle stays
// invalid, this renderable's geometry is left as it was, and the next call tries again.
void Renderable::set_unit_quad_geometry()
{
  RenderableGeometry& g = renderable_geometry();
  if (g.unit_quad == rhi::InvalidHandle) {
    rhi::create_vertex_buffer(&g.unit_quad, sizeof(UnitQuadVertices), nullptr, rhi::usageDefault);
    TASSERT_MSG(g.unit_quad != rhi::InvalidHandle, "_UnitQuad_VB != rhi::InvalidHandle");
    if (g.unit_quad == rhi::InvalidHandle) return;
    rhi::update_vertex_buffer(g.unit_quad, UnitQuadVertices, 0, sizeof(UnitQuadVertices));
    g.unit_quad_layout = register_renderable_layout(true);
  }
  bind_geometry(g.unit_quad, g.unit_quad_layout, 2);
}

void Renderable::set_quad_geometry()
{
  RenderableGeometry& g = renderable_geometry();
  if (g.quad == rhi::InvalidHandle) {
    float positions[6][3];
    // Copies x, y and z of each row and leaves out uv, so a vertex shrinks from 20 to 12 bytes and
    // matches the layout without texture coordinates.
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 3; ++k) positions[i][k] = UnitQuadVertices[i][k];
    rhi::create_vertex_buffer(&g.quad, sizeof(positions), nullptr, rhi::usageDefault);
    TASSERT_MSG(g.quad != rhi::InvalidHandle, "_Quad_VB != rhi::InvalidHandle");
    if (g.quad == rhi::InvalidHandle) return;
    rhi::update_vertex_buffer(g.quad, positions, 0, sizeof(positions));
    g.quad_layout = register_renderable_layout(false);
  }
  bind_geometry(g.quad, g.quad_layout, 2);
}

void Renderable::set_box_geometry()
{
  RenderableGeometry& g = renderable_geometry();
  if (g.box == rhi::InvalidHandle) {
    // The box is passed in at creation as static data, whereas the quads are created empty and
    // filled by an update.
    rhi::create_vertex_buffer(&g.box, sizeof(BoxVertices), BoxVertices, rhi::usageStatic);
    TASSERT_MSG(g.box != rhi::InvalidHandle, "_Box_VB != rhi::InvalidHandle");
    if (g.box == rhi::InvalidHandle) return;
    g.box_layout = register_renderable_layout(false);
  }
  bind_geometry(g.box, g.box_layout, 12);
}

// Asserts and also returns the result, so the callers still leave early where the assertion does
// not stop the program; they index _pass[0] right after.
bool Renderable::check_first_pass() const
{
  TASSERT(_mat_assigned);
  TASSERT(_pass.count());
  return _mat_assigned && _pass.count();
}

void Renderable::bind_texture_set(const rhi::TextureSetDesc& desc)
{
  if (!check_first_pass()) return;
  rhi::RenderPacket& p = _pass[0].packet;
  // The packet owns one reference to its set, so the former one is given back before its handle is
  // overwritten.
  if (p.texture_set != rhi::InvalidHandle) rhi::release_texture_set(p.texture_set);
  p.texture_set = rhi::create_texture_set(desc);
}

void Renderable::clear_texture_set()
{
  if (!check_first_pass()) return;
  rhi::RenderPacket& p = _pass[0].packet;
  if (p.texture_set != rhi::InvalidHandle) rhi::release_texture_set(p.texture_set);
  p.texture_set = rhi::InvalidHandle;
}

void Renderable::set_texture(rhi::Handle texture) { set_texture_list(1, &texture); }

void Renderable::set_texture_list(uint32_t count, const rhi::Handle* textures)
{
  rhi::TextureSetDesc d;
  // Textures past MaxSetTextures are ignored.
  d.count = count < rhi::MaxSetTextures ? count : rhi::MaxSetTextures;
  for (uint32_t i = 0; i < d.count; ++i) d.texture[i] = textures[i];
  bind_texture_set(d);
}

void Renderable::set_textures(const rhi::TextureSetDesc& desc) { bind_texture_set(desc); }

void Renderable::set_sampler_state(const rhi::SamplerStateDesc& desc)
{
  if (!check_first_pass()) return;
  rhi::RenderPacket& p = _pass[0].packet;
  // The sampler state is destroyed outright, while the depth state in the next method is acquired
  // and released; keep each pair matched.
  if (p.sampler_state != rhi::InvalidHandle) rhi::destroy_sampler_state(p.sampler_state);
  p.sampler_state = rhi::create_sampler_state(desc);
  TASSERT_MSG(p.sampler_state != rhi::InvalidHandle, "packet->sampler_state != rhi::InvalidHandle");
}

void Renderable::set_depth_stencil_state(const rhi::DepthStencilDesc& desc)
{
  if (!check_first_pass()) return;
  rhi::RenderPacket& p = _pass[0].packet;
  if (p.depth_stencil_state != rhi::InvalidHandle) rhi::release_depth_stencil_state(p.depth_stencil_state);
  p.depth_stencil_state = rhi::acquire_depth_stencil_state(desc);
  TASSERT_MSG(p.depth_stencil_state != rhi::InvalidHandle, "packet->depth_stencil_state != rhi::InvalidHandle");
}

// The value goes into the packets' own buffers, so other renderables on the same variant do not
// see it. The name is made into a FixedName once, ahead of the loop over passes.
void Renderable::set_prop(const char* name, const float* value)
{
  TASSERT(_mat_assigned);
  if (!_mat_assigned) return;
  const FixedName prop(name);
  for (uint32_t i = 0; i < _pass.count(); ++i)
    if (viz3::MaterialVariant::RenderPass* rp = _variant->get_pass(i)) rp->set_unique_prop(prop, value, _pass[i].packet);
}

void Renderable::set_float_prop(const char* name, float value) { set_prop(name, &value); }

// Goes to the variant and touches no packet of this renderable.
void Renderable::set_material_prop(const char* name, const float* value)
{
  TASSERT(_mat_assigned);
  if (_mat_assigned) _variant->set_prop(FixedName(name), value);
}

// The mode lives in the packets, so assigning a material again discards it.
void Renderable::set_all_passes(uint32_t cull_mode)
{
  TASSERT(_mat_assigned);
  for (Pass& p : _pass) p.packet.cull_mode = cull_mode;
}

void Renderable::reset_props()
{
  TASSERT(_mat_assigned);
  if (!_mat_assigned) return;
  for (uint32_t i = 0; i < _pass.count(); ++i)
    if (viz3::MaterialVariant::RenderPass* rp = _variant->get_pass(i)) rp->init_unique_cbuffers(_pass[i].packet);
}

// Returns a reference to the pass's own packet, so later setter calls show through it; copy it to
// keep a state. With no passes it refers to a shared default packet instead.
const rhi::RenderPacket& Renderable::get_packet() const
{
  static const rhi::RenderPacket empty;
  TASSERT(_mat_assigned);
  TASSERT(_geom_set);
  TASSERT(_pass.count());
  return _pass.count() ? _pass[0].packet : empty;
}

} // namespace qw
