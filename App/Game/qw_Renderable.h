#pragma once
// One material drawn on fixed, shared geometry: a full-screen quad (with or without texture
// coordinates) or a unit box. The render pipeline's full-screen passes and the decal and omni-light
// parts use it. A material uid and an option signature become up to four ready packets; the owner binds
// textures, samplers, depth state and properties, and submits the first pass's packet.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_RenderStates.h"

namespace viz3 {
class MaterialVariant;
}

namespace qw {

class Renderable {
public:
  static constexpr uint32_t MaxSize = 4;

  struct Pass {
    FixedName uid{""};
    rhi::RenderPacket packet;
  };

  explicit Renderable(const char* name = "");
  ~Renderable();
  Renderable(const Renderable&) = delete;
  Renderable& operator=(const Renderable&) = delete;

  // Options not named by the signature keep their defaults; "NAME=VALUE" entries separated by line
  // breaks or "; ". False, with nothing changed, when the material or its variant is not found. What
  // was held before is not released.
  bool assign_material(uint32_t material_uid_hash, const char* signature = nullptr);
  // Gives back every pass's sampler, depth and texture-set states and Unique buffers; safe to repeat.
  void release();

  void set_unit_quad_geometry();
  void set_quad_geometry();
  void set_box_geometry();

  // First pass only.
  void set_texture(rhi::Handle texture);
  void set_texture_list(uint32_t count, const rhi::Handle* textures);
  void set_textures(const rhi::TextureSetDesc& desc);
  // The first pass draws with no texture set until the next one is set.
  void clear_texture_set();
  void set_sampler_state(const rhi::SamplerStateDesc& desc);
  void set_depth_stencil_state(const rhi::DepthStencilDesc& desc);

  // Every pass: a Unique property into the packet's own buffers.
  void set_prop(const char* name, const float* value);
  void set_float_prop(const char* name, float value);
  // A Shared property of the variant, seen by every user of it.
  void set_material_prop(const char* name, const float* value);
  void set_all_passes(uint32_t cull_mode);
  void reset_props();

  const rhi::RenderPacket& get_packet() const;

  const char* name() const { return _name.c_str(); }
  viz3::MaterialVariant* variant() const { return _variant; }
  uint32_t pass_count() const { return _pass.count(); }
  const Pass& pass(uint32_t i) const { return _pass[i]; }
  bool is_assigned() const { return _mat_assigned; }
  bool has_geometry() const { return _geom_set; }

  // The shared geometry, invalid until some renderable binds it.
  static rhi::Handle unit_quad_buffer();
  static rhi::Handle quad_buffer();
  static rhi::Handle box_buffer();

private:
  void bind_geometry(rhi::Handle buffer, uint32_t layout, uint32_t primitives);
  void bind_texture_set(const rhi::TextureSetDesc& desc);
  bool check_first_pass() const;

  viz3::MaterialVariant* _variant = nullptr;
  CArray<Pass, MaxSize> _pass;
  FixedName _name{""};
  bool _mat_assigned = false;
  bool _geom_set = false;
};

} // namespace qw
