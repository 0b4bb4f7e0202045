#pragma once
// Render object handles: slot index, generation and kind tag in one 32-bit word.
#include <cstdint>

namespace rhi {

using Handle = uint32_t;

constexpr Handle InvalidHandle = 0xFFFFFFFFu;
constexpr uint32_t handleIndexMask = 0xFFFFFu;
constexpr uint32_t handleGenerationShift = 20;
constexpr uint32_t handleTypeShift = 24;

// The kinds' type tags; each pool checks the tag of every handle it is given.
enum ResourceType : uint8_t {
  rtVertexBuffer = 0x0B,
  rtIndexBuffer = 0x0C,
  rtConstBuffer = 0x16,
  rtTexture = 0x1F,
  rtPipelineState = 0x29,
  rtSamplerState = 0x2A,
  rtDepthStencilState = 0x2B,
  rtRenderScene = 0x33,
  rtCommandList = 0x34,
  rtPacketList = 0x3D,
  rtTextureSet = 0x3E,
};

// The kind's name as the pool-full message prints it, or null for a tag that names no kind.
const char* resource_type_name(uint32_t type_tag);

constexpr uint32_t handle_index(Handle h) { return h & handleIndexMask; }
constexpr uint32_t handle_generation(Handle h) { return (h >> handleGenerationShift) & 0xFu; }
constexpr uint32_t handle_type(Handle h) { return h >> handleTypeShift; }
constexpr Handle make_handle(uint32_t type_tag, uint32_t generation, uint32_t index)
{
  return type_tag << handleTypeShift | (generation & 0xFu) << handleGenerationShift | (index & handleIndexMask);
}

} // namespace rhi
