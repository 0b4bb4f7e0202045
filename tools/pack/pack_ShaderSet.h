#pragma once
// The record of a set of compiled programs ("ShaderSet").
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

constexpr uint8_t ShaderSetVersion = 13;

struct ShaderSetBuffer {
  uint16_t size_bytes = 16;
  uint16_t first = 0;
  uint16_t scope = 0;
};

struct ShaderSetProp {
  std::string name;
  uint8_t type = 3; // 0 float, 1 float2, 2 float3, 3 float4 x count, 4 float4x4 x count
  uint8_t scope = 0;
  uint16_t count = 1;
  std::string buffer_name;
  uint8_t buffer = 0, reg = 0, comp = 0, big_array = 0;
  float value[16] = {};
  std::string script;
  uint32_t ui_hidden = 0;
  std::string ui_editor;
  float ui_slider_min = 0, ui_slider_max = 0;
  std::string indirection;
};

struct ShaderSetSampler {
  std::string name;
  uint16_t reg = 0;
};

// The stored blend target: eight single bytes.
struct ShaderSetTarget {
  uint8_t write_mask = 15, enable = 0, op = 0, src = 1, dst = 0, src_alpha = 1, dst_alpha = 0, flag = 0;
};

struct ShaderSetProgram {
  uint32_t kind = 1; // 1 vertex, 2 fragment
  std::string name;
  std::string code;  // a shader-cache binary ("DX11" ...)
  std::vector<ShaderSetBuffer> buffers;
  std::vector<ShaderSetProp> props;
  std::vector<ShaderSetSampler> samplers;
  // The vertex layout's stored form: stream records {first, count, kind, 0}, element records
  // {semantic, index, format, components}.
  std::vector<std::vector<uint8_t>> streams;
  std::vector<std::vector<uint8_t>> elems;
  std::vector<ShaderSetTarget> targets;
};

struct ShaderSetDesc {
  uint32_t update_cache = 0;
  std::vector<ShaderSetProgram> programs;
};

// The payload: name table, update flag, programs.
std::string write_ShaderSet(const ShaderSetDesc& set);

} // namespace pack
