/*
 * Writes a skeleton in two passes. The first adds every name and keeps its index, so the finished
 * table can go out ahead of the records without a separate body; the second writes bones, aliases
 * and sockets, each list behind its count.
 */
#include "tools/pack/pack_MeshSkeleton.h"

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

namespace {

// Column by column, as the reader takes it.
void put_skeleton_matrix(Bytes& b, const Matrix4& m)
{
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) b.f32(m(r, c));
}

} // namespace

std::string write_MeshSkeleton(const MeshSkeletonDesc& skeleton)
{
  NameTable names;
  // Each list runs parallel to its source, with entry i belonging to item i, so both passes have
  // to walk the skeleton in the same order.
  std::vector<uint32_t> bone_names, node_names, alias_names, socket_names;
  for (const MeshSkeletonBone& b : skeleton.bones) {
    bone_names.push_back(names.add(b.name.c_str()));
    node_names.push_back(names.add(b.node_name.c_str()));
  }
  for (const MeshSkeletonAlias& a : skeleton.aliases) alias_names.push_back(names.add(a.name.c_str()));
  for (const MeshSkeletonSocket& s : skeleton.sockets) socket_names.push_back(names.add(s.name.c_str()));
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);

  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(uint32_t(skeleton.bones.size()));
  for (size_t i = 0; i < skeleton.bones.size(); ++i) {
    const MeshSkeletonBone& bone = skeleton.bones[i];
    b.u32(bone_names[i]);
    b.u32(node_names[i]);
    b.i32(bone.parent);
    b.i32(bone.mirror);
    b.f32(bone.reserved);
    // Two matrices of sixteen floats each; inverse_bind comes before rest.
    put_skeleton_matrix(b, bone.inverse_bind);
    put_skeleton_matrix(b, bone.rest);
  }
  b.u32(uint32_t(skeleton.aliases.size()));
  for (size_t i = 0; i < skeleton.aliases.size(); ++i) {
    b.u32(alias_names[i]);
    b.u32(skeleton.aliases[i].bone);
  }
  b.u32(uint32_t(skeleton.sockets.size()));
  for (size_t i = 0; i < skeleton.sockets.size(); ++i) {
    const MeshSkeletonSocket& s = skeleton.sockets[i];
    b.u32(socket_names[i]);
    // Signed, as the bone may be OnMesh, which is -2; the alias bone above is an unsigned index.
    b.i32(s.bone);
    for (float v : s.offset) b.f32(v);
    for (float v : s.rotation) b.f32(v);
  }
  return b.take();
}

} // namespace pack
