#include "App/Game/qw_RenderPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "App/Data/qw_Lighting.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Game/qw_ShadingParams.h"
#include "Core/core_Bounds.h"
#include "Core/core_Core.h"
#include "Core/core_HandleTable.h"
#include "Core/core_Random.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_Node3D.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace qw {

namespace {

constexpr const char* PipelineChannel = "qw.RenderPipeline";
constexpr uint32_t FormatShadow = 35; // two 32-bit float channels
constexpr uint32_t FormatDepth = 83;  // 32-bit float depth
constexpr uint32_t DepthEqual = 2, DepthNotEqual = 5, DepthAlways = 7; // comparison indices of depth descriptions
constexpr const char* OneBlockWords[4] = {"OneBlock0", "OneBlock1", "OneBlock2", "OneBlock3"};

rhi::Handle make_pipeline_target(uint32_t w, uint32_t h, uint32_t format, const char* name)
{
  rhi::TextureDesc d;
  d.format = format;
  d.width = w;
  d.height = h;
  d.flags = rhi::tfRenderTarget;
  d.name = name;
  return rhi::create_texture(d);
}

void destroy_pipeline_texture(rhi::Handle& h)
{
  if (h != rhi::InvalidHandle) rhi::destroy_texture(h);
  h = rhi::InvalidHandle;
}

// The render handle of the loaded texture resource of that name, or the invalid handle.
rhi::Handle pipeline_texture_resource(const char* name)
{
  const uint32_t id = rhi::find_texture(name);
  const auto* t = id ? static_cast<const rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
  return t ? t->get_handle() : rhi::InvalidHandle;
}

// The post-effect reads the table's level 0 only while it has no other: with a chain, a pixel whose
// neighbours' colours jump apart would read a coarser level.
bool lut_texture_neutral(rhi::Handle lut)
{
  uint32_t w = 0, h = 0;
  if (!rhi::texture_alive(lut)) return false;
  rhi::get_texture_size(lut, &w, &h);
  if (w != 1024 || h != 32 || rhi::texture_level_count(lut) != 1 || rhi::texture_format(lut) != rhi::tfA8R8G8B8) return false;
  std::vector<uint8_t> texels;
  return rhi::read_texture_level(lut, 0, &texels) && texels.size() == size_t(w) * h * 4 && is_neutral_lut(texels.data(), w, h);
}

rhi::SamplerDesc linear_clamp()
{
  return rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfLinear, rhi::sfLinear, rhi::smNearest);
}
rhi::SamplerDesc trilinear_wrap()
{
  return rhi::SamplerDesc::make(rhi::saWrap, rhi::saWrap, rhi::saWrap, rhi::sfLinear, rhi::sfLinear, rhi::smLinear);
}
rhi::SamplerDesc point_clamp()
{
  return rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfNearest, rhi::sfNearest, rhi::smNearest);
}
rhi::SamplerDesc point_wrap()
{
  return rhi::SamplerDesc::make(rhi::saWrap, rhi::saWrap, rhi::saWrap, rhi::sfNearest, rhi::sfNearest, rhi::smNearest);
}

rhi::SamplerStateDesc sampler_list(std::initializer_list<rhi::SamplerDesc> samplers)
{
  rhi::SamplerStateDesc d;
  d.count = 0;
  for (const rhi::SamplerDesc& s : samplers) d.samplers[d.count++] = s;
  return d;
}

// A full-screen pass: the material on the unit quad, depth off.
bool assign_full_screen(Renderable& r, const char* material, const char* signature = nullptr)
{
  if (!r.assign_material(calc_hash(material), signature)) {
    Log::error(PipelineChannel, "material \"%s\" not found\n", material);
    return false;
  }
  r.set_unit_quad_geometry();
  r.set_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 3));
  // Unique buffers start as zeros: every property the pipeline does not set keeps its default.
  r.reset_props();
  return true;
}

void pipeline_global(const char* name, const float* value) { viz3::Material::set_global_prop(FixedName(name), value); }

void pipeline_global(const char* name, float value) { pipeline_global(name, &value); }

void unpack_pipeline_color(uint32_t packed, float out[4])
{
  for (int k = 0; k < 4; ++k) out[k] = float((packed >> (8 * k)) & 0xFFu) / 255.0f;
}

// One render scene: created with its lists and queued; end_pipeline_scene closes them.
struct PipelineScene {
  rhi::Handle scene = rhi::InvalidHandle;
  rhi::Handle lists[RenderPipeline::MaxClientLists + 1];
  uint32_t count = 0;

  PipelineScene(const rhi::RenderSceneDesc& desc, uint32_t n) : count(n)
  {
    for (rhi::Handle& h : lists) h = rhi::InvalidHandle;
    rhi::create_packet_lists(&scene, desc, n, lists);
    rhi::submit_scene(scene);
  }
  void close_list(uint32_t i) { rhi::destroy_packet_list(lists[i]); }
  void close() { rhi::close_scene(scene); }
};

rhi::RenderSceneDesc color_scene(const char* label, rhi::Handle target, const float* clear)
{
  rhi::RenderSceneDesc d;
  d.label = label;
  d.targets[0].texture = target;
  d.targets[0].clear = clear ? 1 : 0;
  if (clear)
    for (int k = 0; k < 4; ++k) d.targets[0].clear_color[k] = clear[k];
  d.depth_target = rhi::InvalidHandle;
  d.clear_depth = 0;
  return d;
}

// One full-screen packet into a scene of its own.
void draw_full_screen(const char* label, rhi::Handle target, const float* clear, const Renderable& r,
                      const Viewport* viewport = nullptr)
{
  PipelineScene s(color_scene(label, target, clear), 1);
  if (viewport) rhi::PacketList::begin(s.lists[0], viewport->x, viewport->y, viewport->width, viewport->height);
  else rhi::PacketList::begin(s.lists[0], 0, 0, 0, 0);
  rhi::submit_packet(s.lists[0], r.get_packet());
  s.close_list(0);
  s.close();
}

// A full-screen renderable as one packet for each scissor (x, y, width, height): the rasteriser bins
// each only to the tiles its scissor touches.
void submit_scissored(rhi::Handle list, const Renderable& r, const uint32_t (*scissors)[4], uint32_t count)
{
  rhi::RenderPacket p = r.get_packet();
  p.flags |= rhi::pfScissor;
  for (uint32_t k = 0; k < count; ++k) {
    std::memcpy(p.scissor, scissors[k], sizeof p.scissor);
    rhi::submit_packet(list, p);
  }
}

// One full-screen renderable drawn over strips of the target, into a scene of its own.
void draw_strips(const char* label, rhi::Handle target, const Renderable& r, const uint32_t (*strips)[4], uint32_t count)
{
  PipelineScene s(color_scene(label, target, nullptr), 1);
  rhi::PacketList::begin(s.lists[0], 0, 0, 0, 0);
  submit_scissored(s.lists[0], r, strips, count);
  s.close_list(0);
  s.close();
}

uint64_t packet_key(const rhi::RenderPacket& p) { return uint64_t(p.user[0]) | uint64_t(p.user[1]) << 32; }

uint32_t next_pow2(uint32_t v)
{
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// A separable blur: the horizontal pass reads the first target, the vertical one the second, both
// stepping by one texel of a width x height target.
void set_blur_pair(Renderable& horizontal, Renderable& vertical, rhi::Handle first, rhi::Handle second,
                   uint32_t width, uint32_t height)
{
  const float inv[2] = {1.0f / float(width), 1.0f / float(height)};
  const float horz[2] = {1, 0}, vert[2] = {0, 1};
  horizontal.set_texture(first);
  horizontal.set_prop("Direction", horz);
  vertical.set_texture(second);
  vertical.set_prop("Direction", vert);
  horizontal.set_prop("ResolutionInv", inv);
  vertical.set_prop("ResolutionInv", inv);
}

} // namespace

bool is_neutral_lut(const uint8_t* texels, uint32_t width, uint32_t height)
{
  if (!texels || width != 1024 || height != 32) return false;
  uint8_t level[32];
  for (uint32_t i = 0; i < 32; ++i) level[i] = uint8_t((i * 255 * 2 + 31) / 62); // i * 255 / 31, rounded
  for (uint32_t g = 0; g < 32; ++g)
    for (uint32_t x = 0; x < 1024; ++x) {
      const uint8_t* t = texels + (size_t(g) * 1024 + x) * 4;
      if (t[0] != level[x / 32] || t[1] != level[g] || t[2] != level[x % 32]) return false;
    }
  return true;
}

RenderPipeline::RenderPipeline() = default;

RenderPipeline::~RenderPipeline()
{
  // Targets go with the pipeline; the shared geometry of the renderables stays.
  for (rhi::Handle& h : _gbuf) destroy_pipeline_texture(h);
  for (rhi::Handle* h : {&_shaded_buf, &_depth, &_ao_buffer1, &_ao_buffer2, &_ao_noise, &_shadow_buf1, &_shadow_buf2,
                         &_shadow_ds, &_shading_param_tex})
    destroy_pipeline_texture(*h);
  if (_less_equal != rhi::InvalidHandle) rhi::destroy_depth_stencil_state(_less_equal);
}

const qw_Lighting& RenderPipeline::lighting() const { return ParamDB.visual.lighting[_lighting_i].param; }

void RenderPipeline::init()
{
  // The shading-parameter indirection is registered before the first material load; the table it fills
  // is kept (only its texture is made here).
  register_shading_indirection();

  _shadows_opt[0] = 512;
  _shadows_opt[1] = 1024;
  _shadows_opt[2] = 2048;
  _shadows_opt[3] = 2048;
  _ssao_opt[0] = {0.5f, false};
  _ssao_opt[1] = {0.5f, true};
  _ssao_opt[2] = {1.0f, true};
  _sblur_opt[0] = "SBLURQUALITY=SBLURQUALITY_LOW";
  _sblur_opt[1] = "SBLURQUALITY=SBLURQUALITY_MEDIUM";
  _sblur_opt[2] = "SBLURQUALITY=SBLURQUALITY_HIGH";

  create_gbuffers();
  create_shading_param_texture();

  // The quad lies at the depth the G-buffer pass clears to: the surfaces' pixels fail an "equal" test
  // and pass a "not equal" one, so each form runs only on its own pixels.
  for (uint32_t form = 0; form < ShadingForms; ++form) {
    Renderable& r = shading_at(form);
    const std::string signature = std::string("SURFACE=SURFACE_ANY") +
                                  (form & ShadingNoEdges ? ";EDGES=EDGES_NONE" : ";EDGES=EDGES_ON") +
                                  (form & ShadingNoAo ? ";AOMAP=AOMAP_NONE" : ";AOMAP=AOMAP_READ") +
                                  (form & ShadingOneBlock ? ";BLOCKS=BLOCKS_ONE" : ";BLOCKS=BLOCKS_TABLE");
    if (assign_full_screen(r, "rp.shading", signature.c_str()))
      r.set_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, DepthNotEqual));
  }
  if (assign_full_screen(_shading_empty, "rp.shading", "SURFACE=SURFACE_NONE"))
    _shading_empty.set_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, DepthEqual));
  _lighting_i = 0;
  _light_scale = 1.0f;

  assign_full_screen(_ssao, "rp.ssao");
  // Like the shadow map's below: the blur reads whole texels, point by point.
  for (Renderable* r : {&_ao_blur_h, &_ao_blur_v}) {
    if (!assign_full_screen(*r, "rp.blur")) continue;
    r->set_sampler_state(sampler_list({point_clamp()}));
  }
  create_ao_noise();
  _irradiance_tex = pipeline_texture_resource("sky-01--irradiance");

  _shadows_applied = ~0u;
  _shadows_quality = 3;
  _textures_stale = true;
  // The map itself comes with the first frame; what spawns before it (the mission's course and ship)
  // must find a texture for "Shadow" already: the frames that follow retarget it to the map.
  viz3::Material::set_global_texture(FixedName("Shadow"), pipeline_texture_resource("null"));
  // The blur reads whole texels: on the software rasteriser a point read of a two-float texel costs a
  // fraction of a filtered one, so the shadow map's blur samples point by point.
  for (Renderable* r : {&_shadow_blur_h, &_shadow_blur_v}) {
    if (!assign_full_screen(*r, "rp.blur")) continue;
    r->set_sampler_state(sampler_list({point_clamp()}));
  }
  if (assign_full_screen(_shadow_fill, "rp.fill"))
    _shadow_fill.set_depth_stencil_state(rhi::DepthStencilDesc::make(true, true, DepthAlways));
  _sblur_applied = ~0u;
  _sblur_quality = 2;
  _ssao_applied = ~0u;
  _ssao_quality = 2;

  publish_gbuffers();
  _initialized = true;
}

uint32_t RenderPipeline::fallback_gbuffer_size(uint32_t width, uint32_t height)
{
  const uint32_t a = next_pow2(width), b = next_pow2(height);
  return a > b ? a : b;
}

void RenderPipeline::create_gbuffers()
{
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  uint32_t gw = uint32_t(w), gh = uint32_t(h);
  for (rhi::Handle& t : _gbuf) destroy_pipeline_texture(t);
  _gbuf[0] = make_pipeline_target(gw, gh, rhi::tfA8R8G8B8, "rt.color");
  _gbuf_fallback = _gbuf[0] == rhi::InvalidHandle;
  if (_gbuf[0] == rhi::InvalidHandle) {
    gw = gh = fallback_gbuffer_size(gw, gh);
    _gbuf[0] = make_pipeline_target(gw, gh, rhi::tfA8R8G8B8, "rt.color");
  }
  for (uint32_t i = 1; i < 4; ++i) _gbuf[i] = make_pipeline_target(gw, gh, rhi::tfA8R8G8B8, "rt.color");
  _gbuf_width = int32_t(gw);
  _gbuf_height = int32_t(gh);
  Log::trace(PipelineChannel, "G-Buffer size : %u x %u\n", gw, gh);
  destroy_pipeline_texture(_depth);
  _depth = make_pipeline_target(gw, gh, FormatDepth, "rt.depthstencil");
  Log::trace(PipelineChannel, "using depth-buffer format %i\n", int(FormatDepth));
  TASSERT_MSG(_depth != rhi::InvalidHandle, "_depth != rhi::InvalidHandle");
}

void RenderPipeline::create_shading_param_texture()
{
  destroy_pipeline_texture(_shading_param_tex);
  rhi::TextureDesc d;
  d.format = rhi::tfA8R8G8B8;
  d.width = ShadingParamTexWidth;
  d.height = 4;
  d.name = "shading-param";
  _shading_param_tex = rhi::create_texture(d);
  TASSERT_MSG(_shading_param_tex != rhi::InvalidHandle, "_shading_param_tex!= rhi::InvalidHandle");
  // Whatever the table holds already goes up with the first frame.
  if (ShadingParams::instance().count()) ShadingParams::instance().mark_dirty();
}

void RenderPipeline::create_ao_noise()
{
  destroy_pipeline_texture(_ao_noise);
  uint8_t texels[4 * 4 * 4];
  Random random(0xDEADBABEu);
  for (uint32_t i = 0; i < 16; ++i) {
    float x = random.range(-1.0f, 1.0f), y = random.range(-1.0f, 1.0f);
    const float len = std::sqrt(x * x + y * y);
    if (len > 1e-6f) x /= len, y /= len;
    // x * 127.5 + 127.5: the whole of -1..1 in a normalised byte, read back as texel * 2 - 1.
    texels[4 * i + 0] = uint8_t(int(x * 127.5f + 127.5f + 0.5f) & 0xFF);
    texels[4 * i + 1] = uint8_t(int(y * 127.5f + 127.5f + 0.5f) & 0xFF);
    texels[4 * i + 2] = uint8_t(int(0.0f * 127.5f + 127.5f + 0.5f) & 0xFF);
    texels[4 * i + 3] = 0;
  }
  rhi::TextureDesc d;
  d.format = rhi::tfA8R8G8B8;
  d.width = d.height = 4;
  _ao_noise = rhi::create_texture(d);
  TASSERT_MSG(_ao_noise != rhi::InvalidHandle, "_ao_noise != rhi::InvalidHandle");
  void* tex = _ao_noise != rhi::InvalidHandle ? rhi::map_texture(_ao_noise, 0, 0) : nullptr;
  TASSERT(tex);
  if (tex) {
    std::memcpy(tex, texels, sizeof texels);
    rhi::unmap_texture(_ao_noise);
  }
  if (_ssao.is_assigned()) _ssao.set_sampler_state(sampler_list({point_clamp(), point_clamp(), point_wrap()}));
}

void RenderPipeline::release_ao_noise() { destroy_pipeline_texture(_ao_noise); }

void RenderPipeline::set_ssao_quality(uint32_t quality)
{
  TASSERT_MSG(quality < (sizeof(_ssao_opt) / sizeof(_ssao_opt[0])) + 1,
              "quality < (sizeof(_ssao_opt)/sizeof(_ssao_opt[0]))+1");
  _ssao_quality = quality;
  _textures_stale = true;
}

void RenderPipeline::set_shadows_quality(uint32_t quality)
{
  TASSERT_MSG(quality < (sizeof(_shadows_opt) / sizeof(_shadows_opt[0])) + 1,
              "quality < (sizeof(_shadows_opt)/sizeof(_shadows_opt[0]))+1");
  _shadows_quality = quality;
  _textures_stale = true;
}

void RenderPipeline::set_sblur_quality(uint32_t quality)
{
  TASSERT_MSG(quality < (sizeof(_sblur_opt) / sizeof(_sblur_opt[0])) + 1,
              "quality < (sizeof(_sblur_opt)/sizeof(_sblur_opt[0]))+1");
  _sblur_quality = quality;
}

void RenderPipeline::set_lighting(uint32_t index)
{
  _lighting_i = index;
  TASSERT_MSG(_lighting_i < ParamDB.visual.lighting.count(), "_lighting_i < ParamDB.visual.lighting.count()");
}

void RenderPipeline::set_irradiance_texture(const char* name)
{
  _irradiance_tex = pipeline_texture_resource(name);
  _textures_stale = true;
}

float RenderPipeline::filmic_curve(float x) const { return lighting::tonemap_curve(lighting().tonemap, x); }

float RenderPipeline::tonemap(float x) const { return lighting::tonemap(lighting().tonemap, x); }

void RenderPipeline::apply_ssao_quality()
{
  if (_ssao_quality == _ssao_applied) return;
  _textures_stale = true;
  _ssao_applied = _ssao_quality;
  Log::note(PipelineChannel, "applying SSAO quality %u...\n", _ssao_applied);
  destroy_pipeline_texture(_ao_buffer1);
  destroy_pipeline_texture(_ao_buffer2);
  if (_ssao_applied == 0) return;
  const SsaoOption& o = _ssao_opt[_ssao_applied - 1];
  const uint32_t w = uint32_t(float(_gbuf_width) * o.scale), h = uint32_t(float(_gbuf_height) * o.scale);
  _ao_buffer1 = make_pipeline_target(w, h, rhi::tfA8R8G8B8, "rt.ao");
  TASSERT_MSG(_ao_buffer1 != rhi::InvalidHandle, "_ao_buffer1 != rhi::InvalidHandle");
  Log::printf("    buffer size : %u x %u\n", w, h);
  if (o.blur) {
    _ao_buffer2 = make_pipeline_target(w, h, rhi::tfA8R8G8B8, "rt.ao");
    TASSERT_MSG(_ao_buffer2 != rhi::InvalidHandle, "_ao_buffer2 != rhi::InvalidHandle");
  }
  Log::printf("    blur        : %s\n", o.blur ? "on" : "off");
  if (_ssao.is_assigned()) {
    rhi::TextureSetDesc d;
    d.count = 3;
    d.texture[0] = _gbuf[1];
    d.texture[1] = _gbuf[2];
    d.texture[2] = pipeline_texture_resource("noise");
    d.sampler_name[0] = FixedName("Normal");
    d.sampler_name[1] = FixedName("Depth");
    d.sampler_name[2] = FixedName("Noise");
    _ssao.set_textures(d);
  }
  if (o.blur && _ao_blur_h.is_assigned() && _ao_blur_v.is_assigned()) {
    set_blur_pair(_ao_blur_h, _ao_blur_v, _ao_buffer1, _ao_buffer2, w, h);
  }
}

void RenderPipeline::apply_shadows_quality()
{
  if (_shadows_quality == _shadows_applied) return;
  _textures_stale = true;
  _shadows_applied = _shadows_quality;
  Log::note(PipelineChannel, "applying shadows quality %u...\n", _shadows_applied);
  destroy_pipeline_texture(_shadow_buf1);
  destroy_pipeline_texture(_shadow_buf2);
  destroy_pipeline_texture(_shadow_ds);
  if (_shadows_applied == 0) {
    // Materials must not go on sampling the destroyed map: "null" reads as moments (1, 1), all lit.
    viz3::Material::set_global_texture(FixedName("Shadow"), pipeline_texture_resource("null"));
    return;
  }
  const uint32_t size = _shadows_opt[_shadows_applied - 1];
  Log::printf("    buffer-size      : %u x %u\n", size, size);
  _shadow_buf1 = make_pipeline_target(size, size, FormatShadow, "rt.shadow");
  TASSERT_MSG(_shadow_buf1 != rhi::InvalidHandle, "_shadow_buf1 != rhi::InvalidHandle");
  _shadow_buf2 = make_pipeline_target(size, size, FormatShadow, "rt.shadow");
  TASSERT_MSG(_shadow_buf2 != rhi::InvalidHandle, "_shadow_buf2 != rhi::InvalidHandle");
  _shadow_ds = make_pipeline_target(size, size, FormatDepth, "rt.shadow-z");
  Log::printf("    depth-buf format : %i\n", int(FormatDepth));
  TASSERT_MSG(_shadow_ds != rhi::InvalidHandle, "_shadow_ds != rhi::InvalidHandle");
  viz3::Material::set_global_texture(FixedName("Shadow"), _shadow_buf1);
  if (_shadow_blur_h.is_assigned() && _shadow_blur_v.is_assigned()) {
    set_blur_pair(_shadow_blur_h, _shadow_blur_v, _shadow_buf1, _shadow_buf2, size, size);
  }
}

void RenderPipeline::apply_sblur_quality()
{
  if (_sblur_quality == _sblur_applied) return;
  Log::note(PipelineChannel, "applying s-blur quality %u...\n", _sblur_quality);
  if (_shaded_buf == rhi::InvalidHandle)
    _shaded_buf = make_pipeline_target(uint32_t(_gbuf_width), uint32_t(_gbuf_height), rhi::tfA8R8G8B8, "shaded");
  for (rhi::Handle& h : _post_textures) h = rhi::InvalidHandle;
  const std::string blur = _sblur_quality ? _sblur_opt[_sblur_quality - 1] : "SBLURQUALITY=SBLURQUALITY_NONE";
  for (uint32_t form = 0; form <= std::size(_post_forms); ++form) {
    Renderable& r = form ? _post_forms[form - 1] : _post_effect;
    r.release();
    if ((form & PostNoChroma) && !(form & PostFlatChroma)) continue;
    const char* chroma = form & PostNoChroma ? ";CHROMA=CHROMA_NONE" : form & PostFlatChroma ? ";CHROMA=CHROMA_FLAT" : ";CHROMA=CHROMA_SPLIT";
    const std::string signature = std::string(form & PostNoBlur ? "SBLURQUALITY=SBLURQUALITY_NONE" : blur.c_str()) + chroma +
                                  (form & PostNeutralLut ? ";LUT=LUT_NEUTRAL" : "");
    if (!assign_full_screen(r, "rp.post-effect", signature.c_str())) continue;
    r.set_sampler_state(sampler_list({linear_clamp(), trilinear_wrap(), linear_clamp()}));
    r.reset_props();
  }
  // The new forms start from their defaults: what was set before goes on holding.
  set_post_effect_prop("ChromaOffset", _post_chroma);
  set_post_effect_value("BlurStrength", _post_blur_strength);
  set_post_effect_value("BlurWidth", _post_blur_width);
  _post_drawn = &_post_effect;
  _sblur_applied = _sblur_quality;
}

void RenderPipeline::set_post_effect_prop(const char* name, const float* value)
{
  if (std::strcmp(name, "ChromaOffset") == 0) {
    if (value != _post_chroma) std::memcpy(_post_chroma, value, sizeof _post_chroma);
  } else if (std::strcmp(name, "BlurStrength") == 0) {
    _post_blur_strength = *value;
  } else if (std::strcmp(name, "BlurWidth") == 0) {
    _post_blur_width = *value;
  }
  if (_post_effect.is_assigned()) _post_effect.set_prop(name, value);
  for (Renderable& r : _post_forms)
    if (r.is_assigned()) r.set_prop(name, value);
}

// The cheapest form of the shading pass that draws the full form's pixels: without the edges while no
// block of the table has any (their opacity nought everywhere), without the AO map's read while the pass
// reads the white texture in its place, with the block's words as values while the table holds one.
const Renderable& RenderPipeline::shading_form() const
{
  if (!_cheaper_forms) return _shading;
  uint32_t form = 0;
  if (!_shading_edges) form |= ShadingNoEdges;
  if (_ssao_applied == 0 || _ssao_applied == ~0u) form |= ShadingNoAo;
  if (_shading_one_block) form |= ShadingOneBlock;
  const Renderable& r = form ? _shading_forms[form - 1] : _shading;
  return r.is_assigned() ? r : _shading;
}

// The cheapest form of the post-effect that draws the full form's pixels: without the blur while its
// step is nought (every tap reads the centre), with one read per tap while the three channels' chroma
// offsets are equal (the three reads fall on the same point), with the pixel's own texel for the centre
// while they are nought and the picture is the window's size (the centre read falls on that texel's
// centre), without the colour table's two reads while the table is the identity.
const Renderable& RenderPipeline::post_effect_form() const
{
  if (!_cheaper_forms) return _post_effect;
  uint32_t form = _post_lut_neutral ? uint32_t(PostNeutralLut) : 0u;
  if (_post_chroma[0] == _post_chroma[1] && _post_chroma[1] == _post_chroma[2]) {
    form |= PostFlatChroma;
    if (_post_chroma[0] == 0.0f && _post_whole_texels) form |= PostNoChroma;
  }
  if (_sblur_applied == 0 || _post_blur_strength == 0.0f || _post_blur_width == 0.0f) form |= PostNoBlur;
  const Renderable& r = form ? _post_forms[form - 1] : _post_effect;
  return r.is_assigned() ? r : _post_effect;
}

void RenderPipeline::bind_shading_textures()
{
  if (!_textures_stale) return;
  if (_shading.is_assigned()) {
    rhi::TextureSetDesc d;
    d.count = 7;
    const char* names[4] = {"gbuf0", "gbuf1", "gbuf2", "gbuf3"};
    for (uint32_t i = 0; i < 4; ++i) {
      d.texture[i] = _gbuf[i];
      d.sampler_name[i] = FixedName(names[i]);
    }
    d.texture[4] = _shading_param_tex;
    d.texture[5] = _ssao_applied > 0 && _ssao_applied != ~0u ? _ao_buffer1 : pipeline_texture_resource("null");
    d.texture[6] = _irradiance_tex;
    // The shading pass covers the G-buffers texel for texel and reads them at texel centres (and at the
    // next texel right and down, clamped at the edge): point sampling gives the very values linear
    // filtering would, and on the software rasteriser at a fraction of its cost.
    const rhi::SamplerStateDesc samplers = sampler_list(
        {point_clamp(), point_clamp(), point_clamp(), point_clamp(), point_clamp(), linear_clamp(), trilinear_wrap()});
    for (uint32_t form = 0; form <= ShadingForms; ++form) {
      Renderable& r = form < ShadingForms ? shading_at(form) : _shading_empty;
      if (!r.is_assigned()) continue;
      r.set_textures(d);
      r.set_sampler_state(samplers);
    }
  }
  _textures_stale = false;
}

void RenderPipeline::bind_post_effect_textures(const qw_Lighting& l)
{
  const uint32_t lut_hash = calc_hash(l.color_lut.c_str());
  if (lut_hash != _post_lut_hash || !rhi::texture_alive(_post_lut)) {
    _post_lut = pipeline_texture_resource(l.color_lut.c_str());
    _post_lut_hash = lut_hash;
    _post_lut_neutral = lut_texture_neutral(_post_lut);
    if (_post_lut_neutral)
      Log::note(PipelineChannel, "colour table \"%s\" is the identity: the post-effect leaves out its reads\n", l.color_lut.c_str());
  }
  if (!rhi::texture_alive(_post_grain)) _post_grain = pipeline_texture_resource("grain");
  const rhi::Handle want[3] = {_post_lut, _post_grain, _shaded_buf};
  if (std::memcmp(want, _post_textures, sizeof want) == 0) return;
  std::memcpy(_post_textures, want, sizeof want);
  _post_effect.set_texture_list(3, want);
  for (Renderable& r : _post_forms)
    if (r.is_assigned()) r.set_texture_list(3, want);
}

void RenderPipeline::upload_shading_params()
{
  ShadingParams& table = ShadingParams::instance();
  if (!table.dirty() || _shading_param_tex == rhi::InvalidHandle) return;
  auto* texels = static_cast<uint8_t*>(rhi::map_texture(_shading_param_tex, 0, 0));
  if (!texels) return;
  // Word r of block i goes to texel (i, r): the 1024 x 4 texture holds every block the table takes.
  std::memset(texels, 0, ShadingParamTexWidth * 4 * 4);
  _shading_edges = false;
  for (uint32_t i = 0; i < table.count() && i < ShadingParamTexWidth; ++i)
    if (table.block(i).bytes[15] != 0) _shading_edges = true; // edge opacity
  // Word r as the pass reads it: red, green, blue from bytes 2, 1, 0, the scalar from byte 3.
  _shading_one_block = table.count() <= 1;
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      _one_block[4 * r + c] = table.count() ? float(table.block(0).bytes[4 * r + (c < 3 ? 2 - c : 3)]) / 255.0f : 0.0f;
  for (uint32_t i = 0; i < table.count() && i < ShadingParamTexWidth; ++i)
    for (uint32_t r = 0; r < 4; ++r) std::memcpy(texels + (r * ShadingParamTexWidth + i) * 4, table.block(i).bytes + 4 * r, 4);
  rhi::unmap_texture(_shading_param_tex);
  table.set_clean();
}

void RenderPipeline::setup_view(cam::Camera* camera, const Viewport& viewport)
{
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  TASSERT_MSG(_lighting_i < ParamDB.visual.lighting.count(), "i<_size");
  const qw_Lighting& l = lighting();
  const float gw = float(_gbuf_width), gh = float(_gbuf_height);

  VisualWorld3D::instance()->setup_view(camera, _reversed_depth);
  pipeline_global("View", camera->get_view().m);
  const Vector3& eye = camera->position();
  const float eye_pos[4] = {eye.x, eye.y, eye.z, 1.0f};
  const float eye_dir[4] = {camera->dir().x, camera->dir().y, camera->dir().z, 0.0f};
  pipeline_global("Eye_Pos", eye_pos);
  pipeline_global("Eye_Dir", eye_dir);
  // Our shaders rebuild world positions from the view depth along these.
  const float tx = std::tan(camera->horz_fov() * 0.5f), ty = std::tan(camera->vert_fov() * 0.5f);
  const float view_ray[8] = {camera->right().x * tx, camera->right().y * tx, camera->right().z * tx, 0.0f,
                             camera->up().x * ty,    camera->up().y * ty,    camera->up().z * ty,    0.0f};
  pipeline_global("ViewRay", view_ray);

  if (_shadows_applied > 0) {
    // One orthographic camera culls, draws and samples the shadow map.
    const float K = l.fog.far_plane.distance, half = K * 0.5f;
    const Vector3 d = Vector3{l.shadow.caster_direction.x, l.shadow.caster_direction.y, l.shadow.caster_direction.z}.normalized();
    const Vector3 offset{l.shadow.caster_offset.x, l.shadow.caster_offset.y, l.shadow.caster_offset.z};
    const Vector3 p = eye - d * half + Vector3{0.0f, 0.0f, half} + offset;
    _shadow_camera.set_position(p);
    _shadow_camera.look_at(p + d * 100.0f);
    _shadow_camera.set_clip_planes(1.0f, K);
    _shadow_camera.set_orthographic(true, K, K);
    Matrix4& vp = _shadow_vp;
    Matrix4::mul(vp, _shadow_camera.projection(), _shadow_camera.get_view());
    pipeline_global("ShadowCaster_ViewProjection", vp.m);
    pipeline_global("Shadow_ViewProjection", vp.m);
    pipeline_global("Shadow_View", _shadow_camera.get_view().m);
    const Vector3& sp = _shadow_camera.position();
    const float caster_pos[4] = {sp.x, sp.y, sp.z, 1.0f};
    const float caster_dir[4] = {_shadow_camera.dir().x, _shadow_camera.dir().y, _shadow_camera.dir().z, 0.0f};
    pipeline_global("ShadowCaster_Pos", caster_pos);
    pipeline_global("ShadowCaster_Dir", caster_dir);
    pipeline_global("Shadow_Threshold", l.shadow.variance_threshold);
    pipeline_global("Shadow_BleedingReduction", l.shadow.bleeding_threshold);
  }

  upload_shading_params();

  const float S = _light_scale;
  const float texcoord_scale[2] = {float(w) / gw, float(h) / gh};
  _post_whole_texels = w == _gbuf_width && h == _gbuf_height;
  const float gbuf_size[2] = {gw, gh};
  const float texcoord_k[2] = {float(viewport.width) / gw, float(viewport.height) / gh};
  if (_shading.is_assigned()) {
    const Vector3 d0 = Vector3{l.primary_light.direction.x, l.primary_light.direction.y, l.primary_light.direction.z}.normalized();
    const Vector3 d1 =
        Vector3{l.secondary_light.direction.x, l.secondary_light.direction.y, l.secondary_light.direction.z}.normalized();
    const float light[8] = {d0.x, d0.y, d0.z, l.primary_light.intensity * S,
                            d1.x, d1.y, d1.z, l.secondary_light.intensity * S};
    const float ambient[4] = {l.ambient.intensity * S, 0.0f, 0.0f, 0.0f};
    float ssao_color[4], fog_near[4], fog_far[4];
    unpack_pipeline_color(l.ssao.color, ssao_color);
    unpack_pipeline_color(l.fog.near_plane.color, fog_near);
    unpack_pipeline_color(l.fog.far_plane.color, fog_far);
    // Every form of the pass takes the same values.
    auto shading_prop = [this](const char* name, const float* value) {
      for (uint32_t form = 0; form < ShadingForms; ++form)
        if (shading_at(form).is_assigned()) shading_at(form).set_prop(name, value);
    };
    auto shading_value = [&](const char* name, float value) { shading_prop(name, &value); };
    shading_prop("TexcoordScale", texcoord_scale);
    shading_prop("GbufSize", gbuf_size);
    shading_prop("TexCoordK", texcoord_k);
    shading_prop("Light", light);
    shading_prop("Ambient", ambient);
    shading_prop("SSAO_Color", ssao_color);
    shading_value("Shadow_Opacity", l.shadow.opacity);
    shading_value("CoolLevel", l.shading.cool_level);
    shading_value("WarmLevel", l.shading.warm_level);
    shading_prop("EyeDir", eye_dir);
    shading_prop("Fog_ColorNear", fog_near);
    shading_prop("Fog_ColorFar", fog_far);
    const auto& e = ParamDB.visual.edge_detection;
    shading_value("Edge_DepthSensibility", e.depth_sensibility);
    shading_value("Edge_NormalSensibility", e.normal_sensibility);
    shading_value("Edge_NormalThreshold", e.normal_threshold);
    shading_value("QuadDepth", rhi::default_depth_clear);
    for (uint32_t r = 0; r < 4; ++r) shading_prop(OneBlockWords[r], _one_block + 4 * r);
    if (_shading_empty.is_assigned()) {
      _shading_empty.set_prop("TexcoordScale", texcoord_scale);
      _shading_empty.set_float_prop("QuadDepth", rhi::default_depth_clear);
    }
  }

  const lighting::Tonemap& t = l.tonemap;
  const float tonemap1[4] = {t.shoulder_strength, t.linear_strength, t.linear_angle, t.toe_strength};
  const float tonemap2[4] = {t.toe_numerator, t.toe_denominator, 1.0f / filmic_curve(t.linear_white_point), 0.0f};
  if (_post_effect.is_assigned()) {
    const float pixel[2] = {1.0f / gw, 1.0f / gh};
    set_post_effect_prop("PixelSize", pixel);
    set_post_effect_prop("TexcoordScale", texcoord_scale);
    set_post_effect_prop("TonemapParam1", tonemap1);
    set_post_effect_prop("TonemapParam2", tonemap2);
  }

  if (_ssao_applied > 0 && _ssao.is_assigned()) {
    const SsaoOption& o = _ssao_opt[_ssao_applied - 1];
    _ao_viewport = {viewport.x, viewport.y, uint32_t(float(viewport.width) * o.scale),
                    uint32_t(float(viewport.height) * o.scale)};
    const float ao_size[2] = {float(_ao_viewport.width), float(_ao_viewport.height)};
    _ssao.set_float_prop("NoiseTexSize", 64.0f);
    _ssao.set_prop("TexcoordScale", texcoord_scale);
    _ssao.set_prop("AO_Size", ao_size);
    _ssao.set_float_prop("AO_RadiusNear", l.ssao.radius_near);
    _ssao.set_float_prop("AO_RadiusFar", l.ssao.radius_far);
    _ssao.set_float_prop("AO_NormalCosMin", l.ssao.normal_cos_min);
    _ssao.set_float_prop("AO_NormalCosMax", l.ssao.normal_cos_max);
    _ssao.set_float_prop("AO_DepthDiffMin", l.ssao.depth_diff_min);
    _ssao.set_float_prop("AO_DepthDiffMax", l.ssao.depth_diff_max);
    // The blurs read the AO viewport's part of their source.
    const float ao_scale[2] = {float(_ao_viewport.width) / (gw * o.scale), float(_ao_viewport.height) / (gh * o.scale)};
    if (_ao_blur_h.is_assigned()) _ao_blur_h.set_prop("TexcoordScale", ao_scale);
    if (_ao_blur_v.is_assigned()) _ao_blur_v.set_prop("TexcoordScale", ao_scale);
  }

  pipeline_global("TonemapParam1", tonemap1);
  pipeline_global("TonemapParam2", tonemap2);
  float u[4], v[4];
  make_texture_projection(2000.0f, 0.0f, 2000.0f, 45.0f, 0.0f, 0.0f, u, v);
  pipeline_global("TexProjectionU", u);
  pipeline_global("TexProjectionV", v);
}

void RenderPipeline::publish_gbuffers()
{
  if (_parts.decal_set_gbuffer) _parts.decal_set_gbuffer(_gbuf[2]);
  if (_parts.omni_set_depth) _parts.omni_set_depth(_gbuf[2]);
  if (_parts.omni_set_normal) _parts.omni_set_normal(_gbuf[1]);
  viz3::Material::set_global_texture(FixedName("Depth"), _gbuf[2]);
  if (_parts.particles_set_global_texture) _parts.particles_set_global_texture(calc_hash("Depth"), _gbuf[2]);
}

void RenderPipeline::follow_window_size()
{
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  if (w <= 0 || h <= 0 || (w == _gbuf_width && h == _gbuf_height)) return;
  if (_gbuf_fallback && w <= _gbuf_width && h <= _gbuf_height) return;
  Log::note(PipelineChannel, "the window is %i x %i now: the G-buffers follow\n", w, h);
  create_gbuffers();
  // The AO buffers and the shaded buffer are sized by the G-buffers: made again at their next apply.
  destroy_pipeline_texture(_shaded_buf);
  _ssao_applied = _sblur_applied = ~0u;
  _textures_stale = true;
  publish_gbuffers();
}

void RenderPipeline::render(cam::Camera* camera, const Viewport& viewport, Client* client)
{
  static Client no_client;
  if (!client) client = &no_client;
  follow_window_size();
  TASSERT_MSG(_lighting_i < ParamDB.visual.lighting.count(), "i<_size");
  const qw_Lighting& l = lighting();
  apply_ssao_quality();
  apply_shadows_quality();
  apply_sblur_quality();
  bind_shading_textures();

  pipeline_global("Fog_ZNear", l.fog.near_plane.distance);
  pipeline_global("Fog_ZFar", l.fog.far_plane.distance);
  pipeline_global("Fog_XNear", l.fog.x_near);
  pipeline_global("Fog_XFar", l.fog.x_far);
  pipeline_global("Fog_YNear", l.fog.y_near);
  pipeline_global("Fog_YBottom", l.fog.y_bottom);
  pipeline_global("Fog_YTop", l.fog.y_top);
  pipeline_global("Fog_XFarWide", l.fog.x_far * 3.7f);
  const float gw = float(_gbuf_width), gh = float(_gbuf_height);
  const float uv_proj_k[2] = {float(viewport.width) / gw, float(viewport.height) / gh};
  pipeline_global("UV_Proj_K", uv_proj_k);
  float fog_color[4];
  unpack_pipeline_color(l.fog.far_plane.color, fog_color);

  setup_view(camera, viewport);
  client->prepare();
  VisualWorld3D* world = VisualWorld3D::instance();

  // The G-buffer's nodes first: they are the shadow map's receivers, whose boxes bound the blurs.
  world->render(FixedName("gbuffer"), camera, &_gbuffer_packets, nullptr);
  if (_gbuffer_packets.count() > 1) sort_range(_gbuffer_packets.begin(), 0, int32_t(_gbuffer_packets.count()) - 1);

  if (_shadows_applied > 0) {
    const uint32_t size = _shadows_opt[_shadows_applied - 1];
    Matrix4 projection, view_proj;
    camera->build_projection(&projection);
    Matrix4::mul(view_proj, projection, camera->get_view());
    bound_shadow_receivers(size, view_proj, camera->get_view(), camera->position());
    world->render(FixedName("shadow"), &_shadow_camera, &_shadow_packets, nullptr);
    if (_less_equal == rhi::InvalidHandle) {
      _less_equal = rhi::create_depth_stencil_state(rhi::DepthStencilDesc::make(true, true, 3));
      TASSERT_MSG(_less_equal != rhi::InvalidHandle, "ds != rhi::InvalidHandle");
    }
    for (rhi::RenderPacket& p : _shadow_packets) p.depth_stencil_state = _less_equal;
    const float moments_clear[4] = {1, 1, 0, 0};
    // Clearing the whole map writes every texel of both targets; the fill draws the clear's values only
    // where the horizontal blur reads, its strips and the kernel's four columns each side of each
    // (texels outside stay unread). A drawn texel costs the rasteriser about two and a half cleared
    // ones, so the fill runs only while its part is under two fifths of the map (the canyon's view
    // takes three fifths).
    uint32_t parts[MaxShadowStrips][4];
    uint64_t filled = 0;
    for (uint32_t k = 0; k < _shadow_strip_count[0]; ++k) {
      const uint32_t* strip = _shadow_strips[0][k];
      const uint32_t x0 = strip[0] > 4 ? strip[0] - 4 : 0, x1 = std::min(strip[0] + strip[2] + 4, size);
      parts[k][0] = x0, parts[k][1] = strip[1], parts[k][2] = x1 - x0, parts[k][3] = strip[3];
      filled += uint64_t(parts[k][2]) * parts[k][3];
    }
    const bool fill = _cheaper_forms && _shadow_fill.is_assigned() && filled * 5 < uint64_t(size) * size * 2;
    rhi::RenderSceneDesc d = color_scene("shadow-map", _shadow_buf1, fill ? nullptr : moments_clear);
    d.depth_target = _shadow_ds;
    d.clear_depth = fill ? 0 : 1;
    d.depth_clear_value = 1.0f;
    PipelineScene s(d, 1);
    rhi::PacketList::begin(s.lists[0], 0, 0, 0, 0);
    if (fill) {
      _shadow_fill.set_prop("FillColor", moments_clear);
      _shadow_fill.set_float_prop("QuadDepth", d.depth_clear_value);
      submit_scissored(s.lists[0], _shadow_fill, parts, _shadow_strip_count[0]);
    }
    rhi::submit_packets(s.lists[0], _shadow_packets.begin(), _shadow_packets.count());
    s.close_list(0);
    s.close();
    draw_strips("shadow-blur-horz", _shadow_buf2, _shadow_blur_h, _shadow_strips[0], _shadow_strip_count[0]);
    draw_strips("shadow-blur-vert", _shadow_buf1, _shadow_blur_v, _shadow_strips[1], _shadow_strip_count[1]);
  }

  {
    client->adjust_clear_colour(fog_color);
    rhi::RenderSceneDesc d;
    d.label = "G-buffers";
    const float zero[4] = {0, 0, 0, 0}, light_clear[4] = {0, 0, 0, 1};
    const float* clears[4] = {fog_color, zero, zero, light_clear};
    for (uint32_t i = 0; i < 4; ++i) {
      d.targets[i].texture = _gbuf[i];
      for (int k = 0; k < 4; ++k) d.targets[i].clear_color[k] = clears[i][k];
    }
    d.depth_target = _depth;
    d.depth_clear_value = rhi::default_depth_clear;
    if (_shadows_applied > 0) rhi::set_shared_sampler_texture(calc_hash("Shadow"), _shadow_buf1);
    PipelineScene s(d, 1);
    rhi::PacketList::begin(s.lists[0], viewport.x, viewport.y, viewport.width, viewport.height);
    rhi::submit_packets(s.lists[0], _gbuffer_packets.begin(), _gbuffer_packets.count());
    client->record_gbuffer(s.lists[0], calc_hash("gbuffer"));
    s.close_list(0);
    s.close();
  }

  {
    PipelineScene s(color_scene("decals", _gbuf[0], nullptr), 1);
    rhi::PacketList::begin(s.lists[0], viewport.x, viewport.y, viewport.width, viewport.height);
    if (_parts.decal_draw_all)
      _parts.decal_draw_all(s.lists[0], uint32_t(_gbuf_width), uint32_t(_gbuf_height), viewport.width, viewport.height,
                            camera);
    s.close_list(0);
    s.close();
  }

  if (_dynamic_lighting) {
    // With the G-buffer's depth (not cleared) each light's depth test leaves out the surfaces beyond its
    // sphere; without it the test passes everywhere, the plain form.
    rhi::RenderSceneDesc lighting = color_scene("lighting", _gbuf[3], nullptr);
    if (_cheaper_forms) lighting.depth_target = _depth;
    PipelineScene s(lighting, 1);
    rhi::PacketList::begin(s.lists[0], viewport.x, viewport.y, viewport.width, viewport.height);
    if (_parts.omni_draw_all)
      _parts.omni_draw_all(s.lists[0], uint32_t(_gbuf_width), uint32_t(_gbuf_height), viewport.width, viewport.height,
                           camera);
    s.close_list(0);
    s.close();
  }

  if (_ssao_applied > 0 && _ssao.is_assigned()) {
    const float open[4] = {1, 1, 1, 1};
    draw_full_screen("AO-map", _ao_buffer1, open, _ssao, &_ao_viewport);
    if (_ssao_opt[_ssao_applied - 1].blur) {
      draw_full_screen("AO-blur-horz", _ao_buffer2, nullptr, _ao_blur_h, &_ao_viewport);
      draw_full_screen("AO-blur-vert", _ao_buffer1, nullptr, _ao_blur_v, &_ao_viewport);
    }
  }

  auto client_lists = [](uint32_t n) {
    if (n > MaxClientLists) {
      Log::error(PipelineChannel, "%u extra packet lists asked for, %u given\n", n, MaxClientLists);
      n = MaxClientLists;
    }
    return n;
  };

  {
    const uint32_t n = client_lists(client->shading_list_count());
    rhi::RenderSceneDesc d = color_scene("shading", _shaded_buf, nullptr);
    d.depth_target = _depth;
    d.clear_depth = 0;
    PipelineScene s(d, n + 1);
    rhi::PacketList::begin(s.lists[0], 0, 0, 0, 0);
    if (_shading.is_assigned()) rhi::submit_packet(s.lists[0], shading_form().get_packet());
    if (_shading_empty.is_assigned()) rhi::submit_packet(s.lists[0], _shading_empty.get_packet());
    s.close_list(0);
    if (n > 0) client->record_shading(s.lists + 1, n);
    s.close();
  }

  {
    const uint32_t n = client_lists(client->overlay_list_count());
    const float black[4] = {0, 0, 0, 1};
    // The post-effect's quad covers the whole back buffer: a clear before it would be overwritten.
    PipelineScene s(color_scene("2D / UI", rhi::InvalidHandle, _post_effect.is_assigned() ? nullptr : black), n + 1);
    rhi::PacketList::begin(s.lists[0], 0, 0, 0, 0);
    if (_post_effect.is_assigned()) {
      bind_post_effect_textures(l);
      _post_drawn = &post_effect_form();
      rhi::submit_packet(s.lists[0], _post_drawn->get_packet());
    }
    s.close_list(0);
    if (n > 0) client->record_overlay(s.lists + 1, n);
    s.close();
  }
}

namespace {

// Keeps the part of the convex polygon (n points in at) where a.x + b.y + c.z + d >= 0; its point count.
uint32_t clip_polygon(const Vector3* at, uint32_t n, const float plane[4], Vector3* out)
{
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Vector3& p = at[i];
    const Vector3& q = at[(i + 1) % n];
    const float dp = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
    const float dq = plane[0] * q.x + plane[1] * q.y + plane[2] * q.z + plane[3];
    if (dp >= 0.0f) out[m++] = p;
    if ((dp >= 0.0f) != (dq >= 0.0f)) out[m++] = p + (q - p) * (dp / (dp - dq));
  }
  return m;
}

// The convex hull of the n points (sorted in place) into out (room for n + 1); its point count.
uint32_t convex_hull(Vector2* at, uint32_t n, Vector2* out)
{
  std::sort(at, at + n, [](const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (n < 3) {
    for (uint32_t i = 0; i < n; ++i) out[i] = at[i];
    return n;
  }
  auto turn = [](const Vector2& o, const Vector2& a, const Vector2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    while (k >= 2 && turn(out[k - 2], out[k - 1], at[i]) <= 0.0f) --k;
    out[k++] = at[i];
  }
  for (uint32_t i = n - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(out[k - 2], out[k - 1], at[i]) <= 0.0f) --k;
    out[k++] = at[i];
  }
  return k - 1;
}

// Widens [lo, hi] on axis 1 - across by the convex polygon's part whose axis `across` lies in [s0, s1]:
// the part's extremes are on the polygon's edges clipped to the slab.
void widen_by_slab(const Vector2* hull, uint32_t n, int across, float s0, float s1, float& lo, float& hi)
{
  for (uint32_t i = 0; i < n; ++i) {
    const float* p = &hull[i].x;
    const float* q = &hull[(i + 1) % n].x;
    const float d = q[across] - p[across];
    float t0 = 0.0f, t1 = 1.0f;
    if (d == 0.0f) {
      if (p[across] < s0 || p[across] > s1) continue;
    } else {
      float ta = (s0 - p[across]) / d, tb = (s1 - p[across]) / d;
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) continue;
    }
    const int along = 1 - across;
    const float a0 = p[along] + (q[along] - p[along]) * t0, a1 = p[along] + (q[along] - p[along]) * t1;
    lo = std::min(lo, std::min(a0, a1));
    hi = std::max(hi, std::max(a0, a1));
  }
}

} // namespace

// Only the G-buffer programs read the shadow map, each at its surface's point seen by the shadow camera
// (and nothing outside the map): the G-buffer nodes' boxes cut to the camera's view (the four side
// planes of its projection, and the depth beyond which the shading pass's fog alone makes the pixel),
// in the map and widened by the filter's reach, hold every texel the frame samples; the vertical blur
// needs four more rows of the horizontal one around them. The view's foot in the map is no rectangle
// (narrow near the eye, wide far off): each blur draws it as strips of rows or of columns, whichever
// take less, each strip as wide as the cut boxes within its reach. Texels outside stay unblurred and
// unread. A node of unknown bounds takes the whole map.
void RenderPipeline::bound_shadow_receivers(uint32_t size, const Matrix4& view_proj, const Matrix4& view, const Vector3& eye)
{
  const uint32_t gbuffer = calc_hash("gbuffer");
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  bool whole = !_cheaper_forms;
  constexpr int32_t Reach = 4; // the receivers' filter and the box's rounding, with room to spare
  const int32_t n = int32_t(size);
  const float nf = float(size);
  const int32_t band = std::max(n / int32_t(MaxShadowStrips), 64); // the rasteriser's tiles are 64 texels
  const int32_t bands = std::min((n + band - 1) / band, int32_t(MaxShadowStrips));
  // The extent of the cut boxes within each band's reach, for bands of rows (0) and of columns (1).
  float band_lo[2][MaxShadowStrips], band_hi[2][MaxShadowStrips];
  for (int o = 0; o < 2; ++o)
    for (int32_t k = 0; k < bands; ++k) band_lo[o][k] = 1e30f, band_hi[o][k] = -1e30f;

  // Inside the view: -w <= x <= w and -w <= y <= w in clip space, which also holds w >= 0.
  const float* row[4] = {view_proj.m, view_proj.m + 4, view_proj.m + 8, view_proj.m + 12};
  float side[5][4];
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 4; ++c) side[k][c] = row[3][c] + (k & 1 ? -1.0f : 1.0f) * row[k >> 1][c];
  // Beyond the view depth where the fog reaches its far colour the shading pass draws that colour
  // whatever the shadow: there the cut ends, with room for the depth's encoding. A fog past the
  // G-buffer's depth range (where depths stop at its end) cuts nothing.
  int planes = 4;
  {
    const qw_Lighting& l = lighting();
    const float znear = l.fog.near_plane.distance, zfar = l.fog.far_plane.distance;
    const float fogged = znear + std::max(zfar - znear, 0.001f);
    const float cut = fogged + 0.05f + 0.001f * std::abs(fogged);
    if (std::isfinite(cut) && cut > 0.0f && cut < 4000.0f) {
      for (int c = 0; c < 4; ++c) side[4][c] = -view.m[8 + c];
      side[4][3] += cut;
      planes = 5;
    }
  }
  // The box's faces as corner indices (bit 0: x, bit 1: y, bit 2: z at the box's maximum).
  static constexpr uint8_t Faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const viz3::CollectedNode& c : VisualWorld3D::instance()->collected()) {
    if (whole) break;
    const viz3::PassRange* range = c.node ? c.node->find_pass_range(gbuffer) : nullptr;
    if (!range || !range->count) continue;
    AABB box(Vector3{0, 0, 0}, Vector3{0, 0, 0});
    box.min_pt.x = 1.0f, box.max_pt.x = -1.0f; // stays so where the node cannot say
    c.node->get_world_bounds(&box);
    if (!(box.min_pt.x <= box.max_pt.x)) {
      whole = true;
      continue;
    }
    Vector3 corner[8];
    for (int k = 0; k < 8; ++k)
      corner[k] = {k & 1 ? box.max_pt.x : box.min_pt.x, k & 2 ? box.max_pt.y : box.min_pt.y, k & 4 ? box.max_pt.z : box.min_pt.z};
    // The box cut to the view: its faces clipped by the view's planes give every corner of the cut but
    // the camera's own point, which is one where the box holds it. In the map's texels from here.
    Vector2 points[6 * 10 + 1], hull[2 * (6 * 10 + 1)];
    uint32_t count = 0;
    float node_lo[2] = {1e30f, 1e30f}, node_hi[2] = {-1e30f, -1e30f};
    auto take = [&](const Vector3& p) {
      const Vector3 s = _shadow_vp.transform_point(p);
      const float uv[2] = {s.x * 0.5f + 0.5f, 0.5f - s.y * 0.5f};
      for (int a = 0; a < 2; ++a) {
        if (!std::isfinite(uv[a])) whole = true;
        node_lo[a] = std::min(node_lo[a], uv[a]);
        node_hi[a] = std::max(node_hi[a], uv[a]);
      }
      points[count++] = Vector2{uv[0] * nf, uv[1] * nf};
    };
    for (const auto& face : Faces) {
      Vector3 poly[2][10];
      uint32_t m = 4;
      for (int k = 0; k < 4; ++k) poly[0][k] = corner[face[k]];
      for (int k = 0; k < planes && m > 0; ++k) m = clip_polygon(poly[k & 1], m, side[k], poly[(k + 1) & 1]);
      for (uint32_t k = 0; k < m; ++k) take(poly[planes & 1][k]);
    }
    if (box.contains(eye)) take(eye);
    if (whole) break;
    if (node_lo[0] > node_hi[0]) continue; // nothing of it in the view
    // A node wholly beside the map reads none of it (its points there count as lit).
    if (node_hi[0] < 0.0f || node_lo[0] > 1.0f || node_hi[1] < 0.0f || node_lo[1] > 1.0f) continue;
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], node_lo[a]);
      hi[a] = std::max(hi[a], node_hi[a]);
    }
    const uint32_t h = convex_hull(points, count, hull);
    for (int o = 0; o < 2; ++o)
      for (int32_t k = 0; k < bands; ++k)
        widen_by_slab(hull, h, 1 - o, float(k * band - Reach), float((k + 1) * band + Reach), band_lo[o][k], band_hi[o][k]);
  }

  auto texel = [&](float v, bool up) {
    // Held near the map first: the texel counts stay integers.
    const float t = std::clamp(v, -1.0f, 2.0f) * nf;
    return int32_t(up ? std::ceil(t) : std::floor(t));
  };
  // A strip as (x0, y0, x1, y1), empty where x0 >= x1 or y0 >= y1.
  struct Strip {
    int32_t r[4];
    bool empty() const { return r[0] >= r[2] || r[1] >= r[3]; }
    int64_t area() const { return empty() ? 0 : int64_t(r[2] - r[0]) * (r[3] - r[1]); }
  };
  Strip strips[2][2][MaxShadowStrips]; // by bands of rows / columns, horizontal / vertical blur
  int64_t area[2] = {0, 0};
  if (whole) {
    strips[0][0][0] = strips[0][1][0] = Strip{{0, 0, n, n}};
  } else {
    for (int o = 0; o < 2; ++o) {
      const int across = 1 - o, along = o;
      // The cut boxes' whole extent across the bands, as the one rectangle would have it.
      const int32_t a0 = std::max(texel(lo[across], false) - Reach, 0), a1 = std::min(texel(hi[across], true) + Reach, n);
      Strip* h = strips[o][0];
      Strip* v = strips[o][1];
      for (int32_t k = 0; k < bands; ++k) {
        Strip& s = v[k];
        s.r[across] = std::max(k * band, a0);
        s.r[across + 2] = std::min((k + 1) * band, a1);
        s.r[along] = 0, s.r[along + 2] = 0;
        if (band_lo[o][k] <= band_hi[o][k]) {
          // The band's extent in texels: held near the map as above.
          s.r[along] = std::max(texel(band_lo[o][k] / nf, false) - Reach, 0);
          s.r[along + 2] = std::min(texel(band_hi[o][k] / nf, true) + Reach, n);
        }
      }
      for (int32_t k = 0; k < bands; ++k) {
        Strip& s = h[k];
        if (o == 1) {
          // Columns: the vertical blur reads four rows more of the same columns.
          s = v[k];
          if (!s.empty()) s.r[1] = std::max(s.r[1] - 4, 0), s.r[3] = std::min(s.r[3] + 4, n);
          continue;
        }
        // Rows: four more each way, as wide as the vertical blur's strips they reach.
        s.r[1] = std::max(k * band, a0 - 4);
        s.r[3] = std::min((k + 1) * band, a1 + 4);
        s.r[0] = n, s.r[2] = 0;
        for (int32_t j = std::max(k - 1, 0); j <= std::min(k + 1, bands - 1); ++j) {
          const Strip& t = v[j];
          if (t.empty() || t.r[1] >= s.r[3] + 4 || t.r[3] + 4 <= s.r[1]) continue;
          s.r[0] = std::min(s.r[0], t.r[0]);
          s.r[2] = std::max(s.r[2], t.r[2]);
        }
      }
      for (int32_t k = 0; k < bands; ++k) area[o] += h[k].area() + v[k].area();
    }
  }
  const int o = whole || area[0] <= area[1] ? 0 : 1;
  for (int b = 0; b < 2; ++b) {
    const int32_t kept = whole ? 1 : bands;
    uint32_t m = 0;
    int32_t box[4] = {n, n, 0, 0};
    for (int32_t k = 0; k < kept; ++k) {
      const Strip& s = strips[o][b][k];
      if (s.empty()) continue;
      uint32_t* out = _shadow_strips[b][m++];
      out[0] = uint32_t(s.r[0]), out[1] = uint32_t(s.r[1]);
      out[2] = uint32_t(s.r[2] - s.r[0]), out[3] = uint32_t(s.r[3] - s.r[1]);
      for (int a = 0; a < 2; ++a) box[a] = std::min(box[a], s.r[a]), box[a + 2] = std::max(box[a + 2], s.r[a + 2]);
    }
    uint32_t* rect = b ? _shadow_rect_v : _shadow_rect_h;
    if (m == 0) {
      // No receiver on the map: one texel, as a zero scissor would mean none at all.
      const uint32_t one[4] = {0, 0, 1, 1};
      std::memcpy(_shadow_strips[b][m++], one, sizeof one);
      std::memcpy(rect, one, sizeof one);
    } else {
      for (int a = 0; a < 2; ++a) rect[a] = uint32_t(box[a]), rect[a + 2] = uint32_t(box[a + 2] - box[a]);
    }
    _shadow_strip_count[b] = m;
  }
}

void RenderPipeline::sort_range(rhi::RenderPacket* packets, int32_t first, int32_t last)
{
  while (first < last) {
    const uint64_t pivot = packet_key(packets[(first + last) / 2]);
    int32_t i = first, j = last;
    while (i <= j) {
      while (packet_key(packets[i]) < pivot) ++i;
      while (pivot < packet_key(packets[j])) --j;
      if (i <= j) {
        if (i != j) {
          const rhi::RenderPacket t = packets[i];
          packets[i] = packets[j];
          packets[j] = t;
        }
        ++i;
        --j;
      }
    }
    if (first < j) sort_range(packets, first, j);
    first = i;
  }
}

void RenderPipeline::make_texture_projection(float su, float unused, float sv, float a, float b, float c, float u[4],
                                             float v[4])
{
  (void)unused;
  Matrix4 flip;
  flip(2, 2) = -1.0f;
  Matrix4 m = Matrix4::rotation_y(-a) * Matrix4::rotation_x(b) * Matrix4::rotation_z(c) *
              Matrix4::scale_matrix(Vector3{su, 1.0f, sv}) * Matrix4::translation_matrix(Vector3{0.5f, 0.0f, 0.5f}) * flip;
  Matrix4 inv;
  const bool ok = m.invert(&inv);
  TASSERT_MSG(ok, "!is_singular( &det )");
  for (int k = 0; k < 4; ++k) {
    u[k] = ok ? inv(0, k) : 0.0f;
    v[k] = ok ? inv(2, k) : 0.0f;
  }
}

} // namespace qw
