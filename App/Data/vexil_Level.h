#pragma once
// The course builder's level description: start, entity placement, world limits, the prefab tiles the
// course is laid from, named lists of entity types, the path and the ordered sections with their
// prefabs and spawners. The capacities are part of the format, so a Level is several megabytes: keep
// one in static storage or on the heap, never on the stack.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

namespace level {

struct StartPos {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  DA_DESCRIBED(StartPos);
};

struct EntityPlacing {
  float spot_search_range = 0.0f; // 0.1 or less counts as 0.5
  float default_ground_y = -100.0f;
  float spotless_spawn_range_extension = 0.0f;
  DA_DESCRIBED(EntityPlacing);
};

struct WorldLimit {
  float x_min = -1000.0f;
  float x_max = 1000.0f;
  float y_min = -1000.0f;
  float y_max = 1000.0f;
  DA_DESCRIBED(WorldLimit);
};

// A tile template.
struct EnvPrefab {
  FixedName uid{""};
  FixedName visual{""};          // one or two static scenes, "," or ";" between them
  da::String64 marker_set;   // one to four marker sets
  FixedName trigger_set{""};
  FixedName spawner_set{""};
  FixedName path{""};
  FixedName collision_world{""};
  FixedName collision_ground{""};
  DA_DESCRIBED(EnvPrefab);
};

struct EntityTypeMacro {
  da::String64 name;
  da::String256 value; // prototype names, "," or ";" between them; at most 16 are taken
  DA_DESCRIBED(EntityTypeMacro);
};

struct Path {
  float width = 10.0f;
  float length = 1000.0f;
  float uncharted_length = 1000.0f;
  DA_DESCRIBED(Path);
};

struct Environment {
  FixedName prefab{""};
  int32_t weight = 1;
  DA_DESCRIBED(Environment);
};

struct Var {
  da::String64 name;
  float value = 0.0f;
  DA_DESCRIBED(Var);
};

struct Type {
  FixedName id{""};
  int32_t weight = 1;
  CArray<Var, 8> var;
  DA_DESCRIBED(Type);
};

struct SpotlessSpawn {
  uint8_t enabled = 0;
  uint8_t add_nospawn_volume = 0;
  float radius = 3.0f;
  float height = 1.0f;
  float max_y = 10.0f;
  DA_DESCRIBED(SpotlessSpawn);
};

// A spawner.
struct Entity {
  float period = 2.0f;
  uint8_t spawn_once = 0;
  CArray<Type, 16> type;
  SpotlessSpawn spotless_spawn;
  DA_DESCRIBED(Entity);
};

struct Section {
  float length = 1000.0f;
  uint8_t is_last = 0;
  CArray<Environment, 16> environment;
  CArray<Entity, 8> entity;
  DA_DESCRIBED(Section);
};

} // namespace level

// Its reset fills every list slot, recursively, with element defaults before emptying the list, so an
// element added later starts from the defaults.
struct Level : da::Described<Level> {
  level::StartPos start_pos;
  level::EntityPlacing entity_placing;
  level::WorldLimit world_limit;
  CArray<level::EnvPrefab, 32> env_prefab;
  CArray<level::EntityTypeMacro, 16> entity_type_macro;
  level::Path path;
  CArray<level::Section, 64> section;
  DA_DESCRIBED(Level);
};
