#pragma once
// The game's deferred renderer: G-buffers, the variance shadow map, screen-space ambient occlusion, the
// shading pass and the post-effect, with quality levels for shadows, SSAO and screen blur that are
// requested at any time and applied at the start of the next frame. A frame is recorded into render
// scenes in a fixed order; the owner of the frame adds its drawing through a Client at fixed points
// and ends the frame after render returns.
#include <cstdint>

#include "App/Game/qw_Renderable.h"
#include "Core/core_Array.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "visual3d/cam_Camera.h"

struct qw_Lighting;

namespace qw {

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// True when a 1024 x 32 table of 32 slices of 32 x 32 texels (four bytes each: blue, green, red,
// alpha) holds the identity: texel (32 b + r, g) is (r, g, b) / 31 rounded to the nearest level.
bool is_neutral_lut(const uint8_t* texels, uint32_t width, uint32_t height);

// What the pipeline hands to and asks of parts built elsewhere: the decal and omni-light entity parts
// and the particle materials. Unset entries are skipped.
struct PipelineParts {
  void (*decal_set_gbuffer)(rhi::Handle texture) = nullptr;
  void (*omni_set_depth)(rhi::Handle texture) = nullptr;
  void (*omni_set_normal)(rhi::Handle texture) = nullptr;
  void (*decal_draw_all)(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                         cam::Camera* camera) = nullptr;
  void (*omni_draw_all)(rhi::Handle list, uint32_t gbuf_w, uint32_t gbuf_h, uint32_t view_w, uint32_t view_h,
                        cam::Camera* camera) = nullptr;
  void (*particles_set_global_texture)(uint32_t sampler_hash, rhi::Handle texture) = nullptr;
};

class RenderPipeline {
public:
  class Client {
  public:
    virtual ~Client() = default;
    // After the view set-up, before the first scene.
    virtual void prepare() {}
    // Extra lists wanted in the shading and in the 2-D/UI scene (at most MaxClientLists each).
    virtual uint32_t shading_list_count() { return 0; }
    virtual uint32_t overlay_list_count() { return 0; }
    // Each list is begun and closed by the client.
    virtual void record_shading(const rhi::Handle* lists, uint32_t n) { (void)lists, (void)n; }
    virtual void record_overlay(const rhi::Handle* lists, uint32_t n) { (void)lists, (void)n; }
    // After the world's G-buffer packets; the pipeline closes the list.
    virtual void record_gbuffer(rhi::Handle list, uint32_t pass_hash) { (void)list, (void)pass_hash; }
    virtual void adjust_clear_colour(float colour[4]) { (void)colour; }
  };

  static constexpr uint32_t MaxClientLists = 14;
  static constexpr uint32_t ShadingParamTexWidth = 1024;

  struct SsaoOption {
    float scale = 0.5f;
    bool blur = false;
  };

  RenderPipeline();
  ~RenderPipeline();
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;

  // The whole start-up; once, after the base package is mounted. The shading-parameter table the
  // application registered before its first material load is kept.
  void init();

  void set_ssao_quality(uint32_t quality);
  void set_shadows_quality(uint32_t quality);
  void set_sblur_quality(uint32_t quality);
  void set_lighting(uint32_t index);
  void set_light_scale(float factor) { _light_scale = factor; }
  void set_irradiance_texture(const char* name);
  void release_ao_noise();
  void set_post_effect_prop(const char* name, const float* value);
  void set_post_effect_value(const char* name, float value) { set_post_effect_prop(name, &value); }
  // The current preset's tone curve: f(x) / f(W), and f itself.
  float tonemap(float x) const;
  float filmic_curve(float x) const;

  void render(cam::Camera* camera, const Viewport& viewport, Client* client);

  // The dynamic-lighting debug switch (on at start): the omni lights' scene is recorded only while on.
  void set_dynamic_lighting(bool on) { _dynamic_lighting = on; }
  void set_parts(const PipelineParts& parts) { _parts = parts; }

  // Ascending by the packets' 64-bit key (their first eight bytes).
  static void sort_range(rhi::RenderPacket* packets, int32_t first, int32_t last);
  // U and V, four floats each: a world point p maps to (U . (p, 1), V . (p, 1)). Angles in radians.
  static void make_texture_projection(float su, float unused, float sv, float a, float b, float c, float u[4],
                                      float v[4]);
  // The square power-of-two size tried when targets of the window's size cannot be made.
  static uint32_t fallback_gbuffer_size(uint32_t width, uint32_t height);

  // What tests and tools read.
  bool initialized() const { return _initialized; }
  uint32_t gbuf_width() const { return uint32_t(_gbuf_width); }
  uint32_t gbuf_height() const { return uint32_t(_gbuf_height); }
  rhi::Handle gbuf(uint32_t i) const { return _gbuf[i < 4 ? i : 0]; }
  rhi::Handle shaded_buffer() const { return _shaded_buf; }
  rhi::Handle depth_buffer() const { return _depth; }
  rhi::Handle ao_buffer(uint32_t i) const { return i ? _ao_buffer2 : _ao_buffer1; }
  rhi::Handle shadow_buffer(uint32_t i) const { return i ? _shadow_buf2 : _shadow_buf1; }
  rhi::Handle shadow_depth() const { return _shadow_ds; }
  rhi::Handle ao_noise() const { return _ao_noise; }
  rhi::Handle shading_param_texture() const { return _shading_param_tex; }
  uint32_t shadows_applied() const { return _shadows_applied; }
  uint32_t ssao_applied() const { return _ssao_applied; }
  uint32_t sblur_applied() const { return _sblur_applied; }
  uint32_t lighting_index() const { return _lighting_i; }
  float light_scale() const { return _light_scale; }
  cam::Camera& shadow_camera() { return _shadow_camera; }
  const Renderable& shading() const { return _shading; }
  const Renderable& shading_empty() const { return _shading_empty; }
  const Renderable& ssao() const { return _ssao; }
  const Renderable& post_effect() const { return _post_effect; }
  // The post-effect's form the last frame drew: the one above, or one of its cheaper forms with the
  // same pixels (without the blur while it does not move, one read for three equal chroma offsets,
  // without the colour table's reads while it is the identity).
  const Renderable& drawn_post_effect() const { return *_post_drawn; }
  bool lut_neutral() const { return _post_lut_neutral; }
  // Off, every frame draws the full shading and post-effect programs and blurs the whole shadow map (the
  // yardstick of the cheaper forms); on at start.
  void set_cheaper_forms(bool on) { _cheaper_forms = on; }
  // Horizontal (0) and vertical (1) blur of the shadow map and of the AO map.
  const Renderable& shadow_blur(uint32_t i) const { return i ? _shadow_blur_v : _shadow_blur_h; }
  const Renderable& ao_blur(uint32_t i) const { return i ? _ao_blur_v : _ao_blur_h; }
  // The part of the shadow map the last frame blurred (x, y, width, height): 0 horizontal, 1 vertical;
  // the box around its strips.
  const uint32_t* shadow_blur_rect(uint32_t i) const { return i ? _shadow_rect_v : _shadow_rect_h; }
  // The strips (x, y, width, height) each blur drew the last frame, each a scissored packet.
  static constexpr uint32_t MaxShadowStrips = 16;
  uint32_t shadow_blur_strip_count(uint32_t i) const { return _shadow_strip_count[i ? 1 : 0]; }
  const uint32_t* shadow_blur_strip(uint32_t i, uint32_t k) const { return _shadow_strips[i ? 1 : 0][k]; }
  // The AO viewport of the last frame.
  const Viewport& ao_viewport() const { return _ao_viewport; }

private:
  const qw_Lighting& lighting() const;
  void create_gbuffers();
  // The G-buffers (and what is sized by them) follow a window that changed size since they were made.
  void follow_window_size();
  // The depth and normal targets handed to the parts and the materials that read them.
  void publish_gbuffers();
  void create_shading_param_texture();
  void create_ao_noise();
  void apply_ssao_quality();
  void apply_shadows_quality();
  void apply_sblur_quality();
  void bind_shading_textures();
  void setup_view(cam::Camera* camera, const Viewport& viewport);
  void upload_shading_params();
  void bind_post_effect_textures(const qw_Lighting& l);
  const Renderable& post_effect_form() const;
  const Renderable& shading_form() const;

  int32_t _gbuf_width = 2048, _gbuf_height = 2048;
  bool _gbuf_fallback = false; // the square fallback size was taken
  rhi::Handle _gbuf[4] = {rhi::InvalidHandle, rhi::InvalidHandle, rhi::InvalidHandle, rhi::InvalidHandle};
  rhi::Handle _shaded_buf = rhi::InvalidHandle;
  rhi::Handle _depth = rhi::InvalidHandle;
  rhi::Handle _irradiance_tex = rhi::InvalidHandle;
  bool _textures_stale = false;
  Renderable _shading{"rp.shading"};
  // The shading pass's form for the pixels without a surface: the depth test parts the two, so the
  // lighting's reads run only where a surface is.
  Renderable _shading_empty{"rp.shading"};
  // Its cheaper forms: by ShadingNoEdges | ShadingNoAo | ShadingOneBlock, less one (the full form is
  // _shading).
  enum { ShadingNoEdges = 1, ShadingNoAo = 2, ShadingOneBlock = 4, ShadingForms = 8 };
  Renderable _shading_forms[ShadingForms - 1];
  Renderable& shading_at(uint32_t form) { return form ? _shading_forms[form - 1] : _shading; }
  bool _shading_edges = true;     // a block of the table has edges (until the first upload says)
  bool _shading_one_block = false; // the table holds one block at most, whose words are these
  float _one_block[16] = {};
  rhi::Handle _ao_buffer1 = rhi::InvalidHandle, _ao_buffer2 = rhi::InvalidHandle;
  rhi::Handle _ao_noise = rhi::InvalidHandle;
  Renderable _ssao, _ao_blur_h, _ao_blur_v;
  cam::Camera _shadow_camera;
  Matrix4 _shadow_vp;
  // The texels of the shadow map the frame's receivers may sample (x, y, width, height), for each blur:
  // strips of rows or of columns, and the box around them.
  uint32_t _shadow_rect_h[4] = {0, 0, 0, 0}, _shadow_rect_v[4] = {0, 0, 0, 0};
  uint32_t _shadow_strips[2][MaxShadowStrips][4] = {};
  uint32_t _shadow_strip_count[2] = {0, 0};
  // view_proj, view and eye: the G-buffer camera's; only the receivers' parts inside its view and
  // before the depth where the fog hides every surface are drawn.
  void bound_shadow_receivers(uint32_t size, const Matrix4& view_proj, const Matrix4& view, const Vector3& eye);
  rhi::Handle _shadow_buf1 = rhi::InvalidHandle, _shadow_buf2 = rhi::InvalidHandle;
  rhi::Handle _shadow_ds = rhi::InvalidHandle;
  Renderable _shadow_blur_h, _shadow_blur_v;
  Renderable _shadow_fill; // clears the part of the shadow map the blurs read
  rhi::Handle _shading_param_tex = rhi::InvalidHandle;
  float _light_scale = 1.0f;
  uint32_t _lighting_i = 0;
  bool _reversed_depth = true;
  uint32_t _shadows_opt[4] = {};
  uint32_t _shadows_applied = ~0u, _shadows_quality = 0;
  SsaoOption _ssao_opt[3];
  uint32_t _ssao_applied = ~0u, _ssao_quality = 0;
  const char* _sblur_opt[3] = {"", "", ""};
  uint32_t _sblur_applied = ~0u, _sblur_quality = 0;
  Renderable _post_effect;
  // Its cheaper forms: by PostFlatChroma | PostNoBlur | PostNoChroma | PostNeutralLut, less one (the
  // full form is _post_effect); PostNoChroma comes only with PostFlatChroma (the forms without it stay
  // unmade).
  enum { PostFlatChroma = 1, PostNoBlur = 2, PostNoChroma = 4, PostNeutralLut = 8 };
  Renderable _post_forms[15];
  // The lighting's colour table is the identity (is_neutral_lut over its one level).
  bool _post_lut_neutral = false;
  // The shaded picture is the window's size: its texel under each pixel is the pixel's centre.
  bool _post_whole_texels = false;
  const Renderable* _post_drawn = &_post_effect;
  bool _cheaper_forms = true;
  float _post_chroma[3] = {0.0f, 0.0f, 0.0f};
  float _post_blur_strength = 0.0f, _post_blur_width = 5.5f;

  // Frame state kept between frames.
  Array<rhi::RenderPacket> _shadow_packets{&mem::tmp_mem()};
  Array<rhi::RenderPacket> _gbuffer_packets{&mem::tmp_mem()};
  rhi::Handle _less_equal = rhi::InvalidHandle;
  rhi::Handle _post_textures[3] = {rhi::InvalidHandle, rhi::InvalidHandle, rhi::InvalidHandle};
  // The LUT and grain found by name, looked up again only when the name or the texture changes: a
  // lookup by name makes a string every frame.
  uint32_t _post_lut_hash = 0;
  rhi::Handle _post_lut = rhi::InvalidHandle;
  rhi::Handle _post_grain = rhi::InvalidHandle;
  Viewport _ao_viewport;
  bool _dynamic_lighting = true;
  bool _initialized = false;
  PipelineParts _parts;
};

} // namespace qw
