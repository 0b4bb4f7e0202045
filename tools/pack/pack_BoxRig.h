#pragma once
// Box rigs: skinned models made of boxes and tapered boxes ("wedges"), each piece following one bone of
// a small skeleton rigidly. The ships and the walking hazards are built this way: a rig gives one
// "MeshSkeleton" and one or more "SkeletalMesh3" records sharing it, so the meshes of one entity (a
// host and its guests) pose together.
//
// The description, one statement a line, '#' starting a comment, positions in model space at rest:
//   scale S                       every later position and half extent times S (> 0), so a model is
//                                 drawn in its numbers and sized at one place
//   bone NAME PARENT X Y Z        a bone at (X, Y, Z); PARENT is an earlier bone or "-" for a root
//   alias NAME BONE               a second name of a bone
//   socket NAME BONE X Y Z [RX RY RZ]   a socket at (X, Y, Z) (model space), rotated in degrees
//   mesh NAME                     starts a mesh: "-" is the listed resource, else "<resource>-NAME";
//                                 its one part is called NAME ("body" for "-")
//   box BONE CX CY CZ HX HY HZ    a box centred on C with half extents H, following BONE
//   wedge BONE CX CY CZ HX HY HZ T  the same box with its +z face scaled by T (0..1) in x and y
//   ellipsoid BONE CX CY CZ RX RY RZ  a smooth ellipsoid centred on C with radii R (a fuselage, a canopy)
//   plate BONE Y HY X1 Z1 X2 Z2 X3 Z3 ...  a flat convex outline seen from above (3 to 8 corners in x, z,
//                                 in order round it), HY thick either side of height Y: wings, tailplanes
//   fin BONE X HX Z1 Y1 Z2 Y2 Z3 Y3 ...  the same outline seen from the side (corners in z, y), HX either
//                                 side of X: a tail fin
//   skin NAME R G B               a skin of the current mesh in one colour (lit per vertex); the first
//                                 skin is the one shown until another is chosen
// At most 63 bones (the skinned program's palette); every mesh needs a piece and a skin.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"

namespace pack {

constexpr uint32_t BoxRigMaxBones = 63;

struct BoxRigPiece {
  enum Kind : uint8_t { Box, Ellipsoid, Plate, Fin };
  Kind kind = Box;
  uint32_t bone = 0;
  float centre[3] = {0, 0, 0}; // a plate's height in y, a fin's place in x
  float half[3] = {0.5f, 0.5f, 0.5f}; // an ellipsoid's radii; a plate's (fin's) half thickness in y (x)
  float taper = 1.0f; // scale of the +z face
  std::vector<std::array<float, 2>> outline; // a plate's (x, z) or a fin's (z, y) corners
};

struct BoxRigSkin {
  std::string name;
  float color[3] = {1, 1, 1};
};

struct BoxRigMesh {
  std::string name; // "-" for the listed resource
  std::vector<BoxRigPiece> pieces;
  std::vector<BoxRigSkin> skins;
};

struct BoxRigDesc {
  std::vector<std::string> bone_names;
  std::vector<int32_t> bone_parents;
  std::vector<std::array<float, 3>> bone_positions; // model space
  std::vector<MeshSkeletonAlias> aliases;
  std::vector<MeshSkeletonSocket> sockets; // offsets relative to their bone
  std::vector<BoxRigMesh> meshes;
};

// False with "<line>: error: <what>".
bool parse_BoxRigDescription(const std::string& text, BoxRigDesc* desc, std::string* what);

struct BoxRigRecords {
  std::string skeleton_name; // "<resource>-skel"
  MeshSkeletonDesc skeleton;
  // Resource names and records, in the description's order.
  std::vector<std::pair<std::string, SkeletalMeshRecord>> meshes;
};
BoxRigRecords generate_box_rig(const std::string& resource, const BoxRigDesc& d);

// Clips of a rig ("Animation2", position and rotation per bone, bound by bone name), from a description
// of keys, one statement a line, '#' starting a comment:
//   rig PATH                      the rig it moves (read by the content build, relative to the clip)
//   key TIME BONE RX RY RZ [DX DY DZ]   at TIME seconds the bone turned by RX, RY, RZ degrees (about x,
//                                 then y, then z) and moved by D from its place at rest
// A bone's keys must come in rising time; bones without keys keep their rest pose.
// The rig's path, or "" with what is wrong.
std::string box_rig_clip_rig(const std::string& text, std::string* what);
bool parse_BoxRigClip(const std::string& text, const BoxRigDesc& rig, Animation2* clip, std::string* what);

} // namespace pack
