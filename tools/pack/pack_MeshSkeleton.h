#pragma once
// The record of a mesh skeleton ("MeshSkeleton"): bones, aliases and sockets.
#include <cstdint>
#include <string>
#include <vector>

#include "Core/core_Matrix.h"

namespace pack {

constexpr uint8_t MeshSkeletonVersion = 5;

struct MeshSkeletonBone {
  std::string name;
  std::string node_name;
  int32_t parent = -1; // written as given, so a test can name a bone that is not there
  int32_t mirror = -1;
  float reserved = 0.0f;
  Matrix4 inverse_bind;
  Matrix4 rest; // relative to the parent
};

struct MeshSkeletonAlias {
  std::string name;
  uint32_t bone = 0;
};

struct MeshSkeletonSocket {
  static constexpr int32_t OnMesh = -2;
  std::string name;
  int32_t bone = OnMesh;
  float offset[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0}; // radians about x, y, z
};

struct MeshSkeletonDesc {
  std::vector<MeshSkeletonBone> bones;
  std::vector<MeshSkeletonAlias> aliases;
  std::vector<MeshSkeletonSocket> sockets;
};

std::string write_MeshSkeleton(const MeshSkeletonDesc& skeleton);

} // namespace pack
