#pragma once
// Result codes, formats, enumerations and descriptions of the GPU layer, plus its reference counting.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gpu {

// Result codes keep the numeric values the render interface prints and compares.
using Result = int32_t;
constexpr Result result_ok = 0;
constexpr Result result_false = 1;
constexpr Result result_not_impl = int32_t(0x80004001u);
constexpr Result result_no_interface = int32_t(0x80004002u);
constexpr Result result_fail = int32_t(0x80004005u);
constexpr Result result_out_of_memory = int32_t(0x8007000Eu);
constexpr Result result_invalid_arg = int32_t(0x80070057u);
constexpr Result result_invalid_call = int32_t(0x887A0001u);
constexpr Result result_device_removed = int32_t(0x887A0005u);
constexpr Result result_device_reset = int32_t(0x887A0007u);

inline bool succeeded(Result r) { return r >= 0; }
inline bool failed(Result r) { return r < 0; }

// Feature levels, ordered so that comparisons read naturally.
enum class FeatureLevel : uint32_t { Level_9_1 = 0x9100, Level_9_2 = 0x9200, Level_9_3 = 0x9300, Level_10_0 = 0xA000, Level_10_1 = 0xA100, Level_11_0 = 0xB000 };

enum CreateDeviceFlags : uint32_t { create_debug = 0x2 };

// Pixel, vertex and index formats; the values are the device's format numbers.
enum class Format : uint32_t {
  Unknown = 0,
  R32G32B32A32_Float = 2,
  R32G32B32_Float = 6,
  R16G16B16A16_Float = 10,
  R16G16B16A16_SNorm = 13,
  R32G32_Float = 16,
  R8G8B8A8_UNorm = 28,
  R8G8B8A8_UInt = 30,
  R8G8B8A8_SNorm = 31,
  R16G16_Float = 34,
  R16G16_SNorm = 37,
  D32_Float = 40,
  R32_Float = 41,
  D24_UNorm_S8_UInt = 45,
  R8G8_UInt = 50,
  R16_Float = 54,
  D16_UNorm = 55,
  R16_UInt = 57,
  R32_UInt = 42,
  R8_UNorm = 61,
  BC1_UNorm = 71,
  BC2_UNorm = 74,
  BC3_UNorm = 77,
  B8G8R8A8_UNorm = 87,
  B8G8R8X8_UNorm = 88,
};

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

enum BindFlags : uint32_t {
  bind_vertex_buffer = 0x1,
  bind_index_buffer = 0x2,
  bind_constant_buffer = 0x4,
  bind_shader_resource = 0x8,
  bind_render_target = 0x20,
  bind_depth_stencil = 0x40,
};

enum CpuAccessFlags : uint32_t { cpu_access_write = 0x10000, cpu_access_read = 0x20000 };

// misc_map_in_place: a dynamic vertex or index buffer whose owner never maps it while draws that read
// it may still be pending (a ring turned at the frame end): its store stays mapped, a map hands out
// the store itself and an unmap has nothing to send.
enum MiscFlags : uint32_t { misc_generate_mips = 0x1, misc_texture_cube = 0x4, misc_map_in_place = 0x8 };

enum class MapType : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };

enum ClearFlags : uint32_t { clear_depth = 0x1, clear_stencil = 0x2 };

enum class Topology : uint32_t { Undefined = 0, PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5 };

enum class Comparison : uint32_t { Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7, Always = 8 };

enum class DepthWriteMask : uint32_t { Zero = 0, All = 1 };

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };

enum class Blend : uint32_t {
  Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
  DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum ColorWrite : uint8_t { color_write_red = 1, color_write_green = 2, color_write_blue = 4, color_write_alpha = 8, color_write_all = 15 };

// Filter bits: mip linear 0x1, magnification linear 0x4, minification linear 0x10.
enum class Filter : uint32_t {
  MinMagMipPoint = 0x00, MinMagPointMipLinear = 0x01, MinPointMagLinearMipPoint = 0x04, MinPointMagMipLinear = 0x05,
  MinLinearMagMipPoint = 0x10, MinLinearMagPointMipLinear = 0x11, MinMagLinearMipPoint = 0x14, MinMagMipLinear = 0x15,
};
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3 };

enum class InputClass : uint32_t { PerVertex = 0, PerInstance = 1 };
constexpr uint32_t append_aligned_element = 0xFFFFFFFFu;

enum class ViewDimension : uint32_t { Unknown = 0, Texture2D = 4, Texture2DArray = 5, TextureCube = 9 };

enum class ShaderStage : uint32_t { Vertex = 1, Pixel = 2 };

constexpr uint32_t max_vertex_buffers = 16;
constexpr uint32_t max_constant_buffers = 8;
constexpr uint32_t max_shader_resources = 16;
constexpr uint32_t max_samplers = 16;
constexpr uint32_t max_render_targets = 8;
constexpr uint32_t max_input_elements = 32;

struct SubresourceData {
  const void* data = nullptr;
  uint32_t row_pitch = 0;
  uint32_t slice_pitch = 0;
};

struct MappedSubresource {
  void* data = nullptr;
  uint32_t row_pitch = 0;
  uint32_t depth_pitch = 0;
};

struct Box {
  uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct BufferDesc {
  uint32_t byte_width = 0;
  Usage usage = Usage::Default;
  uint32_t bind_flags = 0;
  uint32_t cpu_access_flags = 0;
  uint32_t misc_flags = 0;
  uint32_t structure_stride = 0;
};

struct SampleDesc {
  uint32_t count = 1, quality = 0;
};

struct Texture2DDesc {
  uint32_t width = 0, height = 0;
  uint32_t mip_levels = 1; // 0 asks for the full chain
  uint32_t array_size = 1;
  Format format = Format::Unknown;
  SampleDesc sample;
  Usage usage = Usage::Default;
  uint32_t bind_flags = 0;
  uint32_t cpu_access_flags = 0;
  uint32_t misc_flags = 0;
};

struct ShaderResourceViewDesc {
  Format format = Format::Unknown;
  ViewDimension dimension = ViewDimension::Texture2D;
  uint32_t most_detailed_mip = 0;
  uint32_t mip_levels = 0xFFFFFFFFu; // all from most_detailed_mip on
};

struct RenderTargetViewDesc {
  Format format = Format::Unknown;
  ViewDimension dimension = ViewDimension::Texture2D;
  uint32_t mip_slice = 0;
  uint32_t first_array_slice = 0;
  uint32_t array_size = 1;
};

struct DepthStencilViewDesc {
  Format format = Format::Unknown;
  ViewDimension dimension = ViewDimension::Texture2D;
  uint32_t flags = 0;
  uint32_t mip_slice = 0;
};

struct DepthStencilDesc {
  bool depth_enable = true;
  DepthWriteMask depth_write_mask = DepthWriteMask::All;
  Comparison depth_func = Comparison::Less;
  bool stencil_enable = false; // the stencil test is not offered
};

struct SamplerDesc {
  Filter filter = Filter::MinMagMipLinear;
  AddressMode address_u = AddressMode::Clamp, address_v = AddressMode::Clamp, address_w = AddressMode::Clamp;
  float mip_lod_bias = 0;
  uint32_t max_anisotropy = 1;
  Comparison comparison = Comparison::Never;
  float border_color[4] = {1, 1, 1, 1};
  float min_lod = -3.402823466e+38f;
  float max_lod = 3.402823466e+38f;
};

struct RasterizerDesc {
  FillMode fill_mode = FillMode::Solid;
  CullMode cull_mode = CullMode::Back;
  bool front_counter_clockwise = false;
  int32_t depth_bias = 0;
  float depth_bias_clamp = 0;
  float slope_scaled_depth_bias = 0;
  bool depth_clip_enable = true;
  bool scissor_enable = false;
  bool multisample_enable = false;
  bool antialiased_line_enable = false;
};

struct RenderTargetBlendDesc {
  bool blend_enable = false;
  Blend src_blend = Blend::One, dest_blend = Blend::Zero;
  BlendOp blend_op = BlendOp::Add;
  Blend src_blend_alpha = Blend::One, dest_blend_alpha = Blend::Zero;
  BlendOp blend_op_alpha = BlendOp::Add;
  uint8_t write_mask = color_write_all;
};

struct BlendDesc {
  bool alpha_to_coverage_enable = false;
  bool independent_blend_enable = false; // refused: every target follows target 0
  RenderTargetBlendDesc target[max_render_targets];
};

struct InputElementDesc {
  const char* semantic_name = nullptr;
  uint32_t semantic_index = 0;
  Format format = Format::Unknown;
  uint32_t input_slot = 0;
  uint32_t aligned_byte_offset = 0;
  InputClass input_class = InputClass::PerVertex;
  uint32_t instance_step_rate = 0;
};

struct AdapterDesc {
  char description[128] = {};
  uint64_t dedicated_video_memory = 0;
  uint64_t dedicated_system_memory = 0;
  uint64_t shared_system_memory = 0;
};

struct ThreadingSupport {
  bool driver_concurrent_creates = false;
  bool driver_command_lists = false;
};

struct ArchitectureInfo {
  bool tile_based_deferred_renderer = false;
};

struct SwapChainDesc {
  uint32_t width = 0, height = 0; // 0 takes the window's drawable size
  Format format = Format::B8G8R8A8_UNorm;
  uint32_t buffer_count = 2;
  void* window = nullptr; // an SDL window made with OpenGL support; null makes a hidden one of the given size
  bool windowed = true;
};

// Intrusive reference count shared by every object the layer hands out; creation returns a count of one.
class Object {
public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  uint32_t add_ref() { return _refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t release()
  {
    uint32_t n = _refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  uint32_t ref_count() const { return _refs.load(std::memory_order_relaxed); }
  // Never reused, so caches keyed by it cannot mistake a new object for a released one at the same address.
  uint64_t uid() const { return _uid; }

protected:
  virtual ~Object() = default;

private:
  static uint64_t next_uid()
  {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::atomic<uint32_t> _refs{1};
  const uint64_t _uid = next_uid();
};

// Holds one reference for the layer's own state tables.
template <class T>
class Ref {
public:
  Ref() = default;
  Ref(T* p) : _p(p) { if (_p) _p->add_ref(); }
  Ref(const Ref& o) : _p(o._p) { if (_p) _p->add_ref(); }
  Ref(Ref&& o) noexcept : _p(o._p) { o._p = nullptr; }
  ~Ref() { if (_p) _p->release(); }
  Ref& operator=(const Ref& o) { reset(o._p); return *this; }
  Ref& operator=(Ref&& o) noexcept { if (this != &o) { if (_p) _p->release(); _p = o._p; o._p = nullptr; } return *this; }
  Ref& operator=(T* p) { reset(p); return *this; }
  void reset(T* p = nullptr)
  {
    // Rebinding what a slot already holds is the usual case of a draw's state: no count to touch.
    if (p == _p) return;
    if (p) p->add_ref();
    if (_p) _p->release();
    _p = p;
  }
  // Takes over a reference the caller already owns.
  static Ref adopt(T* p) { Ref r; r._p = p; return r; }
  T* get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }
  bool operator==(const Ref& o) const { return _p == o._p; }
  // Hands the reference to a caller's out pointer.
  T* detach() { T* p = _p; _p = nullptr; return p; }

private:
  T* _p = nullptr;
};

} // namespace gpu
