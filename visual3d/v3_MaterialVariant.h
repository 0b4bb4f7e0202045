#pragma once
// A material made drawable for one signature (one value hash per pin, in pin order): one render pass
// per material pass, each with its two programs (from the material's shader set, or built from the
// pass's sources with the pin values as defines), its pipeline state and the constant buffers of the
// pass's Global and Shared scopes. Passes fill render packets; Unique buffers belong to the packets.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "Core/da_TypeDesc.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_ShaderSet.h"

namespace rhi {
class ShaderSource;
}

namespace viz3 {

class Material;

// A place a Unique property is written to: the packet's buffer and what write_prop_value takes.
struct UniqueTarget {
  rhi::Handle buffer;
  uint32_t type, reg, comp;
};

// kind 0-2: one to three floats from component comp_or_count of the register; 3 and 4: comp_or_count
// whole registers. Other kinds write nothing.
void write_prop_value(uint32_t kind, rhi::Handle buffer, uint32_t reg, uint32_t comp_or_count, const float* value);
// The value into each of the places.
void write_unique_targets(const UniqueTarget* targets, uint32_t count, const float* value);

class MaterialVariant {
public:
  static constexpr uint32_t MaxSignature = 32;
  static constexpr uint32_t MaxPasses = 8;

  class RenderPass {
  public:
    static constexpr uint32_t MaxBuffers = 8;
    static constexpr uint32_t MaxProgramBuffers = 16;

    struct BufferEntry {
      uint32_t index = 0;
      rhi::Handle buf = rhi::InvalidHandle;
    };

    // What a pass reads of one program, whether it came from a shader set or from a source.
    struct Program {
      const rhi::ShaderProp* props = nullptr;
      uint32_t prop_count = 0;
      uint32_t buffer_count = 0;
      uint32_t scope[MaxProgramBuffers] = {};
      const rhi::ShaderSampler* samplers = nullptr;
      uint32_t sampler_count = 0;
      const rhi::VertexLayout* layout = nullptr;
      const rhi::TargetBlendDesc* targets = nullptr;

      const rhi::ShaderProp* find(uint32_t name_hash) const;
    };

    RenderPass() = default;
    ~RenderPass() { release(); }
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    bool build(const Material& material, uint32_t pass_index, const uint32_t* signature, uint32_t count);
    // Kind 1 vertex, 2 fragment: the source of the material pass of this pass's uid, with the pin defines.
    bool build_program(const Material& material, uint32_t kind, const uint32_t* signature, uint32_t count);
    // Gives back what the pass made: buffers, pipeline state, sources.
    void release();

    const FixedName& uid() const { return _uid; }
    rhi::Handle pipeline_state() const { return _pipeline_state; }
    const Program& vertex_program() const { return _vp; }
    const Program& fragment_program() const { return _fp; }
    const rhi::ShaderSampler* samplers() const { return _fp.samplers; }
    uint32_t sampler_count() const { return _fp.sampler_count; }
    bool is_blended() const { return (_flags & 1u) != 0; }
    bool is_wireframe() const { return (_flags & 2u) != 0; }
    bool from_shader_set() const { return _from_set; }
    // The Global or Shared buffer of a program's buffer index (kind 1 vertex, 2 fragment), or invalid.
    rhi::Handle global_buffer(uint32_t kind, uint32_t index) const;
    rhi::Handle shared_buffer(uint32_t kind, uint32_t index) const;

    // Writes a Global property into this pass's buffers; true when either program declares it.
    bool set_prop(const FixedName& prop, const float* value);
    // Appends the places set_prop writes for the name, in its order; true when either program declares it.
    bool collect_global_places(uint32_t name_hash, Array<UniqueTarget>& out) const;
    // False (nothing filled) when a program has more buffers than a packet holds.
    bool fill_packet(rhi::RenderPacket* packet) const;
    void init_unique_cbuffers(const rhi::RenderPacket& packet) const;
    bool set_unique_prop(const FixedName& prop, const float* value, const rhi::RenderPacket& packet) const;
    // Where a Unique property of the packet goes: at most one place per program. Declared tells whether
    // either program has the property at all; quiet is false when a program has it in another scope
    // (which is reported at every write, so such a property is not worth keeping places for).
    uint32_t find_unique_targets(const FixedName& prop, const rhi::RenderPacket& packet, UniqueTarget out[2],
                                 bool* declared, bool* quiet) const;
    void release_unique_cbuffers(rhi::RenderPacket* packet) const;

  private:
    using BufferList = CArray<BufferEntry, MaxBuffers>;
    // Every property of both programs in a few bytes, so publishing a value reads no full records:
    // buf is the Global buffer it goes to, invalid when it lives in another scope.
    struct PropSlot {
      uint32_t name_hash;
      rhi::Handle buf;
      uint32_t type, reg, comp;
    };
    void collect_prop_slots();
    bool make_buffers(uint32_t kind, const Program& p, BufferList& global, BufferList& shared);
    void write_shared_defaults(const Program& p, const BufferList& shared);
    static rhi::Handle find_entry(const BufferList& list, uint32_t index);
    bool fill_stage(uint32_t kind, const Program& p, const BufferList& global, const BufferList& shared,
                    uint32_t* count, rhi::Handle* out) const;

    // What the pass reads of a shader set's program, copied: the set goes with its package, which may
    // be unloaded while materials, presets and packets made from it live on.
    struct ProgramCopy {
      Array<rhi::ShaderProp> props{&mem::tmp_mem()};
      Array<rhi::ShaderSampler> samplers{&mem::tmp_mem()};
      rhi::VertexLayout layout;
      rhi::TargetBlendDesc targets[4];
    };
    static bool copy_program(const rhi::ShaderProgram& s, ProgramCopy* copy, Program* out);

    FixedName _uid;
    bool _from_set = false;
    ProgramCopy _vcopy, _fcopy;
    rhi::ShaderSource* _vprog_src = nullptr;
    rhi::ShaderSource* _fprog_src = nullptr;
    rhi::Handle _pipeline_state = rhi::InvalidHandle;
    uint8_t _flags = 0; // bit 0 blended, bit 1 wireframe
    BufferList _global_vb, _global_fb, _shared_vb, _shared_fb;
    Program _vp, _fp;
    Array<PropSlot> _prop_slots;
  };

  MaterialVariant() = default;
  // Changes whenever any variant's pass is built or released: what a pass filled into a packet before
  // may be kept while it stays the same.
  static uint32_t pass_generation() { return s_pass_generation; }
  MaterialVariant(const MaterialVariant&) = delete;
  MaterialVariant& operator=(const MaterialVariant&) = delete;

  bool build(Material* material, const uint32_t* signature, uint32_t count);
  uint32_t pass_count() const { return _pass_count; }
  RenderPass* get_pass(uint32_t pass_i);
  // Warns and gives null when no pass has that uid.
  RenderPass* find_pass(const FixedName& name);
  const uint32_t* signature() const { return _signature; }
  uint32_t signature_count() const { return _signature_count; }
  void signature_text(da::String256* out) const;
  // True only when every pass declares the property (and for a variant without passes).
  bool set_prop(const FixedName& prop, const float* value);
  Material* material() const { return _material; }

private:
  // Read by every billboard of every frame: inline.
  static inline uint32_t s_pass_generation = 1;

  Material* _material = nullptr;
  uint32_t _signature[MaxSignature] = {};
  uint32_t _signature_count = 0;
  RenderPass _passes[MaxPasses];
  uint32_t _pass_count = 0;
};

} // namespace viz3
