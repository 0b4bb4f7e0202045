#pragma once
// The device code of a compiled shader: GLSL text with the binding tables the layer needs to run it.
#include "Platform/gpu/gpu_Types.h"

#include <string>
#include <vector>

namespace gpu {

struct ShaderInput {
  char semantic[32] = {}; // upper case, without the trailing index
  uint32_t index = 0;
  uint32_t location = 0;
};

// One texture-sampler pair the shader samples, on its own texture unit of the stage.
struct ShaderSampler {
  uint8_t unit = 0;
  uint8_t texture = 0; // t register
  uint8_t sampler = 0; // s register
  uint8_t cube = 0;
};

struct ShaderCode {
  ShaderStage stage = ShaderStage::Vertex;
  std::vector<ShaderInput> inputs; // vertex stage: the input table input layouts are matched against
  std::vector<ShaderSampler> samplers;
  std::string glsl;
};

void write_shader_code(const ShaderCode& code, std::vector<uint8_t>& out);
// Checks every count against the bytes present; false for anything malformed.
bool read_shader_code(const void* data, size_t size, ShaderCode& out);

// Uniform-buffer binding of a constant-buffer register in a stage, and the first texture unit of a stage.
constexpr uint32_t ubo_binding(ShaderStage stage, uint32_t reg) { return (stage == ShaderStage::Pixel ? max_constant_buffers : 0) + reg; }
constexpr uint32_t first_texture_unit(ShaderStage stage) { return stage == ShaderStage::Pixel ? 0 : max_samplers; }

} // namespace gpu
