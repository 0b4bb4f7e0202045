/*
 * Compiles one vertex or fragment program through the platform's shader compiler and copies the
 * binary into the caller's array, turning the compiler's messages into log errors on failure.
 */
#include "render-dx11/rhi_ShaderCompiler.h"

#include <cstring>
#include <string>
#include <vector>

#include "Core/dbg_MessageLog.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Platform/gpu/gpu_ShaderCompiler.h"

namespace rhi {

bool compile_program(uint32_t platform, uint32_t kind, const char* name, const char* source, const char* include_dir,
                     Array<uint8_t>& out, MessageLog& log)
{
  (void)include_dir;
  if (platform != platformDX11 || (kind != programVertex && kind != programFragment) || !source) {
    log.add_error("no compiler for program kind %u of platform %u\n", kind, platform);
    return false;
  }
  std::vector<uint8_t> binary;
  std::string messages;
  const gpu::ShaderStage stage = kind == programVertex ? gpu::ShaderStage::Vertex : gpu::ShaderStage::Pixel;
  if (!gpu::compile_shader(stage, name ? name : "", source, binary, messages)) {
    // One log entry per line of text: for "a\n\nb" the empty middle line has end equal to at and
    // is skipped, which leaves a and b.
    size_t at = 0;
    while (at < messages.size()) {
      size_t end = messages.find('\n', at);
      if (end == std::string::npos) end = messages.size();
      if (end > at) log.add_error("%.*s\n", int(end - at), messages.c_str() + at);
      at = end + 1;
    }
    // A refusal without any text still leaves an error in the log, so the caller has something to
    // show.
    if (!log.has_errors()) log.add_error("%s : the compiler gave no reason\n", name ? name : "");
    return false;
  }
  if (!out.resize(uint32_t(binary.size()))) return false;
  std::memcpy(out.begin(), binary.data(), binary.size());
  return true;
}

} // namespace rhi
