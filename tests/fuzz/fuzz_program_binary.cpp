// Program binaries reach the pipeline states from the shader cache's table and folder: any bytes must be
// refused or read into a code range and tables that lie inside them. The vertex layout record that shader
// sets and meshes carry is read from the same bytes. No device is made.
#include <cstdint>
#include <cstdlib>

#include "Core/io_MemStream.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_VertexLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  for (uint32_t limit : {0u, rhi::MaxFragmentCode}) {
    rhi::ProgramBinary pb;
    if (rhi::read_program_binary(data, uint32_t(size), limit, &pb) == rhi::ProgramRead::Ok) {
      if (pb.code != data + 8 || uint64_t(pb.code_size) + 32 > size) std::abort();
      if (limit && pb.code_size > limit) std::abort();
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < pb.code_size; ++i) sum = uint8_t(sum + pb.code[i]);
    }
  }
  InMemStream in(data, uint32_t(size));
  rhi::VertexLayout layout;
  layout.clear();
  if (layout.read(in)) {
    if (layout.elem_count() > 16 || layout.stream_count() > 2) std::abort();
    for (uint32_t s = 0; s < layout.stream_count(); ++s) (void)layout.stream_stride(s);
    for (uint32_t e = 0; e < layout.elem_count(); ++e) (void)layout.elem_offset(e);
  }
  return 0;
}
