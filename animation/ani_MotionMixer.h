#pragma once
// Layers the root poses of up to 16 motions onto one skeletal mesh by blend kind and weight: override,
// partial, additive and object-space additive. The owner sets one weight per source every frame; the
// last weight of a round mixes into the caller's pose and hands it to the target mesh.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_Matrix.h"
#include "animation/ani_KeyframedMotionDesc.h"
#include "animation/ani_Motion.h"

namespace viz3 {
class SkeletalMesh;
}

namespace ani2 {

class MotionMixer {
public:
  static constexpr uint32_t MaxSources = 16;
  static constexpr uint32_t MaxMeshes = 8;

  struct Source {
    Motion* motion = nullptr;
    int32_t blend = blendOverride; // a "game.MotionBlend" value
    float weight = 0.0f;
  };

  MotionMixer() = default;

  void clear_sources();
  // The source's index, or -1 (reported) when all 16 are taken. A slot freed by remove_source is taken
  // again first.
  int32_t add_source(int32_t blend, Motion* motion);
  // The source leaves the round: the mix no longer waits for its weight and skips it. The other sources
  // keep their indices. An index that is not a source is ignored.
  void remove_source(uint32_t i);
  // False (reported) when all 8 are taken.
  bool add_mesh(viz3::SkeletalMesh* mesh);
  void remove_mesh(viz3::SkeletalMesh* mesh);
  void clear_meshes() { _mesh.clear(); }
  // The pose is the caller's and must have the target skeleton's part count.
  void set_target(viz3::SkeletalMesh* mesh, Pose* pose);
  // Once every added source has its weight for this round, the mix runs and the round starts over. An
  // index that is not a source is reported and ignored.
  void set_weight(uint32_t i, float weight);

  Matrix4 target_local_xform() const;
  Matrix3 target_world_rot() const;

  uint32_t source_count() const { return _source.count(); }
  const Source& source(uint32_t i) const { return _source[i]; }
  uint32_t mesh_count() const { return _mesh.count(); }
  viz3::SkeletalMesh* mesh(uint32_t i) const { return i < _mesh.count() ? _mesh[i] : nullptr; }
  viz3::SkeletalMesh* target() const { return _target; }
  uint32_t weight_set() const { return _weight_set; }
  uint32_t source_mask() const { return _source_mask; }

private:
  void mix();
  void add_pose(Motion& motion);

  viz3::SkeletalMesh* _target = nullptr;
  CArray<viz3::SkeletalMesh*, MaxMeshes> _mesh;
  Pose* _pose = nullptr;
  CArray<Source, MaxSources> _source;
  uint32_t _weight_set = 0;
  uint32_t _source_mask = 0;
};

} // namespace ani2
