#pragma once
// The shader cache's compiler hook on this platform: HLSL text of one program to the layer's binary
// (glslang to SPIR-V, SPIRV-Cross to GLSL; the device code, its 16-byte table and register counts).
#include <cstdint>

#include "Core/core_Array.h"

class MessageLog;

namespace rhi {

// A rhi::ShaderCompileFn. The compiler's "file(line) : message" lines go to the log as errors.
bool compile_program(uint32_t platform, uint32_t kind, const char* name, const char* source, const char* include_dir,
                     Array<uint8_t>& out, MessageLog& log);

} // namespace rhi
