#pragma once
// The scene node that shows a skinned mesh. Here: its skeleton object and the hanging of child nodes on
// the skeleton's bones and sockets.
#include <cstdint>

#include "visual3d/v3_Node3D.h"

class MeshSkeletonInst;

namespace viz3 {

class SkeletalMesh : public Node3D {
public:
  SkeletalMesh() = default;
  // The skeleton is not deleted here: owners release it first (release_skeleton).
  ~SkeletalMesh() override = default;

  // "viz3.StaticMesh", the static mesh's text.
  const HString& type_name() const override;

  MeshSkeletonInst* get_skeleton() const { return _skeleton; }
  // Deletes an owned skeleton; the given one (which may be null) is used but not owned. True.
  bool set_skeleton(MeshSkeletonInst* skeleton);
  // Deletes an owned skeleton; the next one is owned.
  void release_skeleton();

  // Hangs child on the socket of that name (with the socket's frame as its local transform), else on
  // the bone or alias of that name; a name of neither is reported and attaches nothing. A socket on the
  // mesh itself, or an empty name, makes child a plain child of this node.
  void attach_child(Node3D* child, const char* name);

private:
  MeshSkeletonInst* _skeleton = nullptr;
  uint8_t _owns_skeleton = 1;
};

} // namespace viz3
