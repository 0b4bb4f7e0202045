/*
 * Turns a ShaderCode into one flat byte block and back. The block is a 20-byte header (tag, stage,
 * three counts), 40 bytes per input, 4 per sampler, then the GLSL text without a terminator. Both
 * functions walk these parts in the same order, so a change to one needs the same change in the
 * other and in the size constants.
 */
#include "Platform/gpu/gpu_ShaderCode.h"

#include <cstring>

namespace gpu {

namespace {

constexpr char tag[4] = {'G', 'L', 'S', 'L'};
constexpr size_t header_size = 4 + 4 * 4;
constexpr size_t input_size = 32 + 4 + 4;
constexpr size_t sampler_size = 4;
constexpr size_t max_glsl = 16u << 20;

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Built byte by byte, so p needs no alignment and the result is the same on any host byte order.
uint32_t get_u32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void write_shader_code(const ShaderCode& code, std::vector<uint8_t>& out)
{
  out.insert(out.end(), tag, tag + 4);
  put_u32(out, uint32_t(code.stage));
  put_u32(out, uint32_t(code.inputs.size()));
  put_u32(out, uint32_t(code.samplers.size()));
  put_u32(out, uint32_t(code.glsl.size()));
  for (const ShaderInput& in : code.inputs) {
    // Zero-filled and copied one short, so byte 31 stays zero, as read_shader_code demands.
    char name[32] = {};
    std::strncpy(name, in.semantic, sizeof(name) - 1);
    out.insert(out.end(), name, name + sizeof(name));
    put_u32(out, in.index);
    put_u32(out, in.location);
  }
  for (const ShaderSampler& s : code.samplers) {
    out.push_back(s.unit);
    out.push_back(s.texture);
    out.push_back(s.sampler);
    out.push_back(s.cube);
  }
  out.insert(out.end(), code.glsl.begin(), code.glsl.end());
}

bool read_shader_code(const void* data, size_t size, ShaderCode& out)
{
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size < header_size || std::memcmp(p, tag, 4) != 0) return false;
  uint32_t stage = get_u32(p + 4);
  // Held in 64 bits so that the size sum below cannot wrap.
  uint64_t n_in = get_u32(p + 8), n_smp = get_u32(p + 12), n_glsl = get_u32(p + 16);
  if (stage != uint32_t(ShaderStage::Vertex) && stage != uint32_t(ShaderStage::Pixel)) return false;
  if (n_in > max_input_elements || n_smp > max_samplers || n_glsl == 0 || n_glsl > max_glsl) return false;
  // The size must match exactly: 2 inputs, 1 sampler and 100 bytes of text need 20 + 80 + 4 + 100
  // = 204. The loops below rely on it and check no bounds.
  if (header_size + n_in * input_size + n_smp * sampler_size + n_glsl != size) return false;
  // Failures above leave out untouched; those below leave it partly filled.
  out = ShaderCode{};
  out.stage = ShaderStage(stage);
  const uint8_t* q = p + header_size;
  for (uint64_t i = 0; i < n_in; ++i, q += input_size) {
    ShaderInput in;
    std::memcpy(in.semantic, q, 32);
    if (in.semantic[31] != 0) return false;
    in.index = get_u32(q + 32);
    in.location = get_u32(q + 36);
    if (in.location >= max_vertex_buffers) return false;
    out.inputs.push_back(in);
  }
  for (uint64_t i = 0; i < n_smp; ++i, q += sampler_size) {
    ShaderSampler s{q[0], q[1], q[2], q[3]};
    if (s.unit >= max_samplers || s.texture >= max_shader_resources || s.sampler >= max_samplers) return false;
    out.samplers.push_back(s);
  }
  out.glsl.assign(reinterpret_cast<const char*>(q), size_t(n_glsl));
  if (out.glsl.find('\0') != std::string::npos) return false;
  return true;
}

} // namespace gpu
