#pragma once
// Course tiles generated from a short text description: a canyon floor between two walls whose centre,
// width and floor height follow the tile's kind along its depth, and which meets the next tile at
// x = 0, y = 0 on both ends, so any tile follows any other. One description makes the records the
// course builder reads of an env_prefab named N: the "StaticScene3" N placing "N.floor", "N.wall_left"
// (the wall at -x) and "N.wall_right" (at +x), the "CollisionGeometry2" "N_w" (floor and walls) and
// "N_g" (floor), and the "MarkerSet2" "N_mk" (locators begin and end, a start locator when asked, entity
// spots and no-spawn volumes).
//
// The description, one statement a line, '#' starting a comment:
//   kind straight|bend|narrow|ramp
//   depth D          along +z from z = 0 (default 100)
//   half_width W     the floor runs from -W to W about the centre line (default 36)
//   wall_height H    (default 30)
//   amount A         bend: sideways swing of the centre at mid depth; narrow: half width at mid depth;
//                    ramp: height of the hump at mid depth
//   segments N       pieces along z (2 to 64, default 8)
//   floor_color R G B / wall_color R G B
//   wall_material M P  the walls drawn with material M, their preset derived from M's preset P (which
//                    then gives their colours; wall_color is left unused)
//   start Z [H]      a "locator_start" at depth Z, H above the floor (on it without H): the ship
//                    starts there
//   spot X Y Z [TYPES] [always]  an "Entity" spot X across the centre line, Y above the floor; TYPES
//                    the entity types it takes, one word separated by commas (any type without)
//   nospawn X Z R H  a "nospawn" volume of radius R and half height H standing on the floor
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pack_CollisionGeometry2.h"
#include "tools/pack/pack_MarkerSet2.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"

namespace pack {

enum class CourseTileKind { Straight, Bend, Narrow, Ramp };

struct CourseTileDesc {
  CourseTileKind kind = CourseTileKind::Straight;
  float depth = 100.0f;
  float half_width = 36.0f;
  float wall_height = 30.0f;
  float amount = 0.0f;
  uint32_t segments = 8;
  float floor_color[3] = {0.55f, 0.45f, 0.35f};
  float wall_color[3] = {0.45f, 0.35f, 0.3f};
  // Empty: the walls draw with the plain "mesh" material in wall_color.
  std::string wall_material, wall_base_preset;
  std::vector<MarkerSet2Marker> markers; // besides the locators begin and end
};

// False with "<line>: error: <what>" when a statement is unknown or out of range.
bool parse_CourseTileDescription(const std::string& text, CourseTileDesc* desc, std::string* what);

// The shape at t = z / depth in 0..1: centre line x, floor height, half width.
struct CourseTileSlice {
  float centre_x, floor_y, half_width;
};
CourseTileSlice course_tile_slice(const CourseTileDesc& d, float t);

struct CourseTileRecords {
  // "N.floor", "N.wall_left", "N.wall_right", drawn with the material "mesh" lit per vertex (the walls
  // with wall_material when it is set, both with the one preset "N.walls")
  StaticMesh3 floor, wall_left, wall_right;
  StaticScene3 scene;       // "N"
  CollisionGeometry2 world, ground; // "N_w", "N_g"
  MarkerSet2Desc markers;   // "N_mk"
};
CourseTileRecords generate_course_tile(const std::string& name, const CourseTileDesc& d);

// The records of tile N that go in front of its scene, under the names its env_prefab reads: the
// meshes, the collision and the markers, in that order.
struct CourseTilePart {
  std::string class_id, name, payload;
  uint8_t version = 0;
};
std::vector<CourseTilePart> course_tile_parts(const std::string& name, const CourseTileRecords& r);

} // namespace pack
