#pragma once
// A material preset: one variant of a material with the values of its Shared properties, the
// parameters of its indirect properties, the textures of its samplers and its depth and culling
// options. A preset may derive from a base preset of the same material and then states only what it
// changes. Presets are read from records (material sets, meshes) or built from descriptions, then
// resolved once, after which they fill render packets.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"

class MessageLog;
struct v3_MaterialPreset;

namespace io {
class InStream;
}

namespace rhi {
class Texture;
struct SamplerStateDesc;
} // namespace rhi

namespace viz3 {

class MaterialVariant;
struct UniqueTarget;

class MaterialPreset {
public:
  static constexpr uint32_t MaxSignature = 16;
  static constexpr uint32_t MaxValueWords = 16;
  // The sampler-state description holds 8 entries.
  static constexpr uint32_t MaxSamplers = 8;

  struct Property {
    FixedName uid;
    uint32_t stage = 0; // 0 undeclared, 1 vertex, 2 fragment
    FixedName indirection;
    rhi::Handle buffer = rhi::InvalidHandle;
    int32_t buffer_index = -1;
    int32_t reg = -1;
    uint32_t comp = 0;
    uint32_t length = 0;
    float value[16] = {};
  };

  struct Param {
    FixedName uid;
    uint32_t property_hash = 0;
    float value[4] = {};
  };

  struct Binding {
    uint32_t stage = 0;
    rhi::Handle buf = rhi::InvalidHandle;
    uint32_t index = 0;
  };

  struct Texture {
    FixedName sampler_uid;
    FixedString<251> resource_name;
    rhi::Texture* texture = nullptr;
    uint32_t addr_u = 0, addr_v = 0, filter = 0, mip_filter = 0;
    float lod_bias = 0.0f;
  };

  struct PassRecord {
    FixedName pass_uid;
    Array<Property> properties;
    Array<Param> params;
    Array<Binding> bindings;
    Array<Texture> textures;
    rhi::TextureSetDesc texture_desc;
    rhi::Handle sampler_state = rhi::InvalidHandle;
  };

  // What draws with a preset it does not own (a node showing a preset from the table) is told before
  // the preset is cleared or destroyed, and lets go of it there.
  class Watcher {
  public:
    virtual ~Watcher() = default;
    virtual void preset_gone(MaterialPreset* preset) = 0;
  };
  void watch(Watcher* w);
  void unwatch(Watcher* w);

  enum Options : uint8_t { optDepthTest = 1u << 0, optDepthWrite = 1u << 1, optCullingDisabled = 1u << 2 };
  enum State : uint8_t { stInited = 1u << 0, stResolved = 1u << 1 };

  MaterialPreset();
  ~MaterialPreset();
  MaterialPreset(const MaterialPreset&) = delete;
  MaterialPreset& operator=(const MaterialPreset&) = delete;

  // A preset record in the stream's byte order; false, after the error, for a refused record.
  bool load(io::InStream& s);
  bool build(const v3_MaterialPreset& desc, MessageLog* log);

  void link_base();
  void resolve();
  // A slot without a texture is an error, except the one the caller fills itself (`own_slot_hash`, the
  // hash of its sampler name: a billboard's frame, a particle system's image).
  bool fill_packet(const FixedName& pass_name, rhi::RenderPacket* packet, uint32_t own_slot_hash = 0);
  void release_packet(uint32_t pass_index, rhi::RenderPacket* packet);
  bool set_unique_prop(uint32_t pass_index, const FixedName& prop, const float* value, const rhi::RenderPacket& packet);
  // The places set_unique_prop writes to, without writing; false (and no places) for a pass out of
  // range, which is reported as set_unique_prop reports it.
  bool find_unique_targets(uint32_t pass_index, const FixedName& prop, const rhi::RenderPacket& packet,
                           UniqueTarget* out, uint32_t* count, bool* declared,
                           bool* quiet);
  bool set_prop(const FixedName& prop, const float* value);
  bool is_blended(const FixedName& pass_name);
  bool get_texture_desc(const FixedName& pass_name, rhi::TextureSetDesc* out) const;
  uint32_t sort_key() const;
  // Gives back everything the preset made and unlinks it from its base and its derived presets.
  void clear();
  void dump(uint32_t indent) const;

  const FixedName& uid() const { return _uid; }
  const FixedName& material_uid() const { return _material_uid; }
  const FixedName& base_uid() const { return _base_uid; }
  MaterialVariant* variant() const { return _variant; }
  MaterialPreset* base() const { return _base; }
  uint32_t derived_count() const { return _derived.count(); }
  uint32_t pass_count() const { return _pass_count; }
  const PassRecord* pass(uint32_t i) const { return i < _pass_count ? &_passes[i] : nullptr; }
  uint8_t options() const { return _options; }
  rhi::Handle depth_stencil_state() const { return _depth_stencil; }
  bool is_inited() const { return (_state & stInited) != 0; }
  bool is_resolved() const { return (_state & stResolved) != 0; }

  // Used inside resolution and drawing; open for the mesh code that shares the base chain.
  void write_defaults(uint32_t pass_index, bool also_derived);
  void apply_props(uint32_t pass_index, const Array<Binding>& bindings) const;
  void resolve_indirections(uint32_t pass_index);
  bool find_param(uint32_t pass_index, uint32_t property_hash, const FixedName& param, float values[4]) const;
  void fill_texture_desc(uint32_t pass_index, rhi::TextureSetDesc* desc) const;
  // The globals' textures of today in the slots the preset leaves empty.
  static void take_globals(rhi::TextureSetDesc* desc);
  void fill_sampler_desc(uint32_t pass_index, rhi::SamplerStateDesc* desc) const;
  void bind_cbuffers(uint32_t pass_index, rhi::RenderPacket* packet) const;

private:
  static constexpr uint32_t MaxPasses = 8;

  rhi::Handle binding_for(PassRecord& rec, uint32_t stage, uint32_t buffer_index, uint32_t pass_index);
  bool acquire_depth_stencil();
  uint32_t sampler_count(uint32_t pass_index) const;
  void forget_derived(MaterialPreset* p);
  // Where a change of one of this preset's values goes so that every buffer of the preset and of its
  // derived presets ends as a whole rewrite (write_defaults) would leave it: the buffers that take the
  // value alone, and the presets whose own later values overlap it, which are rewritten whole.
  struct ChangeTargets {
    uint32_t layout = 0;
    uint32_t pass = 0;
    const Property* changed = nullptr;
    Array<rhi::Handle> buffers;
    Array<MaterialPreset*> rewrites;
  };
  void collect_change_targets(uint32_t pass_index, const Property& changed, bool owner, ChangeTargets& out);

  PassRecord _passes[MaxPasses];
  uint32_t _pass_count = 0;
  uint8_t _options = optDepthTest | optDepthWrite;
  rhi::Handle _depth_stencil = rhi::InvalidHandle;
  FixedName _uid, _material_uid, _base_uid;
  MaterialVariant* _variant = nullptr;
  MaterialPreset* _base = nullptr;
  Array<MaterialPreset*> _derived;
  uint8_t _state = 0;
  Array<Watcher*> _watchers;
  ChangeTargets _change_targets;
};

} // namespace viz3
