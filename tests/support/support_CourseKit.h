#pragma once
// A course kit for the game's tests and benchmarks: canyon tiles (a floor and two walls of a given depth
// and flat colour) as "StaticScene3", their walls and floor as "CollisionGeometry2" ("<name>_w", the
// floor and walls, and "<name>_g", the floor), a "MarkerSet2" ("<name>_mk") of locators, "Entity" spots
// and "nospawn" markers, an optional curved "GraphSet2" path ("<name>_path", graph "path"), all in one
// package; entity prototypes and levels as configuration text. Needs the render device and the
// resource cache (support::TextureCaseTest), the physics world and the logic module (PlayHarness).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/support_VisualScene.h"
#include "Core/core_Vector.h"
#include "tools/pack/pack_MarkerSet2.h"

struct Level;

namespace support {

struct KitPrefab {
  std::string name;        // the env_prefab uid; every resource of the prefab is named after it
  float depth = 30.0f;     // along +z, from z = 0
  float half_width = 20.0f; // the floor runs from -half_width to half_width
  float wall_height = 20.0f;
  float floor_y = 0.0f;
  // The collision floor rises this much per unit of x (the visual stays flat).
  float floor_slope = 0.0f;
  // The collision floor rises this much from the tile's begin to its end (the visual stays flat).
  float floor_rise = 0.0f;
  // Where the visual and collision start along z in the tile's own space (locators move with them).
  float z_offset = 0.0f;
  float color[4] = {1, 1, 1, 1};
  // Markers of the prefab's set besides its locators.
  std::vector<pack::MarkerSet2Marker> markers;
  // A begin locator at z = 0 and an end locator at z = depth; off, laying measures the visual.
  bool locators = true;
  bool has_marker_set = true;
  // A path bending to x = bend at mid depth and back; 0 gives none (the tile's own straight path).
  float bend = 0.0f;
  // Points of the path's curve in place of the bend (tile space), and the graph's name.
  std::vector<Vector3> path;
  std::string path_graph = "path";
  bool world = true;
  bool ground = true;
};

// Markers: a box at the place with half extents; locators get 0.5 (a unit transform).
pack::MarkerSet2Marker kit_marker(const std::string& name, float x, float y, float z, float ex = 0.5f,
                                  float ey = 0.5f, float ez = 0.5f);
// An "Entity" spot: `type` as the marker's type variable ("" leaves it out), always-spawn when asked.
pack::MarkerSet2Marker kit_spot(float x, float y, float z, const std::string& type = "", bool always = false);

class CourseKit {
public:
  explicit CourseKit(std::string package = "unit-course-kit");
  ~CourseKit();

  void add(const KitPrefab& prefab);
  const std::vector<KitPrefab>& prefabs() const { return _prefabs; }
  const KitPrefab* prefab(const std::string& name) const;
  // Registers the resource classes, writes every prefab's records and loads the package.
  bool load();
  void unload() { _package.unload(); }

  // The level's env_prefab entries of every prefab, as configuration text.
  std::string env_prefab_text() const;
  // Prototypes of parts-less entities of these type names, as configuration text, added to the table.
  static bool add_prototypes(const std::vector<std::string>& types);
  // One prototype of the type from its body (parts, variables) as configuration text.
  static bool add_prototype(const std::string& type, const std::string& body);

private:
  std::vector<KitPrefab> _prefabs;
  TestPackage _package;
};

// Text parsed and loaded over a Level (reset first); false with the parser's complaint as a test failure.
bool load_level_text(const std::string& text, Level& level);
// A Level on the heap (it is megabytes), with its defaults.
std::unique_ptr<Level> make_level();

} // namespace support
