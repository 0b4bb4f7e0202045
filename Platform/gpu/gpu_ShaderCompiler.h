#pragma once
// The compile hook: HLSL text of one stage to the program binary the pipeline states read.
#include "Platform/gpu/gpu_Types.h"

#include <string>
#include <vector>

namespace gpu {

// The binary written to out: u32 code size, the device code (gpu_ShaderCode.h), a 16-byte table and the
// register counts of constant buffers 0 to 7 (0 for a buffer the shader does not use). The entry point is
// "main". On failure out is left empty and messages holds lines "file(line) : message".
bool compile_shader(ShaderStage stage, const char* name, const char* source, std::vector<uint8_t>& out,
                    std::string& messages);

// Size of the 16-byte table and of the register-count block that follow the device code.
constexpr size_t program_table_size = 16;
constexpr size_t program_register_counts = 8;

} // namespace gpu
