#pragma once
// A ship for the game's flight tests and first content: a one-bone skinned box (bone "hull", node "Ship
// Hull"), clips that rock the hull, and as configuration text the motion descriptions the player
// control plays ("run", "idle", "damage", the four dodges, a detail, and a run with the seven blend
// nodes) and an entity prototype with the player control, its primary motion, a detail target and a
// trail.
#include <string>

#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"

namespace pack {

struct TestShip {
  MeshSkeletonDesc skeleton;
  MeshRecord mesh;
  float sphere[4] = {0, 0, 0, 0};
  float box_min[3] = {0, 0, 0};
  float box_max[3] = {0, 0, 0};
};

// A box of the half extents centred on the origin, every vertex on bone 0.
TestShip generate_test_ship(float hx, float hy, float hz);

// The hull turned about z from 0 to `angle` radians and back over `length` seconds.
Animation2 test_ship_clip(float length, float angle);

// Motion descriptions over the clip resources named `clip` (2 s long) and `short_clip` (0.5 s):
// "run" (continuous, no blend nodes), "run7" (continuous, the nodes "root", "horz", "vert", "left",
// "right", "up" and "down"), "idle" (continuous), "damage", "fall", "dodge_left", "dodge_right",
// "dodge_up", "dodge_down" (a node "dodge") and "flap".
std::string test_ship_motions_text(const std::string& clip, const std::string& short_clip);

// An "entity" of the type with a "SkeletalMesh" "body" of the mesh resource, the "KeyframedMotion"
// parts "motion.primary" and "motion.detail" on it, a "qw.PlayerCtrl" part with a sphere of the radius
// and the extra members (text inside the part), and a "qw.Trail" part when asked.
std::string test_ship_prototype_text(const std::string& type, const std::string& mesh, float radius,
                                     const std::string& ctrl_members, bool trail = true);

} // namespace pack
