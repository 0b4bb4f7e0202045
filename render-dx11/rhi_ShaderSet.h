#pragma once
// Shader sets: packaged compiled programs with what feeds them (constant buffers, named properties with
// their registers and defaults, samplers, the vertex layout of a vertex program, the blend targets of a
// fragment program), published into the shader cache on request and searched by program name.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_NameTable.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_VertexLayout.h"
#include "resources/rc_Resource.h"

namespace rhi {

enum ShaderScope : uint32_t { scopeGlobal = 0, scopeShared = 1, scopeUnique = 2 };

struct ShaderBuffer {
  uint32_t first;
  uint32_t reg_count;
  uint32_t scope;
};

struct ShaderProp {
  FixedName name;
  uint32_t type;  // 0 float, 1 float2, 2 float3, 3 float4 x count, 4 float4x4 x count
  uint32_t count;
  uint8_t flags;  // bit 0 big array
  uint32_t scope;
  FixedName buffer_name;
  uint32_t buffer;
  uint32_t reg;
  uint32_t comp;  // first component (types 0-2) or registers spanned (3, 4)
  float value[16];
  FixedName script;
  FixedName ui_editor;
  float ui_slider_min;
  float ui_slider_max;
  uint8_t ui_flags;
  FixedName indirection;

  uint32_t byte_size() const;
};

struct ShaderSampler {
  FixedName name;
  uint32_t reg;
};

struct ShaderProgram {
  const char* name = nullptr;
  uint32_t kind = 0;
  uint32_t code_size = 0;
  uint8_t* code = nullptr; // a shader-cache binary on StdMem
  Array<ShaderBuffer> buffers{&mem::tmp_mem()};
  Array<ShaderProp> props{&mem::tmp_mem()};
  Array<ShaderSampler> samplers{&mem::tmp_mem()};
  VertexLayout layout;
  uint32_t target_count = 0;
  TargetBlendDesc targets[4];

  ShaderProgram() { layout.clear(); }
  ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;
};

class ShaderSet : public Resource {
public:
  static constexpr const char* ClassName = "ShaderSet";
  static constexpr uint8_t Version = 13;
  static constexpr uint32_t MaxTargets = 4;

  explicit ShaderSet(const char* name);
  ~ShaderSet() override;

  bool load(io::InStream& s) override;
  void dump(int detail) override;
  bool unload() override { return true; }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  uint32_t program_count() const { return _programs.count(); }
  const ShaderProgram& program(uint32_t i) const { return *_programs[i]; }
  const ShaderProgram* find_program(uint32_t kind, const char* name) const;
  uint32_t handle() const { return _handle; }

  static ::ResourcePool<ShaderSet>& pool();
  static void register_class();

private:
  bool read_program(io::InStream& s, ShaderProgram& p);
  void resize_programs(uint32_t n);
  FixedName name_at(uint32_t index) const;

  uint32_t _handle = 0;
  NameTable _names{&mem::str_mem()};
  Array<ShaderProgram*> _programs{&mem::tmp_mem()};
};

// The first program of that name in any loaded shader set, in the resource cache's order; null if none.
const ShaderProgram* find_shader(const char* name);

} // namespace rhi
