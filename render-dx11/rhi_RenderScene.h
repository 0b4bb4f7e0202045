#pragma once
// Render scenes and command lists. A scene is one pass over up to four colour targets and a depth
// target, recorded by one or more command lists. Each list records into two deferred contexts of its
// own (set-up, states and draws on the main one; the updater one stays empty: const-buffer uploads go on the main one in draw order)
// which the frame end replays on the immediate context. A list remembers what it last bound, so repeated
// binds of the same buffers, topology and rasterizer state cost nothing.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/mt_Object.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Platform/gpu/gpu_Types.h"
#include "render-dx11/rhi_RenderStates.h"

namespace gpu {
class Buffer;
class CommandList;
class DeviceContext;
class RasterizerState;
} // namespace gpu

namespace rhi {

constexpr uint32_t MaxSceneTargets = 4;
// A scene's depth target naming the swap chain's depth buffer.
constexpr Handle SwapChainDepth = 0xFFFFFFFEu;

struct RenderTargetDesc {
  Handle texture = InvalidHandle; // target 0: the back buffer; targets 1-3: absent
  uint32_t mip_level = 0;
  uint32_t face = 1; // 1-6 selects a cube face
  uint32_t clear = 1;
  uint32_t unused = 1;
  float clear_color[4] = {0, 0, 0, 1};
};

enum RenderSceneFlags : uint8_t { rsImmediate = 1u << 0 };

struct RenderSceneDesc {
  RenderTargetDesc targets[MaxSceneTargets];
  Handle depth_target = SwapChainDepth; // InvalidHandle: none; otherwise a depth texture
  uint32_t clear_depth = 1;
  uint32_t unused = 1;
  float depth_clear_value = default_depth_clear; // the render-wide value when the description is made
  uint32_t unused_words[4] = {0, 0, 0, 0};
  uint8_t flags = 0;
  const char* label = nullptr; // not copied: must outlive the scene's lists
};

struct RenderScene {
  Array<Handle> command_lists{&mem::tmp_mem()};
  uint8_t immediate = 0;
  const char* label = nullptr;
};

enum CommandListPosition : uint8_t { clFirst = 1u << 0, clLast = 1u << 1 };

constexpr uint32_t MaxDrawConstBuffers = 8;

struct CommandList {
  gpu::DeviceContext* context = nullptr; // the entry's main deferred context, or the immediate one
  gpu::CommandList* main_list = nullptr; // finished, waiting for the frame end
  uint32_t target_count = 0;
  gpu::DeviceContext* updater_context = nullptr;
  gpu::CommandList* updater_list = nullptr;
  gpu::DeviceContext* annotation = nullptr; // the context markers go to, null when there is none
  RenderSceneDesc desc;
  uint8_t position = 0;
  uint32_t topology = 0; // the gpu topology last set, 0 none yet
  Handle cur_vb[MaxPacketStreams] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  uint32_t cur_vb_stride[MaxPacketStreams] = {};
  Handle bound_vb[MaxPacketStreams] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  uint32_t bound_vb_stride[MaxPacketStreams] = {};
  uint32_t cur_vstream_count = 0;
  Handle cur_ib = InvalidHandle;
  Handle bound_ib = InvalidHandle;
  Handle cur_pipelinestate = InvalidHandle;
  uint32_t cur_vertex_layout = 0;
  gpu::Viewport full_viewport;
  gpu::Buffer* vs_const_buffers[MaxDrawConstBuffers] = {};
  gpu::Buffer* fs_const_buffers[MaxDrawConstBuffers] = {};
  uint8_t raster_key = 1; // bits 0-2 cull mode, bit 3 scissor, bit 4 wireframe
  gpu::RasterizerState* cached_rasterizer = nullptr;
  gpu::RasterizerState* bound_rasterizer = nullptr;
  const char* label = nullptr;
  // The entry's own deferred contexts, made on first use and kept for every later scene.
  gpu::DeviceContext* own_context = nullptr;
  gpu::DeviceContext* own_updater_context = nullptr;
  uint8_t recording = 0; // between begin and end
  // Const-buffer values this list has uploaded, by handle index: every list uploads what it uses before
  // its first draw with it, so lists replayed in any order each see the values of their recording.
  struct UploadedConst {
    Handle buffer;
    uint32_t version;
  };
  static constexpr uint32_t UploadSlots = 128;
  UploadedConst uploaded[UploadSlots];

  ~CommandList();

  static void begin(Handle list, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  static void end(Handle list);

  static void set_pipeline_state(Handle list, Handle pipeline_state, uint32_t vertex_layout_id);
  static void set_vertex_buffer(Handle list, Handle buffer, uint32_t stream);
  static void set_index_buffer(Handle list, Handle buffer);
  static void set_vertex_const_buffer(Handle list, uint32_t slot, Handle buffer);
  static void set_fragment_const_buffer(Handle list, uint32_t slot, Handle buffer);
  static void set_texture(Handle list, uint32_t slot, Handle texture);
  static void set_sampler_state(Handle list, Handle sampler_state);
  static void set_depth_stencil_state(Handle list, Handle depth_stencil_state);
  static void set_scissor(Handle list, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  static void set_fill_mode(Handle list, uint32_t mode); // 2 wireframe, else solid
  static void set_cull_mode(Handle list, uint32_t mode); // 0 none, 1 back, 2 front

  // The calls made for every packet, on a list already resolved (the static forms resolve the handle).
  void use_vertex_buffer(Handle buffer, uint32_t stream);
  void use_index_buffer(Handle buffer) { cur_ib = buffer; }
  void use_vertex_const_buffer(Handle buffer);
  void use_fragment_const_buffer(Handle buffer);
  void record_draw_indexed(uint32_t kind, uint32_t primitive_count, int32_t base_vertex, uint32_t first_index);

  static void draw(Handle list, uint32_t kind, uint32_t primitive_count, uint32_t first_vertex);
  static void draw_indexed(Handle list, uint32_t kind, uint32_t primitive_count, int32_t base_vertex,
                           uint32_t first_index);
  static void draw_instanced(Handle list, uint32_t kind, uint32_t instance_count, uint32_t primitive_count,
                             uint32_t first_vertex);
  static void draw_indexed_instanced(Handle list, uint32_t kind, uint32_t instance_count, uint32_t primitive_count,
                                     int32_t base_vertex, uint32_t first_index);

  // The marker text is formatted into 1024 bytes; nothing happens without an annotation context.
  static void begin_marker(Handle list, const char* format, ...) TARNIS_PRINTF(2, 3);
  static void end_marker(Handle list);
};

ResourcePool<RenderScene>& render_scene_pool();
ResourcePool<CommandList>& command_list_pool();

// A scene with list_count command lists (at least one), their handles in order in out_lists;
// InvalidHandle (and InvalidHandle lists) when a pool is full or the count is 0.
Handle create_render_scene(const RenderSceneDesc& desc, uint32_t list_count, Handle* out_lists);

const RenderScene* find_render_scene(Handle scene);
const CommandList* find_command_list(Handle list);

// Vertex or index count of a draw of primitive_count primitives of that kind.
uint32_t primitive_vertex_count(uint32_t kind, uint32_t primitive_count);

} // namespace rhi
