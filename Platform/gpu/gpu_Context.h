#pragma once
// A device context: the immediate one drives OpenGL; a deferred one records into a command list.
#include "Platform/gpu/gpu_Objects.h"

#include <algorithm>
#include <iterator>
#include <string>

struct __GLsync; // OpenGL's fence object

namespace gpu {

// Everything a context binds; a default-constructed value is the cleared state.
struct ContextState {
  Ref<RenderTargetView> rtv[max_render_targets];
  Ref<DepthStencilView> dsv;
  Viewport viewport;
  Rect scissor;
  Ref<RasterizerState> rasterizer;
  Ref<DepthStencilState> depth_stencil;
  uint32_t stencil_ref = 0;
  Ref<BlendState> blend;
  float blend_factor[4] = {1, 1, 1, 1};
  uint32_t sample_mask = 0xFFFFFFFFu;
  Topology topology = Topology::Undefined;
  Ref<InputLayout> input_layout;
  Ref<Buffer> vb[max_vertex_buffers];
  uint32_t vb_stride[max_vertex_buffers] = {};
  uint32_t vb_offset[max_vertex_buffers] = {};
  Ref<Buffer> ib;
  Format ib_format = Format::Unknown;
  uint32_t ib_offset = 0;
  Ref<VertexShader> vs;
  Ref<PixelShader> ps;
  Ref<Buffer> cb[2][max_constant_buffers]; // [0] vertex stage, [1] pixel stage
  Ref<ShaderResourceView> srv[max_shader_resources];
  Ref<SamplerState> sampler[max_samplers];
};

class DeviceContext final : public Object {
public:
  bool is_deferred() const { return _deferred; }

  void om_set_render_targets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth);
  void om_set_depth_stencil_state(DepthStencilState* state, uint32_t stencil_ref);
  void om_set_blend_state(BlendState* state, const float* blend_factor, uint32_t sample_mask);
  void clear_render_target_view(RenderTargetView* view, const float color[4]);
  void clear_depth_stencil_view(DepthStencilView* view, uint32_t clear_flags, float depth, uint8_t stencil);
  void rs_set_viewports(uint32_t count, const Viewport* viewports);
  void rs_set_scissor_rects(uint32_t count, const Rect* rects);
  void rs_set_state(RasterizerState* state);
  void ia_set_primitive_topology(Topology topology);
  void ia_set_input_layout(InputLayout* layout);
  void ia_set_vertex_buffers(uint32_t start, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                             const uint32_t* offsets);
  void ia_set_index_buffer(Buffer* buffer, Format format, uint32_t offset);
  void vs_set_shader(VertexShader* shader);
  void ps_set_shader(PixelShader* shader);
  void vs_set_constant_buffers(uint32_t start, uint32_t count, Buffer* const* buffers);
  void ps_set_constant_buffers(uint32_t start, uint32_t count, Buffer* const* buffers);
  void ps_set_shader_resources(uint32_t start, uint32_t count, ShaderResourceView* const* views);
  void ps_set_samplers(uint32_t start, uint32_t count, SamplerState* const* samplers);

  void draw(uint32_t vertex_count, uint32_t start_vertex);
  void draw_indexed(uint32_t index_count, uint32_t start_index, int32_t base_vertex);
  void draw_instanced(uint32_t vertex_count, uint32_t instance_count, uint32_t start_vertex, uint32_t start_instance);
  void draw_indexed_instanced(uint32_t index_count, uint32_t instance_count, uint32_t start_index, int32_t base_vertex,
                              uint32_t start_instance);

  // Deferred contexts copy the data at once; the box is in bytes for buffers, in pixels for textures.
  void update_subresource(Resource* dst, uint32_t subresource, const Box* box, const void* data, uint32_t row_pitch,
                          uint32_t depth_pitch);
  // Immediate context only: write-discard (or no-overwrite) of dynamic buffers, read or write of staging ones.
  Result map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags, MappedSubresource* out);
  void unmap(Resource* resource, uint32_t subresource);
  // unmap of a dynamic buffer of which only the first written bytes were written since its map.
  void unmap_written(Resource* resource, uint32_t written);
  void copy_resource(Resource* dst, Resource* src);
  void generate_mips(ShaderResourceView* view);

  void clear_state();
  void flush();
  // Deferred contexts: hands over what was recorded. With restore_deferred_state the context keeps its
  // bindings for the next list, otherwise it returns to the cleared state.
  // The list's storage is taken from a list handed back with recycle_command_list when there is one.
  Result finish_command_list(bool restore_deferred_state, CommandList** out);
  // Deferred contexts: takes the caller's reference to a list this context finished. Once nobody else
  // holds it, its commands are dropped now and its storage kept for the next finish_command_list, so
  // a context recording one list per frame allocates nothing once its lists have reached their size.
  void recycle_command_list(CommandList* list);
  // Immediate context: replays a list from the cleared state; afterwards the previous bindings come back
  // with restore_context_state, otherwise the context is left cleared.
  void execute_command_list(CommandList* list, bool restore_context_state);

  void begin_event(const char* label);
  void end_event();

  const ContextState& state() const { return _state; }
  // Shown frames whose fence is still kept (the in-place buffers' guard below).
  size_t frames_in_flight() const { return _fence_count; }
  // After OpenGL calls made outside the layer: nothing the layer believes about OpenGL's state is kept.
  void forget_gl_state();

private:
  friend class Device;
  friend class SwapChain;
  DeviceContext(Device* device, bool deferred);
  ~DeviceContext() override;

  template <class F> void record(Command kind, F&& f);
  void set_state(const ContextState& s);
  void dirty_all();
  bool apply(bool indexed);
  void apply_targets();
  void apply_raster();
  void apply_depth();
  void apply_blend();
  void apply_shaders();
  void apply_vertex_input(bool indexed);
  void apply_constant_buffers();
  // Stage 0 vertex, 1 pixel.
  void set_constant_buffers(uint32_t stage, uint32_t start, uint32_t count, Buffer* const* buffers);
  void apply_textures();
  void set_scissor_test(bool on);
  void set_depth_write(bool on);
  void set_color_write(uint8_t mask);
  void before_clear();
  void before_blit();

  Device* _device; // the immediate context is owned by its device
  Ref<Device> _device_ref; // deferred contexts keep their device alive
  bool _deferred;
  ContextState _state;
  CommandStream _commands;
  std::vector<Command> _kinds;
  std::vector<char> _label_text;
  Ref<CommandList> _spare; // a finished list's emptied storage, for the next one

  // What OpenGL currently has, so that unchanged state is not sent again. Objects are known by their uid:
  // OpenGL hands a deleted object's name to the next one made, so a name would call a new object bound.
  enum Dirty : uint32_t {
    dirty_targets = 1, dirty_viewport = 2, dirty_scissor = 4, dirty_raster = 8, dirty_depth = 16, dirty_blend = 32,
    dirty_shaders = 64, dirty_vertex = 128, dirty_cbuffers = 256, dirty_textures = 512, dirty_everything = 1023,
  };
  uint32_t _dirty = dirty_everything;
  static constexpr uint64_t unknown = ~0ull, null_cube = ~1ull;
  struct Applied {
    uint32_t fbo = ~0u;
    uint64_t rasterizer = ~0ull, depth = ~0ull, blend = ~0ull;
    uint32_t pipeline = ~0u;
    uint64_t vao = unknown;
    uint64_t vb[max_vertex_buffers] = {};
    uint32_t vb_stride[max_vertex_buffers] = {}, vb_offset[max_vertex_buffers] = {};
    uint64_t ib = unknown;
    uint64_t ubo[2 * max_constant_buffers]; // uid of the buffer whose contents the slot holds, 0 none
    uint64_t ubo_version[2 * max_constant_buffers] = {};
    bool ubo_slot_bound[2 * max_constant_buffers] = {};
    uint64_t texture[2 * max_samplers];
    uint64_t sampler[2 * max_samplers];
    Applied()
    {
      std::fill(std::begin(ubo), std::end(ubo), unknown);
      std::fill(std::begin(texture), std::end(texture), unknown);
      std::fill(std::begin(sampler), std::end(sampler), unknown);
      std::fill(std::begin(vb), std::end(vb), unknown);
    }
    bool scissor_test = false, depth_write = true;
    uint8_t color_write = 15;
  } _gl;
  bool _has_targets = false;
  uint32_t _empty_vao = 0;
  // Constant buffers reach the programs through one buffer of the context per stage and slot that
  // stays bound, and whose contents are copied from the buffer set there. A binding that changes
  // between draws makes Mesa's llvmpipe re-send every stage's constants and store a new copy of its
  // whole fragment state (tens of kilobytes) at the next draw; new contents of a bound buffer do not.
  uint32_t _cb_slot[2 * max_constant_buffers] = {};
  uint32_t _cb_slot_size[2 * max_constant_buffers] = {};
  void note_buffer_written(Buffer& b);
  uint32_t _event_depth = 0;
  // A buffer mapped in place is written straight into the store draws read from: before it is written
  // again, the frame that drew what it held must be done on the device. One fence per shown frame;
  // mapping waits for the one of the frame its last contents were written in (llvmpipe has always
  // finished by then; a device that runs frames behind has not).
  void fence_frame();
  void wait_for_frame(uint64_t frame);
  uint64_t _frame = 0;
  // A ring of the kept fences (no allocation in a frame), oldest at _fence_first.
  static constexpr uint32_t max_frame_fences = 8;
  struct FrameFence {
    uint64_t frame = 0;
    ::__GLsync* fence = nullptr;
  };
  FrameFence _frame_fences[max_frame_fences];
  uint32_t _fence_first = 0, _fence_count = 0;
};

} // namespace gpu
