#pragma once
// The per-object side of a mesh: each element bound to a material preset, and the whole mesh prebuilt
// into render packets grouped by pass, opaque packets first in every pass. Per-object shader values
// (world matrix, colours, bone matrices) go into the packets' Unique buffers through the instance.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "visual3d/v3_PassRange.h"

namespace viz3 {

class Mesh;
class MaterialPreset;
struct UniqueTarget;

class MeshInst {
public:
  static constexpr uint32_t MaxBoneMatrices = 512;

  struct ElementBinding {
    MaterialPreset* preset = nullptr; // into the list handed to build; not owned
    const uint32_t* bones = nullptr;  // the element's palette
    uint32_t bone_count = 0;
  };

  MeshInst();
  ~MeshInst();
  MeshInst(const MeshInst&) = delete;
  MeshInst& operator=(const MeshInst&) = delete;

  // Drops what was built and takes the mesh's elements; the presets come with build.
  bool bind(Mesh* mesh);
  // Binds element i to presets[material index] and prebuilds the packets of every pass. False, with no
  // ranges and no packets, when an element's material index is past the list.
  bool build(MaterialPreset* presets, uint32_t count);
  void release();

  bool set_unique_prop(const FixedName& name, const float* value);
  void copy_render_lists(Array<PassRange>* ranges, Array<rhi::RenderPacket>* packets) const;
  // Adds this instance's ranges to lists that hold other instances', keeping every pass contiguous
  // and opaque first.
  void merge_render_lists(Array<PassRange>* ranges, Array<rhi::RenderPacket>* packets) const;
  // Writes each packet's palette of the matrices as "BoneWeight"; false when a packet refused it.
  bool set_bone_matrices(const Matrix4* matrices, uint32_t count);

  Mesh* mesh() const { return _mesh; }
  bool is_built() const { return _built != 0; }
  const Array<ElementBinding>& bindings() const { return _bindings; }
  const Array<PassRange>& pass_ranges() const { return _pass_ranges; }
  const Array<rhi::RenderPacket>& packets() const { return _packets; }

private:
  void release_packets();

  Array<ElementBinding> _bindings;
  Mesh* _mesh = nullptr;
  Array<PassRange> _pass_ranges;
  Array<rhi::RenderPacket> _packets;
  Array<ElementBinding*> _packet_bindings;
  Array<uint32_t> _packet_passes;
  uint8_t _built = 0;
  // The places of the property last set through set_unique_prop, kept while the packets and every
  // variant's passes stay as they are: the world matrix written each frame then costs a copy per
  // buffer, not a walk through preset, variant and programs for each packet.
  void forget_unique_places() { _unique_hash = 0; }
  bool find_unique_places(const FixedName& name);
  uint32_t _unique_hash = 0;
  uint32_t _unique_generation = 0;
  bool _unique_taken = false;
  Array<UniqueTarget> _unique_places;
};

} // namespace viz3
