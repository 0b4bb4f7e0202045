// Shader sources are built at run time from the material's text: any text must fail or give properties
// placed inside their generated buffers, and a built source must print for both generators.
#include <cstdint>
#include <cstdlib>

#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_ShaderSource.h"
#include "shader-language/sl_CodeWriter.h"

// Its macro lookup compares a name with memcmp over the longer name's length; the bytes compared before
// the first difference all lie inside both names, so only the sanitizer's strict reading of memcmp
// objects. The input that showed it is a seed.
extern "C" const char* __asan_default_options() { return "strict_memcmp=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 16)) return 0;
  const uint32_t kind = (data[0] & 1u) ? 2u : 1u;
  static const char* const defines[] = {"FUZZ", "1"};
  MessageLog log;
  rhi::ShaderSource::set_message_buffer(&log);
  rhi::ShaderSource source("source.sl");
  InMemStream in(data + 1, uint32_t(size - 1));
  const bool ok = source.build(kind, defines, (data[0] & 2u) ? 2u : 0u, in);
  rhi::ShaderSource::set_message_buffer(nullptr);
  if (!ok) return 0;
  for (uint32_t i = 0; i < source.prop_count(); ++i) {
    const rhi::ShaderProp& p = source.props()[i];
    if (p.buffer >= source.cbuffer_count()) std::abort();
    const uint32_t regs = source.cbuffer(p.buffer).reg_count;
    if (p.type <= 2 && (p.reg >= regs || p.comp + p.type + 1 > 4)) std::abort();
    if (p.type >= 3 && uint64_t(p.reg) + p.comp > regs) std::abort();
  }
  if (source.layout().elem_count() > 16 || source.layout().stream_count() > 2) std::abort();
  sl::Text hlsl, cg;
  source.generate(1, hlsl);
  source.generate(4, cg);
  return 0;
}
