#pragma once
// The device: makes resources, views, states, shaders and contexts on one OpenGL 4.5 core context.
#include "Platform/gpu/gpu_Context.h"
#include "Platform/gpu/gpu_Objects.h"

#include <unordered_map>

struct SDL_Window;

namespace gpu {

class SwapChain;

class Device final : public Object {
public:
  FeatureLevel feature_level() const { return _level; }
  Result check_threading_support(ThreadingSupport* out) const;
  Result check_architecture_info(ArchitectureInfo* out) const;
  Result get_adapter_desc(AdapterDesc* out) const;

  Result create_buffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out);
  // initial holds one record per subresource (slice-major) or is null.
  Result create_texture_2d(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D** out);
  Result create_shader_resource_view(Texture2D* texture, const ShaderResourceViewDesc* desc, ShaderResourceView** out);
  Result create_render_target_view(Texture2D* texture, const RenderTargetViewDesc* desc, RenderTargetView** out);
  Result create_depth_stencil_view(Texture2D* texture, const DepthStencilViewDesc* desc, DepthStencilView** out);
  Result create_depth_stencil_state(const DepthStencilDesc& desc, DepthStencilState** out);
  Result create_sampler_state(const SamplerDesc& desc, SamplerState** out);
  Result create_rasterizer_state(const RasterizerDesc& desc, RasterizerState** out);
  Result create_blend_state(const BlendDesc& desc, BlendState** out);
  // code is the device code of a compiled program (gpu_ShaderCode.h).
  Result create_vertex_shader(const void* code, size_t size, VertexShader** out);
  Result create_pixel_shader(const void* code, size_t size, PixelShader** out);
  // Every input of the vertex shader must find an element of the same semantic name and index.
  Result create_input_layout(const InputElementDesc* elements, uint32_t count, const void* vs_code, size_t vs_size,
                             InputLayout** out);
  Result create_deferred_context(uint32_t flags, DeviceContext** out);
  void get_immediate_context(DeviceContext** out);

  // The window's video driver, e.g. "offscreen" or "x11".
  const char* video_driver() const;
  // The window the device draws into, or null once it is destroyed (the device outlives it safely).
  SDL_Window* window() const;

private:
  friend class DeviceContext;
  friend class SwapChain;
  friend class AttachmentView;
  friend class Shader;
  friend Result create_device_and_swap_chain(const FeatureLevel*, uint32_t, uint32_t, const SwapChainDesc&, SwapChain**,
                                             Device**, FeatureLevel*, DeviceContext**);
  Device() = default;
  ~Device() override;
  Result init(const FeatureLevel* levels, uint32_t level_count, uint32_t flags, const SwapChainDesc& sc);
  Result make_shader(ShaderStage stage, const void* code, size_t size, Shader* shader);

  // Framebuffers for combinations of views, and program pipelines for shader pairs.
  uint32_t framebuffer_for(const Ref<RenderTargetView>* rtv, uint32_t count, DepthStencilView* dsv);
  uint32_t pipeline_for(VertexShader* vs, PixelShader* ps);
  void forget_view(uint64_t uid, uint32_t own_fbo);
  void forget_shader(uint64_t uid);

  FeatureLevel _level = FeatureLevel::Level_11_0;
  SDL_Window* _window = nullptr;
  uint32_t _window_id = 0; // looked up before each use: whoever made the window may destroy it first
  bool _owns_window = false;
  bool _holds_gl_library = false;
  void* _gl_context = nullptr;
  DeviceContext* _immediate = nullptr;
  uint32_t _default_sampler = 0;
  uint32_t _null_texture[2] = {}; // 2-D and cube, read as zero in every channel where no view is bound
  std::string _renderer;

  struct FramebufferEntry {
    uint64_t views[max_render_targets + 1] = {};
    uint32_t fbo = 0;
  };
  std::vector<FramebufferEntry> _framebuffers;
  std::unordered_map<uint64_t, uint32_t> _pipelines; // (vertex uid << 32 | pixel uid) -> pipeline
};

class SwapChain final : public Object {
public:
  const SwapChainDesc& desc() const { return _desc; }
  Result get_buffer(uint32_t index, Texture2D** out);
  // Shows the back buffer; sync_interval 0 does not wait for the display.
  Result present(uint32_t sync_interval, uint32_t flags);
  // Fails with result_invalid_call while anyone but the swap chain holds the back buffer.
  Result resize_buffers(uint32_t buffer_count, uint32_t width, uint32_t height, Format format, uint32_t flags);

private:
  friend Result create_device_and_swap_chain(const FeatureLevel*, uint32_t, uint32_t, const SwapChainDesc&, SwapChain**,
                                             Device**, FeatureLevel*, DeviceContext**);
  SwapChain() = default;
  ~SwapChain() override;
  Result make_back_buffer(uint32_t width, uint32_t height);
  Ref<Device> _device;
  SwapChainDesc _desc;
  Ref<Texture2D> _back_buffer;
  uint32_t _blit_fbo = 0;
  int _interval = -1;
};

// Makes the window (when the description names none), the OpenGL context, the device, its immediate context
// and the swap chain. levels lists acceptable feature levels in order of preference (null: all); flags take
// create_debug. Any out pointer may be null.
Result create_device_and_swap_chain(const FeatureLevel* levels, uint32_t level_count, uint32_t flags,
                                    const SwapChainDesc& desc, SwapChain** swap_chain, Device** device,
                                    FeatureLevel* obtained, DeviceContext** immediate);

} // namespace gpu
