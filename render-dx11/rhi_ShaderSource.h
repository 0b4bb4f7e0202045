#pragma once
// One program in the engine's shader language made usable without a packaged shader set: preprocessed,
// parsed, its properties laid out in generated constant buffers (the same records a shader-set program
// carries), its samplers, vertex layout and blend targets collected, then printed as HLSL or Cg.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_VertexLayout.h"

class MessageLog;

namespace io {
class InStream;
}

namespace sl {
class Tree;
struct Text;
} // namespace sl

namespace rhi {

class ShaderSource {
public:
  static constexpr uint32_t MaxName = 507;
  static constexpr uint32_t MaxIncludeDir = 1019;
  static constexpr uint32_t MaxDefine = 27;
  static constexpr uint32_t MaxArgument = 122;
  static constexpr uint32_t MaxArguments = 125;
  static constexpr uint32_t MaxUsage = 1024;

  struct CBuffer {
    uint32_t scope = 0;
    FixedName name;
    uint32_t reg_count = 0;
    uint8_t flags = 0; // bit 0 a float4x4 array, bit 1 an array of more than one element
    uint32_t usage_count = 0;
    uint32_t usage[MaxUsage]; // components used in each register

    void push_usage(uint32_t components);
  };

  explicit ShaderSource(const char* name);
  ~ShaderSource();
  ShaderSource(const ShaderSource&) = delete;
  ShaderSource& operator=(const ShaderSource&) = delete;

  // Where every source reports; null drops the messages (failures still fail).
  static void set_message_buffer(MessageLog* log);
  static MessageLog* message_buffer();

  // Opens the file on the disk file system (false, silently, when it does not open) and builds it; the
  // path becomes the source name.
  bool load(uint32_t kind, const char* const* defines, uint32_t define_count, const char* path);
  // defines: name, value, name, value ...; define_count counts texts.
  bool build(uint32_t kind, const char* const* defines, uint32_t define_count, io::InStream& in);
  // Platform 1 and 10 print HLSL, 4 and 5 Cg; any other code gives false.
  bool generate(uint32_t platform, sl::Text& out);

  const ShaderProp* props() const { return _props.begin(); }
  uint32_t prop_count() const { return _props.count(); }
  const ShaderSampler* samplers() const { return _samplers.begin(); }
  uint32_t sampler_count() const { return _samplers.count(); }
  const TargetBlendDesc* targets() const { return _targets; }
  const VertexLayout& layout() const { return _layout; }
  uint32_t cbuffer_count() const { return _cbuffers.count(); }
  uint32_t cbuffer_scope(uint32_t i) const;
  const CBuffer& cbuffer(uint32_t i) const;
  uint32_t output_count() const { return _output_count; }
  uint32_t kind() const { return _kind; }
  const char* name() const { return _name; }

private:
  bool collect_property(void* declaration);
  void place_property(ShaderProp& p);
  void collect_layout();
  void rewrite_properties();
  bool check_buffers();
  uint32_t find_cbuffer(uint32_t scope, const FixedName& name);

  uint32_t _kind = 0;
  VertexLayout _layout;
  Array<ShaderProp> _props{&mem::tmp_mem()};
  Array<ShaderSampler> _samplers{&mem::tmp_mem()};
  TargetBlendDesc _targets[4];
  uint32_t _output_count = 0;
  sl::Tree* _ast = nullptr;
  Array<CBuffer*> _cbuffers{&mem::tmp_mem()};
  char _name[MaxName + 1] = {};
};

} // namespace rhi
