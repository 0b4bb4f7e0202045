// Shader-set records arrive in packages: any payload after a valid header must be refused or read into
// programs whose code, lists and blend targets lie within what was read; the dump walks all of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "resources/rc_Resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  ResourceHeader h;
  h.record_size = uint32_t(16 + size);
  h.class_id = calc_hash("ShaderSet");
  h.version = rhi::ShaderSet::Version;
  h.unpacked_size = uint32_t(size);
  std::string bytes(ResourceHeader::Size, '\0');
  h.write(reinterpret_cast<uint8_t*>(&bytes[0]));
  bytes.append(reinterpret_cast<const char*>(data), size);

  rhi::ShaderSet set("fuzz-set");
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  if (!set.load(in)) return 0;
  uint64_t code = 0;
  for (uint32_t i = 0; i < set.program_count(); ++i) {
    const rhi::ShaderProgram& p = set.program(i);
    if (p.target_count > rhi::ShaderSet::MaxTargets) std::abort();
    if (p.code_size && !p.code) std::abort();
    code += p.code_size;
    volatile uint8_t sum = 0;
    for (uint32_t k = 0; k < p.code_size; ++k) sum = uint8_t(sum + p.code[k]);
    for (const rhi::ShaderProp& prop : p.props) {
      if (prop.buffer >= p.buffers.count()) std::abort();
      (void)std::strlen(prop.name.c_str());
    }
    if (p.name) (void)std::strlen(p.name);
    if (p.layout.elem_count() > 16 || p.layout.stream_count() > 2) std::abort();
  }
  if (code > size) std::abort();
  // Printed into the log: quiet it, the walk is what matters.
  set.dump(0);
  return 0;
}
