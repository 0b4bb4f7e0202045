#pragma once
// The record of a skinned mesh ("SkeletalMesh3"): mesh parts with their named skins of preset records,
// the skeleton's name and the bounds; and a generated skinned mesh of our own, the two-bone bar.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_MeshSkeleton.h"

namespace pack {

constexpr uint8_t SkeletalMesh3Version = 8;

struct SkeletalMeshSkinRecord {
  std::string name;
  std::vector<MaterialPresetRecord> presets; // in the order the mesh's elements index them
};

struct SkeletalMeshPartRecord {
  std::string name;
  std::string second_name;
  uint32_t word = 0;
  float values[3] = {0, 0, 0};
  std::vector<SkeletalMeshSkinRecord> skins;
  MeshRecord mesh;
};

struct SkeletalMeshRecord {
  std::vector<SkeletalMeshPartRecord> parts;
  std::string skeleton; // the "MeshSkeleton" to build
  float sphere[4] = {0, 0, 0, 0}; // centre, radius
  float box_min[3] = {0, 0, 0};
  float box_max[3] = {0, 0, 0};
};

std::string write_SkeletalMesh3(const SkeletalMeshRecord& r);

// The vertex layout the "skinned" vertex program reads: position, normal, uv, four blend weights as
// floats and four blend indices as bytes (52 bytes a vertex).
void set_skinned_layout(MeshRecord* r);

// A square bar standing on the origin up +y, made of two boxes of bone_length each: the lower one
// follows bone 0 "lower" (at the origin), the upper one bone 1 "upper" (at (0, bone_length, 0)), each
// rigidly. The socket "tip" sits on the upper bone at the bar's top. One element, preset 0, palette
// {0, 1}.
struct TwoBoneBar {
  MeshSkeletonDesc skeleton;
  MeshRecord mesh;
  float sphere[4] = {0, 0, 0, 0};
  float box_min[3] = {0, 0, 0};
  float box_max[3] = {0, 0, 0};
};
TwoBoneBar generate_two_bone_bar(float half_width, float bone_length);

} // namespace pack
