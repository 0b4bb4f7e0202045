#pragma once
// Pipeline states: the vertex and pixel shader of one compiled program pair from the shader cache, the
// blend state of the first render target, the input layout built from the vertex program's layout and
// a 32-slot cache of input layouts for buffers laid out by other registered layouts.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "render-dx11/rhi_VertexLayout.h"

namespace gpu {
class BlendState;
class DeviceContext;
class InputLayout;
class PixelShader;
class VertexShader;
enum class Format : uint32_t;
} // namespace gpu

namespace rhi {

// One render target's blending in 4 bytes: operation (byte 0 bits 0-1), source and destination factor
// (byte 0 bits 2-4, 5-7), alpha factors (byte 1 bits 2-4, 5-7), write mask (byte 2 bits 0-3), enable
// (byte 2 bit 5).
struct TargetBlendDesc {
  uint8_t bytes[4] = {0x10, 0x08, 0x0F, 0};

  uint32_t op() const { return bytes[0] & 3u; }
  uint32_t src() const { return (bytes[0] >> 2) & 7u; }
  uint32_t dst() const { return (bytes[0] >> 5) & 7u; }
  uint32_t src_alpha() const { return (bytes[1] >> 2) & 7u; }
  uint32_t dst_alpha() const { return (bytes[1] >> 5) & 7u; }
  uint32_t write_mask() const { return bytes[2] & 0xFu; }
  bool enabled() const { return (bytes[2] & 0x20u) != 0; }
  // Source alpha over the inverse source alpha.
  void set_alpha_blend()
  {
    bytes[0] = uint8_t((bytes[0] & 3u) | 2u << 2 | 3u << 5);
    bytes[2] |= 0x20u;
  }
};
static_assert(sizeof(TargetBlendDesc) == 4, "a target blend description is 4 bytes");

struct PipelineStateDesc {
  VertexLayout vprog_layout;
  uint32_t vprog_name_hash = 0;
  char vprog_name[124] = {};
  uint32_t fprog_name_hash = 0;
  char fprog_name[124] = {};
  TargetBlendDesc blend[4];

  PipelineStateDesc() { vprog_layout.clear(); }
  // Copies the names (cut to 123 characters) with their hashes.
  void set_programs(const char* vertex, const char* fragment);
};

// What a program binary holds after its "DX11" signature; code points into the binary.
struct ProgramBinary {
  const uint8_t* code = nullptr;
  uint32_t code_size = 0;
  uint8_t table[16] = {};
  uint8_t reg_count[8] = {};
};

enum class ProgramRead { Ok, BadSignature, BadSize };

// Reads "DX11", u32 code size, the code, the 16-byte table and 8 register counts. A size beyond the bytes
// there, or above max_code (0: no limit), is BadSize. Needs no device.
ProgramRead read_program_binary(const uint8_t* data, uint32_t size, uint32_t max_code, ProgramBinary* out);

constexpr uint32_t MaxFragmentCode = 32768;

struct ProgramTables {
  uint32_t count = 0;
  uint8_t table[16] = {};
  uint8_t reg_count[8] = {};
};

struct PipelineState {
  uint8_t* vp_code = nullptr; // idMem copy of the vertex code, kept for the input layouts built later
  uint32_t vp_code_size = 0;
  gpu::VertexShader* vertex_shader = nullptr;
  ProgramTables vp;
  gpu::PixelShader* pixel_shader = nullptr;
  ProgramTables fp;
  gpu::BlendState* blend_state = nullptr;
  VertexLayout layout;
  gpu::InputLayout* input_layout = nullptr;
  struct CachedLayout {
    uint32_t id = 0;
    gpu::InputLayout* layout = nullptr;
    uint32_t id_again = 0;
    bool used = false; // a null layout is cached too, so a pair that cannot be built is tried once
  } cache[32];

  PipelineState() { layout.clear(); }
};

ResourcePool<PipelineState>& pipeline_state_pool();

void create_pipeline_state(Handle* out, const PipelineStateDesc& desc);
// Releases the state's shaders, blend state and input layouts; a stale handle changes nothing.
void destroy_pipeline_state(Handle h);
// Id 0: the buffers follow the vertex program's own layout.
void bind_pipeline_state(Handle h, uint32_t vertex_layout_id, gpu::DeviceContext* context);
// The input layout that feeds a program of layout vprog_layout from buffers laid out by vb_layout, or null.
gpu::InputLayout* create_input_layout(const VertexLayout& vb_layout, const VertexLayout& vprog_layout,
                                      const void* code, uint32_t code_size);
uint32_t pipeline_stream_count(Handle h);
uint32_t pipeline_stream_stride(Handle h, uint32_t stream);
const PipelineState* find_pipeline_state(Handle h);

// The device semantic name ("POSITION" ...), null for vsPad and unknown values.
const char* device_semantic_name(uint32_t semantic);
// The device format of an element; Unknown when the device has none for it.
gpu::Format device_vertex_format(uint32_t semantic, uint32_t format, uint32_t components);

} // namespace rhi
