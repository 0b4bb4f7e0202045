#pragma once
// The course builder: one object for the whole program that starts a level from its record and a
// seed, prepares every section from its prefabs and marker sets, lays the course tile by tile ahead of
// the player from pooled tiles, releases the tiles left behind, spawns the course's entities and
// answers the rest of the game's questions about the laid course and the ground under a point.
// Main thread only.
#include <cstdint>

#include "App/Data/vexil_Level.h"
#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/core_Random.h"
#include "Core/core_Vector.h"

class Curve;

namespace cam {
class Camera;
}
namespace viz3 {
class StaticScene;
}
namespace phys {
class CollisionObject;
class CollisionShape;
} // namespace phys
namespace l3d {
class Graph;
}
namespace game {
class PropSet;
}

namespace vexil {

// The script-facing roles of the builder; they carry nothing here but keep the object's layout.
class GameScriptable {
public:
  virtual ~GameScriptable() = default;
};
class GameUpdatable {
public:
  virtual ~GameUpdatable() = default;
};
class GameQueryable {
public:
  virtual ~GameQueryable() = default;
};

class Game : public GameScriptable, public GameUpdatable, public GameQueryable {
public:
  static constexpr const char* Channel = "vexil.Game";
  static constexpr uint32_t PropSetCount = 1024;
  static constexpr uint32_t MaxTypes = 16;
  // No level may keep one build call laying for ever.
  static constexpr uint32_t MaxTilesPerCall = 64;
  static constexpr float ScanStep = 0.25f;

  struct NoSpawnVolume {
    float x = 0, y = 0, z = 0;
    float radius_sq = 0;
    float half_height = 0;
    bool contains(const Vector3& p) const;
  };

  struct SpotTypes {
    uint32_t hash[MaxTypes];
    uint32_t count = 0; // 0 accepts every type
  };
  struct AlwaysTypes {
    FixedName name[MaxTypes];
    uint32_t count = 0;
  };

  struct EnvElem {
    FixedName prefab;
    FixedName visual[2];
    uint32_t visual_count = 0;
    FixedName collision_world, collision_ground, path, trigger_set, spawner_set;
    bool has_begin = false;
    Matrix4 begin;
    Array<Matrix4> ends;
    Array<Vector3> starts;
    Array<Matrix4> spots;
    Array<SpotTypes> spot_types;
    Array<Matrix4> always_spots;
    Array<AlwaysTypes> always_types;
    Array<NoSpawnVolume> nospawn;
    EnvElem();
  };

  struct Spawner {
    FixedName type[MaxTypes];
    int32_t prop_set[MaxTypes];
    float weight[MaxTypes];
    uint32_t type_count = 0;
    float period = 0;
    float spotless_radius = 0, spotless_height = 0, spotless_max_y = 0;
    uint8_t flags = 0;
    enum : uint8_t { Spotless = 1, SpawnOnce = 2, AddNoSpawn = 4 };
  };

  struct Section {
    float length = 0;
    Array<EnvElem*> env_elem;
    Array<float> weights;
    RandomChoice choice;
    Array<Spawner> spawners;
    int32_t last_fixed_type = -1;
    uint8_t flags = 0;
    enum : uint8_t { Begun = 1, SpawnOnceDone = 2, IsLast = 4 };
    Section();
    ~Section();
  };

  struct EntityTypeMacro {
    FixedName name;
    Array<FixedName> types;
    EntityTypeMacro();
  };

  struct ActiveSpawner {
    FixedName type[MaxTypes];
    int32_t prop_set[MaxTypes];
    uint32_t type_count = 0;
    float period = 0;
    float spotless_radius = 0, spotless_height = 0, spotless_max_y = 0;
    uint8_t flags = 0;
    float distance = 0;
    uint32_t pending = 0;
    RandomChoice type_choice;
    bool starved_warned = false; // the "for too long" warning is given once until the next spawn
  };

  struct Tile {
    uint32_t serial = 0;
    FixedName prefab;
    FixedName visual[2];
    viz3::StaticScene* scenes[2] = {nullptr, nullptr};
    uint32_t visual_count = 0;
    Matrix4 begin;
    Array<Matrix4> ends;
    l3d::Graph* graph = nullptr; // not owned
    Curve* own_path = nullptr;
    phys::CollisionShape* world_shape = nullptr;
    phys::CollisionObject* world_object = nullptr;
    phys::CollisionShape* ground_shape = nullptr;
    phys::CollisionObject* ground_object = nullptr;
    bool is_used = false;
    Tile();
  };

  struct PlacedTile {
    uint32_t tile_serial = 0;
    EnvElem* element = nullptr;
    Section* section = nullptr;
    Matrix4 xform;
    Matrix4 inverse;
    Tile* tile = nullptr; // the tile's path, scenes and visual count
    Matrix4 world_begin;
    Array<Matrix4> loc_end;
    Array<uint8_t> spot_used;
    Array<NoSpawnVolume> added_nospawn;
    PlacedTile();
    void get_bounds(AABB* out) const;
  };

  struct Status {
    uint32_t pooled = 0;
    uint32_t placed = 0;
    int32_t section = -1;
    float laid = 0;
    float section_length = 0;
    uint32_t text_length = 0;
    char text[28] = {};
  };

  static Game& instance();
  Game();
  ~Game() override;
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // False (and nothing to lay) when a section is left without a prefab it can lay.
  bool start(const Level& level, uint32_t seed);
  bool seed(uint32_t seed);
  void reset_course();
  void restart_section();
  void stop_building() { _stop = true; }
  void reset_sections();
  void release_tiles();
  void clear();

  void get_world_limit_x(float* lo, float* hi) const;
  void get_world_limit_y(float* lo, float* hi) const;
  float get_travelled() const { return _travelled; }

  void set_default_collision_groups();
  void set_world_collision_groups(const char* group, const char* mask);
  void set_ground_collision_groups(const char* group, const char* mask);
  void get_status(Status* out) const;

  void add_entity_type_macro(const char* name, const char* value);
  // False when the section has no prefab left to lay.
  bool prepare_section(const level::Section& s, Section& section, uint32_t index);
  int32_t alloc_prop_set();

  // Course assembly.
  void build_next_section(cam::Camera& camera, const Matrix4& player, float look_ahead);
  Vector3 get_course_direction(const Vector3& point, Vector3* out = nullptr);
  float get_track_height(float z) const;
  Vector3 get_start_locator(Vector3* out, uint32_t index) const;
  PlacedTile* find_placed_tile(float x, float y, float z) const;
  float get_laid_end_z() const;
  Tile* acquire_tile(EnvElem& element);
  void release_tile(uint32_t serial);
  phys::CollisionShape* get_collision_geometry(const FixedName& name);

  // Spawning and ground probes.
  bool find_ground(float x, float y, float z, float up, Vector3* point = nullptr, Vector3* normal = nullptr);
  void begin_section(Section& section);
  bool find_spawn_spot(uint32_t type_hash, float window, float z, Matrix4* out);
  bool find_spotless_spot(float y, float z, float radius, float height, float max_y, Matrix4* out);
  void probe_spotless_ground(float x, float y, float z, float height, Vector3* point, Vector3* normal);

  // What the game and its tests read of the builder's state.
  const Level* config() const { return _cfg; }
  uint32_t section_count() const { return _sections.count(); }
  Section& section(uint32_t i) { return *_sections[i]; }
  int32_t current_section() const { return _current; }
  float laid_length() const { return _laid; }
  const Array<ActiveSpawner*>& active_spawners() const { return _active; }
  uint32_t tile_count() const { return _tiles.count(); }
  const Tile& tile(uint32_t i) const { return *_tiles[i]; }
  uint32_t placed_count() const { return _placed.count(); }
  const PlacedTile& placed(uint32_t i) const { return *_placed[i]; }
  uint32_t macro_count() const { return _macros.count(); }
  const EntityTypeMacro& macro(uint32_t i) const { return *_macros[i]; }
  Random& stream(uint32_t i) { return _rand[i]; }
  const game::PropSet* prop_set(int32_t i) const;
  uint32_t prop_sets_in_use() const;
  uint32_t geometry_cache_count() const { return _geometry.count(); }
  bool stopped() const { return _stop; }
  const Vector3& last_position() const { return _last; }
  // Ray probes of the ground since the counter was last zeroed.
  uint32_t ray_count = 0;
  int32_t ground_probe_mask() const { return _ground_probe_mask; }
  int32_t spotless_probe_mask() const { return _spotless_probe_mask; }
  int32_t world_group() const { return _world_group; }
  int32_t world_mask() const { return _world_mask; }
  int32_t ground_group() const { return _ground_group; }
  int32_t ground_mask() const { return _ground_mask; }

private:
  struct GeometryEntry {
    phys::CollisionShape* shape;
    FixedName name;
  };

  void free_placed_tiles();
  void return_used_tiles();
  void destroy_tile(Tile* t);
  void destroy_pool();
  void free_prop_sets();
  void clear_active_spawners();
  void zero_scan();
  void lay_tile();
  void spawn_tile_entities(PlacedTile& p);
  void entity_work(float moved, float look_ahead);
  void scan_sample(const Vector3& sample);
  bool prepare_element(const level::EnvPrefab& prefab, EnvElem& e, const char* prefab_name);
  void read_marker_set(const char* set_name, EnvElem& e);
  bool measure_element(EnvElem& e);
  bool resolve_type(const char* token, SpotTypes& accepted, AlwaysTypes* names);
  const EntityTypeMacro* find_macro(uint32_t hash) const;
  void spawn_entity(const FixedName& type, const Matrix4& m, int32_t prop_set);
  bool ray_down(float x, float top, float z, int32_t mask, Vector3* point, Vector3* normal);

  Level* _cfg = nullptr;
  Array<Section*> _sections;
  int32_t _current = -1;
  float _laid = 0;
  Array<ActiveSpawner*> _active;
  int32_t _spawn_section = 0;
  float _scan_pos = 0, _scan_target = 0;
  Array<Tile*> _tiles;
  Array<PlacedTile*> _placed;
  Array<PlacedTile*> _placed_free; // records kept for the next laying, so flying allocates nothing
  Array<GeometryEntry> _geometry;
  game::PropSet* _props = nullptr;
  uint8_t* _props_used = nullptr;
  Vector3 _last{0, 0, 0};
  Random _rand[3];
  uint32_t _seed = 0;
  int32_t _ground_probe_mask = 0, _spotless_probe_mask = 0;
  int32_t _world_group = 0, _world_mask = 0, _ground_group = 0, _ground_mask = 0;
  bool _stop = false;
  bool _first_pos = true;
  float _travelled = 0;
  uint32_t _spotless_attempts = 0;
  Array<EntityTypeMacro*> _macros;
  uint32_t _serial_counter = 0;
  Array<uint32_t> _candidates;
  Array<Matrix4> _candidate_xforms;
};

} // namespace vexil
