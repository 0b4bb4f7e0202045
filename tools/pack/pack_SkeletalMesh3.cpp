/*
 * Writes the skinned mesh record as bytes and generates a small two-bone mesh. The writer walks
 * the parts twice, first to collect names and then to write the records that refer to them by
 * index. The generator builds skeleton, vertices and bounds from the same two lengths, so they
 * agree with each other.
 */
#include "tools/pack/pack_SkeletalMesh3.h"

#include <cmath>
#include <cstring>

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_SkeletalMesh3(const SkeletalMeshRecord& r)
{
  NameTable names;
  std::vector<uint32_t> part_names, second_names;
  std::vector<std::vector<uint32_t>> skin_names;
  // The name table stands ahead of the records, so all names must be added before it is written.
  // The indices are kept per part and skin, and the second walk must follow the same order.
  for (const SkeletalMeshPartRecord& p : r.parts) {
    part_names.push_back(names.add(p.name.c_str()));
    second_names.push_back(names.add(p.second_name.c_str()));
    skin_names.emplace_back();
    for (const SkeletalMeshSkinRecord& s : p.skins) skin_names.back().push_back(names.add(s.name.c_str()));
  }
  const uint32_t skeleton = names.add(r.skeleton.c_str());
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);

  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(uint32_t(r.parts.size()));
  for (size_t i = 0; i < r.parts.size(); ++i) {
    const SkeletalMeshPartRecord& p = r.parts[i];
    b.u32(part_names[i]);
    b.u32(second_names[i]);
    b.u32(p.word);
    for (float v : p.values) b.f32(v);
    b.u32(uint32_t(p.skins.size()));
    for (size_t k = 0; k < p.skins.size(); ++k) {
      b.u32(skin_names[i][k]);
      b.u32(uint32_t(p.skins[k].presets.size()));
      for (const MaterialPresetRecord& preset : p.skins[k].presets) b.raw(write_MaterialPreset(preset));
    }
    b.raw(write_Mesh(p.mesh));
  }
  b.u32(skeleton);
  for (float v : r.sphere) b.f32(v);
  for (float v : r.box_min) b.f32(v);
  for (float v : r.box_max) b.f32(v);
  return b.take();
}

void set_skinned_layout(MeshRecord* r)
{
  // position, normal, texcoord0 as floats; blend weights as four floats; blend indices as four bytes
  r->streams = {{0, 5, 1}};
  // The 5 in the stream record is the number of elements listed here; the two must change
  // together.
  r->elems = {{1, 0, 1, 3}, {2, 0, 1, 3}, {4, 0, 1, 2}, {7, 0, 1, 4}, {8, 0, 2, 4}};
}

TwoBoneBar generate_two_bone_bar(float half_width, float bone_length)
{
  TwoBoneBar bar;
  MeshSkeletonBone lower{"lower", "Bar Lower", -1, -1, 0.0f, Matrix4(), Matrix4()};
  // The upper bone's two matrices undo each other: one shifts y by -bone_length, the other by
  // +bone_length.
  MeshSkeletonBone upper{"upper", "Bar Upper", 0, -1, 0.0f,
                         Matrix4::translation_matrix(Vector3{0, -bone_length, 0}),
                         Matrix4::translation_matrix(Vector3{0, bone_length, 0})};
  bar.skeleton.bones = {lower, upper};
  MeshSkeletonSocket tip{"tip", 1, {0, bone_length, 0}, {0, 0, 0}};
  bar.skeleton.sockets = {tip};

  MeshRecord& m = bar.mesh;
  set_skinned_layout(&m);
  MeshElement e;
  e.bones = {0, 1};
  for (uint8_t slot = 0; slot < 2; ++slot) {
    const MeshGeometry box = generate_box(half_width, bone_length * 0.5f, half_width);
    const uint16_t first = uint16_t(m.vertex_count);
    for (uint32_t v = 0; v < box.vertex_count(); ++v) {
      // Eight floats from the box and four weights, with the four index bytes appended after them:
      // 48 + 4 = 52 bytes, in the order set_skinned_layout declares.
      float f[12];
      std::memcpy(f, &box.vertices[v * 8], 8 * sizeof(float));
      // Lifts the boxes to stand on each other: with bone_length 2 the shifts are 1 and 3, giving
      // y 0..2 and 2..4.
      f[1] += bone_length * (float(slot) + 0.5f);
      // The full weight goes to the first index, which is slot; the other three weigh nothing.
      f[8] = 1.0f;
      f[9] = f[10] = f[11] = 0.0f;
      m.vertex_data.append(reinterpret_cast<const char*>(f), sizeof(f));
      const uint8_t bones[4] = {slot, 0, 0, 0};
      m.vertex_data.append(reinterpret_cast<const char*>(bones), 4);
    }
    m.vertex_count += box.vertex_count();
    for (uint16_t i : box.indices) m.indices.push_back(uint16_t(first + i));
  }
  e.triangle_count = uint32_t(m.indices.size() / 3);
  m.elements = {e};

  bar.box_min[0] = bar.box_min[2] = -half_width;
  bar.box_max[0] = bar.box_max[2] = half_width;
  bar.box_min[1] = 0.0f;
  bar.box_max[1] = 2.0f * bone_length;
  bar.sphere[1] = bone_length;
  // The distance from the centre (0, bone_length, 0) to a corner: half_width 2 and bone_length 1
  // give sqrt(8 + 1) = 3.
  bar.sphere[3] = std::sqrt(2.0f * half_width * half_width + bone_length * bone_length);
  return bar;
}

} // namespace pack
