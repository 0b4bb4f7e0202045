#include "Driver/RHI-Common/rhi_ResourcePool.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

#if defined(TARNIS_SANITIZE) && !defined(TARNIS_TSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace rhi {

const char* resource_type_name(uint32_t type_tag)
{
  switch (type_tag) {
  case rtVertexBuffer: return "VertexBuffer";
  case rtIndexBuffer: return "IndexBuffer";
  case rtConstBuffer: return "ConstBuffer";
  case rtTexture: return "Texture";
  case rtPipelineState: return "RenderPipelineState";
  case rtSamplerState: return "SamplerState";
  case rtDepthStencilState: return "DepthStencilState";
  case rtRenderScene: return "RenderScene";
  case rtCommandList: return "CommandList";
  case rtPacketList: return "PacketList";
  case rtTextureSet: return "TextureSet";
  default: return nullptr;
  }
}

namespace pool_detail {

bool check(bool ok, const char* text, int line)
{
  if (!ok && assert_failed(text, "", "rhi_ResourcePool", line, false)) TARNIS_BREAK();
  return ok;
}

void report_full(uint32_t capacity, const char* name)
{
  Log::error("RHI", "can't alloc more than %u %ss\n", capacity, name);
}

// The engine heap is not scanned by the leak checker, so the device objects that only pool entries point
// to would read as leaked at exit; under the sanitizers the storage is made a root of the scan.
void* alloc_storage(size_t bytes)
{
  void* p = mem::alloc(bytes);
#if defined(TARNIS_SANITIZE) && !defined(TARNIS_TSAN)
  if (p) __lsan_register_root_region(p, bytes);
#endif
  return p;
}

void free_storage(void* block, size_t bytes)
{
#if defined(TARNIS_SANITIZE) && !defined(TARNIS_TSAN)
  if (block) __lsan_unregister_root_region(block, bytes);
#else
  (void)bytes;
#endif
  mem::free(block);
}

} // namespace pool_detail

} // namespace rhi
