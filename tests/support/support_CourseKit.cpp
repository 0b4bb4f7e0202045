/*
 * Turns a list of KitPrefab descriptions into packed resource records and into the configuration
 * text that refers to them by name. Prefabs are added first; load then writes the meshes, scene,
 * collision, markers and path into the package. env_prefab_text names the same resources under the
 * same conditions, so the two must be changed together. The prototype and level helpers parse
 * configuration text and report parse errors as test failures.
 */
#include "tests/support/support_CourseKit.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "App/Data/vexil_Level.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "tools/pack/pack_CollisionGeometry2.h"
#include "tools/pack/pack_GraphSet2.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"

namespace support {

namespace {

pack::StaticSceneEntry kit_scene_entry(const std::string& mesh, float x, float y, float z)
{
  pack::StaticSceneEntry e;
  e.mesh = mesh;
  e.xform = Matrix4::translation_matrix(Vector3{x, y, z});
  return e;
}

// Two triangles of the quad a, b, c, d (in order round its edge).
void kit_quad(pack::CollisionGeometry2& g, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d)
{
  // Positions are a flat list with three floats per vertex, so the division gives the index of the
  // first new vertex. After one quad there are 12 floats and base is 4, which makes the triangles
  // 4 5 6 and 4 6 7.
  const uint32_t base = uint32_t(g.positions.size() / 3);
  for (const Vector3& v : {a, b, c, d}) {
    g.positions.push_back(v.x);
    g.positions.push_back(v.y);
    g.positions.push_back(v.z);
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
}

} // namespace

pack::MarkerSet2Marker kit_marker(const std::string& name, float x, float y, float z, float ex, float ey, float ez)
{
  // The counter lives as long as the process: uids start at 101 and go on rising across prefabs
  // and kits, so a marker's uid depends on how many were made before it.
  static uint32_t uid = 100;
  pack::MarkerSet2Marker m;
  m.name = name;
  m.uid = ++uid;
  m.pos[0] = x;
  m.pos[1] = y;
  m.pos[2] = z;
  m.extent[0] = ex;
  m.extent[1] = ey;
  m.extent[2] = ez;
  return m;
}

pack::MarkerSet2Marker kit_spot(float x, float y, float z, const std::string& type, bool always)
{
  pack::MarkerSet2Marker m = kit_marker("Entity", x, y, z);
  if (!type.empty()) {
    pack::Logic3DVar v;
    v.name = "type";
    // The type number goes with the field that is filled: 4 with s here, 3 with b below.
    v.type = 4;
    v.s = type;
    m.vars.push_back(v);
  }
  if (always) {
    pack::Logic3DVar v;
    v.name = "always_spawn";
    v.type = 3;
    v.b = 1;
    m.vars.push_back(v);
  }
  return m;
}

CourseKit::CourseKit(std::string package) : _package(std::move(package)) {}

CourseKit::~CourseKit() { _package.unload(); }

void CourseKit::add(const KitPrefab& prefab) { _prefabs.push_back(prefab); }

// The pointer is into _prefabs and holds only until the next add, which may move the elements.
// With duplicate names the first one added is found.
const KitPrefab* CourseKit::prefab(const std::string& name) const
{
  for (const KitPrefab& p : _prefabs)
    if (p.name == name) return &p;
  return nullptr;
}

bool CourseKit::load()
{
  viz3::MaterialSet::register_class();
  viz3::StaticMeshResource::register_class();
  viz3::StaticSceneResource::register_class();
  // Earlier records go first, so load can be called again after more prefabs were added without
  // writing on top of the old set.
  _package.clear_records();

  pack::MaterialSet3 set;
  set.materials = {pack::write_Material(mesh_material("mesh"))};
  _package.add("MaterialSet3", _package.name() + "-materials", pack::write_MaterialSet3(set), pack::MaterialSet3Version);

  for (const KitPrefab& p : _prefabs) {
    MeshLook look;
    for (int k = 0; k < 4; ++k) look.color[k] = p.color[k];
    const float hw = p.half_width, hd = p.depth * 0.5f, h = p.wall_height, y0 = p.floor_y, z0 = p.z_offset;
    const float z1 = z0 + p.depth;
    const std::string floor = p.name + ".floor", wall = p.name + ".wall";
    _package.add("StaticMesh3", floor,
                 pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(hw, 0.5f, hd), mesh_preset(floor, "mesh", look))),
                 pack::StaticMesh3Version);
    _package.add("StaticMesh3", wall,
                 pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.5f, h * 0.5f, hd), mesh_preset(wall, "mesh", look))),
                 pack::StaticMesh3Version);
    pack::StaticScene3 scene;
    // The offsets fit boxes given by half extents: the floor is one unit thick with its top at y0,
    // and the walls are one unit thick with their inner faces at x = -hw and x = hw.
    scene.entries = {kit_scene_entry(floor, 0, y0 - 0.5f, z0 + hd), kit_scene_entry(wall, -hw - 0.5f, y0 + h * 0.5f, z0 + hd),
                     kit_scene_entry(wall, hw + 0.5f, y0 + h * 0.5f, z0 + hd)};
    _package.add("StaticScene3", p.name, pack::write_StaticScene3(scene), pack::StaticScene3Version);

    pack::CollisionGeometry2 ground;
    // The slope turns about x = 0: with a half width of 20 and a slope of 0.1 the left edge lies 2
    // below floor_y and the right edge 2 above. The rise is added at the z1 end only.
    const float yl = y0 - hw * p.floor_slope, yr = y0 + hw * p.floor_slope;
    const float rise = p.floor_rise;
    kit_quad(ground, {-hw, yl, z0}, {-hw, yl + rise, z1}, {hw, yr + rise, z1}, {hw, yr, z0});
    // Copied before the walls are added, so ground keeps just the floor quad.
    pack::CollisionGeometry2 world = ground;
    // s points outward from the tile. The first quad is the wall's inner face, the second its top,
    // one unit wide from x to x + s. Both are measured from floor_y and do not follow the slope or
    // the rise.
    for (float s : {-1.0f, 1.0f}) {
      const float x = s * hw;
      kit_quad(world, {x, y0, z0}, {x, y0 + h, z0}, {x, y0 + h, z1}, {x, y0, z1});
      kit_quad(world, {x, y0 + h, z0}, {x + s, y0 + h, z0}, {x + s, y0 + h, z1}, {x, y0 + h, z1});
    }
    if (p.world)
      _package.add("CollisionGeometry2", p.name + "_w", pack::write_CollisionGeometry2(world), pack::CollisionGeometry2Version);
    if (p.ground)
      _package.add("CollisionGeometry2", p.name + "_g", pack::write_CollisionGeometry2(ground),
                   pack::CollisionGeometry2Version);

    if (p.has_marker_set) {
      pack::MarkerSet2Desc markers;
      // The locators move with z_offset: an offset of 10 and a depth of 30 put them at z = 10 and
      // z = 40. Without locators or markers the set is still written, because env_prefab_text
      // names it.
      if (p.locators) {
        markers.markers.push_back(kit_marker("locator_begin", 0, y0, z0));
        markers.markers.push_back(kit_marker("locator_end", 0, y0, z1));
      }
      for (const pack::MarkerSet2Marker& m : p.markers) markers.markers.push_back(m);
      _package.add("MarkerSet2", p.name + "_mk", pack::write_MarkerSet2(markers), pack::MarkerSet2Version);
    }
    // Given points win over the bend. A bend alone makes a curve of three points, 5 above floor_y,
    // that passes x = bend at half depth.
    if (p.bend != 0.0f || !p.path.empty()) {
      pack::GraphSet2Graph g;
      g.name = p.path_graph;
      g.uid = 1;
      g.curves = {pack::write_Curve(p.path.empty() ? std::vector<Vector3>{Vector3{0, y0 + 5, z0}, Vector3{p.bend, y0 + 5, z0 + hd},
                                                                        Vector3{0, y0 + 5, z1}}
                                                   : p.path)};
      // A single edge from vertex 0 to vertex 1, listed as outgoing at its start and as incoming
      // at its end.
      g.edges = {{0u, 1u}};
      g.vertices.resize(2);
      g.vertices[0].out_edges = {0};
      g.vertices[1].in_edges = {0};
      pack::GraphSet2Desc gs;
      gs.graphs = {g};
      _package.add("GraphSet2", p.name + "_path", pack::write_GraphSet2(gs), pack::GraphSet2Version);
    }
  }
  return _package.load();
}

// With the defaults a prefab named a gives uid and visual "a", marker_set "a_mk", collision_world
// "a_w" and collision_ground "a_g", and no path. Names go in unescaped, so they must not contain
// quotes.
std::string CourseKit::env_prefab_text() const
{
  std::string text;
  for (const KitPrefab& p : _prefabs) {
    text += "env_prefab { uid = \"" + p.name + "\" ; visual = \"" + p.name + "\"";
    if (p.has_marker_set) text += " ; marker_set = \"" + p.name + "_mk\"";
    if (p.world) text += " ; collision_world = \"" + p.name + "_w\"";
    if (p.ground) text += " ; collision_ground = \"" + p.name + "_g\"";
    if (p.bend != 0.0f || !p.path.empty()) text += " ; path = \"" + p.name + "_path\"";
    text += " }\n";
  }
  return text;
}

namespace {

// Prototypes from configuration text ("entity" nodes); the prototypes keep copies of what they read.
bool add_kit_prototype_text(const std::string& text)
{
  DataTree tree;
  DataParser parser;
  if (!parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "kit-prototypes")) {
    ADD_FAILURE() << parser.last_error();
    return false;
  }
  // The call stands before "&& ok" so that a node that fails does not keep the later ones from
  // being added.
  bool ok = true;
  for (uint32_t i = 0; i < tree.root_node()->child_count(); ++i)
    ok = game::Entity::add_prototype(tree.root_node()->child(i)) && ok;
  return ok;
}

} // namespace

// Types already in the table are left out, so the call can be repeated; when nothing remains to be
// added it succeeds without parsing.
bool CourseKit::add_prototypes(const std::vector<std::string>& types)
{
  std::string text;
  for (const std::string& t : types)
    if (!game::Entity::has_prototype(t.c_str())) text += "entity { type = \"" + t + "\" }\n";
  return text.empty() || add_kit_prototype_text(text);
}

bool CourseKit::add_prototype(const std::string& type, const std::string& body)
{
  return add_kit_prototype_text("entity { type = \"" + type + "\" " + body + " }\n");
}

bool load_level_text(const std::string& text, Level& level)
{
  // Reset before parsing, so after a parse error the level holds its defaults and not its former
  // contents.
  Level::da_desc().reset(&level);
  const std::string wrapped = "Level {\n" + text + "\n}\n";
  DataTree tree;
  DataParser parser;
  if (!parser.parse_memory(wrapped.data(), uint32_t(wrapped.size()), tree, DataParser::FormatText, "kit-level")) {
    ADD_FAILURE() << parser.last_error();
    return false;
  }
  // A tree without a Level node gives false, but adds no test failure of its own.
  DataNode* node = tree.root_node() ? tree.root_node()->find_child("Level") : nullptr;
  return node && Level::da_desc().load(node, &level);
}

std::unique_ptr<Level> make_level()
{
  std::unique_ptr<Level> l(new Level);
  Level::da_desc().reset(l.get());
  return l;
}

} // namespace support
