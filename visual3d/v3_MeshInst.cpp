/*
 * Turns a mesh and a list of material presets into a flat array of render packets, grouped by
 * pass. An instance is bound to a mesh, then built, and only then do property and bone writes have
 * packets to reach. Three arrays run in parallel: packet i was filled by the binding in
 * _packet_bindings[i] with the preset's pass number _packet_passes[i], and releasing or writing it
 * needs both. The mesh and the presets are borrowed, so they must stay alive until the packets are
 * released.
 */
#include "visual3d/v3_MeshInst.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_Mesh.h"

namespace {

constexpr const char* MeshInstOrderChannel = "viz3.Mesh";
constexpr const char* MeshInstChannel = "vis3.MeshInst";
constexpr const char* MeshInstPropChannel = "viz.Mesh";

// The first pass of the preset with that name, or the pass count.
uint32_t mesh_inst_find_pass(const viz3::MaterialPreset& p, uint32_t hash)
{
  for (uint32_t k = 0; k < p.pass_count(); ++k)
    if (p.pass(k)->pass_uid.hash() == hash) return k;
  return p.pass_count();
}

bool mesh_inst_pass_blended(viz3::MaterialPreset& p, uint32_t k) { return p.is_blended(p.pass(k)->pass_uid); }

} // namespace

namespace viz3 {

MeshInst::MeshInst()
    : _bindings(&mem::tmp_mem()), _pass_ranges(&mem::tmp_mem()), _packets(&mem::tmp_mem()),
      _packet_bindings(&mem::tmp_mem()), _packet_passes(&mem::tmp_mem()), _unique_places(&mem::tmp_mem())
{
}

MeshInst::~MeshInst() { release(); }

// Packets go back to the preset and pass that filled them, so this has to run while the presets
// exist and before _bindings is resized, as _packet_bindings points into it. The kept property
// places are forgotten too, because they were found for these packets.
void MeshInst::release_packets()
{
  forget_unique_places();
  for (uint32_t i = 0; i < _packets.count(); ++i)
    if (MaterialPreset* p = _packet_bindings[i]->preset) p->release_packet(_packet_passes[i], &_packets[i]);
  _packets.resize(0);
  _packet_bindings.resize(0);
  _packet_passes.resize(0);
}

bool MeshInst::bind(Mesh* mesh)
{
  release_packets();
  _pass_ranges.resize(0);
  _built = 0;
  _mesh = mesh;
  const uint32_t n = mesh ? mesh->element_count() : 0;
  _bindings.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    ElementBinding& b = _bindings[i];
    b.preset = nullptr;
    // Points into the mesh's own element and is no copy, so the elements must stay put while the
    // instance is bound.
    b.bones = mesh->element(i).bones;
    b.bone_count = mesh->element(i).bone_count;
  }
  return true;
}

bool MeshInst::build(MaterialPreset* presets, uint32_t count)
{
  release_packets();
  _pass_ranges.resize(0);
  _built = 0;
  if (!_mesh) return false;

  for (uint32_t i = 0; i < _bindings.count(); ++i) {
    const uint32_t m = _mesh->element(i).material_index;
    if (m >= count) {
      Log::error(MeshInstChannel, "elem[%u] mat.index exceeds preset count (%u >= %u)", i, m, count);
      // Elements before i already hold a preset, so all are reset and no half-bound state remains.
      // With count 3, index 3 already fails.
      for (ElementBinding& b : _bindings) b.preset = nullptr;
      _pass_ranges.resize(0);
      return false;
    }
    MaterialPreset& preset = presets[m];
    _bindings[i].preset = &preset;
    // Collects each pass name once, in order of first appearance: presets with passes A, B and
    // then B, C give the ranges A, B, C.
    for (uint32_t k = 0; k < preset.pass_count(); ++k) {
      const FixedName& name = preset.pass(k)->pass_uid;
      bool known = false;
      for (const PassRange& r : _pass_ranges) known |= r.name.hash() == name.hash();
      if (known) continue;
      PassRange r;
      r.name = name;
      _pass_ranges.add(1, &r);
    }
    // Within a pass the world takes the opaque run before the transparent one, so a preset that lists
    // a transparent pass before an opaque one cannot be drawn as configured.
    const PassRange* first_blended = nullptr;
    for (const PassRange& r : _pass_ranges) {
      const uint32_t k = mesh_inst_find_pass(preset, r.name.hash());
      if (k == preset.pass_count()) continue;
      const bool blended = mesh_inst_pass_blended(preset, k);
      if (blended && !first_blended) first_blended = &r;
      else if (!blended && first_blended) {
        Log::error(MeshInstOrderChannel,
                   "\"%s\" pass is opaque, and must me before (transparent) \"%s\" pass in material-config of \"%s\"",
                   r.name.c_str(), first_blended->name.c_str(), preset.material_uid().c_str());
        TASSERT_MSG(false, "Invalid material config");
      }
    }
  }

  const rhi::Handle index_buffer = _mesh->index_buffer();
  for (PassRange& r : _pass_ranges) {
    r.first = _packets.count();
    r.count = 0;
    r.opaque_count = 0;
    // The opaque sweep runs before the blended one, and elements keep mesh order within each. If
    // elements 0, 1 and 2 are opaque, blended and opaque in a pass, their packets come out as 0,
    // 2, 1.
    for (int sweep = 0; sweep < 2; ++sweep) {
      const bool want_blended = sweep == 1;
      for (uint32_t i = 0; i < _bindings.count(); ++i) {
        ElementBinding* b = &_bindings[i];
        MaterialPreset& preset = *b->preset;
        uint32_t k = 0;
        for (; k < preset.pass_count(); ++k)
          if (preset.pass(k)->pass_uid.hash() == r.name.hash() && mesh_inst_pass_blended(preset, k) == want_blended)
            break;
        if (k == preset.pass_count()) continue;
        const Mesh::Element& e = _mesh->element(i);
        rhi::RenderPacket p;
        p.user[0] = preset.sort_key();
        p.vertex_stream_count = 1;
        p.vertex_buffers[0] = _mesh->vertex_buffer();
        p.vertex_layout = _mesh->layout_id();
        p.index_buffer = index_buffer;
        p.base_vertex = int32_t(e.base_vertex);
        p.first_index = e.first_index;
        p.primitive = rhi::pkTriangleList;
        p.primitive_count = e.triangle_count;
        preset.fill_packet(preset.pass(k)->pass_uid, &p);
        _packets.add(1, &p);
        _packet_bindings.add(1, &b);
        _packet_passes.add(1, &k);
        ++r.count;
        // Counted from bit 0 of the flags the filled packet carries, not from the sweep;
        // merge_render_lists splits the range at this number.
        if (!(p.flags & 1u)) ++r.opaque_count;
      }
    }
  }
  _built = 1;
  return true;
}

void MeshInst::release()
{
  release_packets();
  _pass_ranges.resize(0);
  _bindings.resize(0);
  _mesh = nullptr;
  _built = 0;
}

// False, with nothing kept, when a packet's pass is out of range or a program has the property in
// another scope: both are reported at each write, so those writes keep going the long way.
bool MeshInst::find_unique_places(const FixedName& name)
{
  forget_unique_places();
  _unique_places.resize(0);
  bool taken = false, keep = true;
  for (uint32_t i = 0; i < _packets.count(); ++i) {
    MaterialPreset* p = _packet_bindings[i]->preset;
    if (!p) continue;
    UniqueTarget t[2];
    uint32_t n = 0;
    bool declared = false, quiet = true;
    keep &= p->find_unique_targets(_packet_passes[i], name, _packets[i], t, &n, &declared, &quiet) && quiet;
    taken |= declared;
    _unique_places.add(n, t);
  }
  _unique_taken = taken;
  // The places of all packets stay in the array for the caller's one write, but with the hash left
  // at 0 the next call searches again.
  if (!keep) return false;
  _unique_hash = name.hash();
  _unique_generation = MaterialVariant::pass_generation();
  return true;
}

// Only the last name's places are kept, so repeating one name is cheap while alternating between
// two searches every time. A changed pass generation also forces a search. One packet reporting
// the property as declared is enough for true; without packets the call warns and returns false.
bool MeshInst::set_unique_prop(const FixedName& name, const float* value)
{
  if (_unique_hash == 0 || _unique_hash != name.hash() || _unique_generation != MaterialVariant::pass_generation())
    find_unique_places(name);
  write_unique_targets(_unique_places.begin(), _unique_places.count(), value);
  if (!_unique_taken) Log::warning(MeshInstPropChannel, "ignoring unknown unique.prop \"%s\"", name.c_str());
  return _unique_taken;
}

void MeshInst::copy_render_lists(Array<PassRange>* ranges, Array<rhi::RenderPacket>* packets) const
{
  ranges->resize(0);
  ranges->add(_pass_ranges.count(), _pass_ranges.begin());
  packets->resize(0);
  packets->add(_packets.count(), _packets.begin());
}

void MeshInst::merge_render_lists(Array<PassRange>* ranges, Array<rhi::RenderPacket>* packets) const
{
  for (const PassRange& r : _pass_ranges) {
    const rhi::RenderPacket* own = _packets.begin() + r.first;
    uint32_t at = ranges->count();
    for (uint32_t j = 0; j < ranges->count(); ++j)
      if ((*ranges)[j].name.hash() == r.name.hash()) {
        at = j;
        break;
      }
    if (at == ranges->count()) {
      PassRange copy = r;
      copy.first = packets->count();
      ranges->add(1, &copy);
      packets->add(r.count, own);
      continue;
    }
    PassRange& s = (*ranges)[at];
    const uint32_t shared_first = s.first;
    // The transparent block goes in first, because inserting the opaque one would move the end of
    // the range. Take a shared range at 0 with 3 packets, 2 of them opaque, and add 1 opaque and 1
    // transparent: the inserts land at 3, then at 2, giving 5 packets, 3 opaque.
    packets->insert(s.first + s.count, r.transparent_count(), own + r.opaque_count);
    packets->insert(s.first + s.opaque_count, r.opaque_count, own);
    s.count += r.count;
    s.opaque_count += r.opaque_count;
    // Ranges behind the grown one slide by the number inserted; the strict comparison leaves the
    // grown range's own start alone.
    for (PassRange& o : *ranges)
      if (o.first > shared_first) o.first += r.count;
  }
}

bool MeshInst::set_bone_matrices(const Matrix4* matrices, uint32_t count)
{
  static Matrix4 palette[MaxBoneMatrices];
  static const FixedName bone_weight("BoneWeight");
  TASSERT_MSG(count <= MaxBoneMatrices, "weight.count() <= (sizeof(w)/sizeof(w[0]))/16");
  bool all = true;
  for (uint32_t i = 0; i < _packets.count(); ++i) {
    const ElementBinding* b = _packet_bindings[i];
    for (uint32_t slot = 0; slot < b->bone_count && slot < MaxBoneMatrices; ++slot) {
      const uint32_t bone = b->bones[slot];
      if (bone < count) {
        // Matrices are reordered to the element's own numbering: with bones {5, 2}, slot 0 gets
        // matrices[5] and slot 1 gets matrices[2].
        palette[slot] = matrices[bone];
        continue;
      }
      // A slot without a matrix would hand the shader whatever the last packet left there.
      Log::error(MeshInstChannel, "bone index %u of palette slot %u is past the %u matrices, skipped\n", bone, slot,
                 count);
      palette[slot] = Matrix4();
    }
    // Palettes differ between elements, so this writes through the preset packet by packet, where
    // MeshInst::set_unique_prop would give one value to all of them. A refusal does not stop the
    // packets after it.
    if (!b->preset || !b->preset->set_unique_prop(_packet_passes[i], bone_weight, palette[0].m, _packets[i]))
      all = false;
  }
  TASSERT_MSG(all, "success");
  return all;
}

} // namespace viz3
