#include "App/Data/vexil_Level.h"

namespace level {

using da::float_default;

void StartPos::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(StartPos, x), float_default(0.0f));
  d.add_float("y", DA_OFFSET(StartPos, y), float_default(0.0f));
  d.add_float("z", DA_OFFSET(StartPos, z), float_default(0.0f));
}

void EntityPlacing::da_describe(da::TypeDesc& d)
{
  d.add_float("spot_search_range", DA_OFFSET(EntityPlacing, spot_search_range), float_default(0.0f));
  d.add_float("default_ground_y", DA_OFFSET(EntityPlacing, default_ground_y), float_default(-100.0f));
  d.add_float("spotless_spawn_range_extension", DA_OFFSET(EntityPlacing, spotless_spawn_range_extension),
              float_default(0.0f));
}

void WorldLimit::da_describe(da::TypeDesc& d)
{
  d.add_float("x_min", DA_OFFSET(WorldLimit, x_min), float_default(-1000.0f));
  d.add_float("x_max", DA_OFFSET(WorldLimit, x_max), float_default(1000.0f));
  d.add_float("y_min", DA_OFFSET(WorldLimit, y_min), float_default(-1000.0f));
  d.add_float("y_max", DA_OFFSET(WorldLimit, y_max), float_default(1000.0f));
}

void EnvPrefab::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(EnvPrefab, uid), "");
  d.add_string32("visual", DA_OFFSET(EnvPrefab, visual), "", "", "VisualStaticScene resource name");
  d.add_string64("marker_set", DA_OFFSET(EnvPrefab, marker_set), "");
  d.add_string32("trigger_set", DA_OFFSET(EnvPrefab, trigger_set), "");
  d.add_string32("spawner_set", DA_OFFSET(EnvPrefab, spawner_set), "");
  d.add_string32("path", DA_OFFSET(EnvPrefab, path), "", "", "GraphSet resource name");
  d.add_string32("collision_world", DA_OFFSET(EnvPrefab, collision_world), "", "",
                 "'world' CollisionGeometry resource name");
  d.add_string32("collision_ground", DA_OFFSET(EnvPrefab, collision_ground), "", "",
                 "'ground' CollisionGeometry resource name");
}

void EntityTypeMacro::da_describe(da::TypeDesc& d)
{
  d.add_string64("name", DA_OFFSET(EntityTypeMacro, name), "");
  d.add_string256("value", DA_OFFSET(EntityTypeMacro, value), "");
}

void Path::da_describe(da::TypeDesc& d)
{
  d.add_float("width", DA_OFFSET(Path, width), float_default(10.0f));
  d.add_float("length", DA_OFFSET(Path, length), float_default(1000.0f));
  d.add_float("uncharted_length", DA_OFFSET(Path, uncharted_length), float_default(1000.0f));
}

void Environment::da_describe(da::TypeDesc& d)
{
  d.add_string32("prefab", DA_OFFSET(Environment, prefab), "");
  d.add_int("weight", DA_OFFSET(Environment, weight), 1);
}

void Var::da_describe(da::TypeDesc& d)
{
  d.add_string64("name", DA_OFFSET(Var, name), "");
  d.add_float("value", DA_OFFSET(Var, value), float_default(0.0f));
}

void Type::da_describe(da::TypeDesc& d)
{
  d.add_string32("id", DA_OFFSET(Type, id), "");
  d.add_int("weight", DA_OFFSET(Type, weight), 1);
  d.add_array<Var, 8>(DA_OFFSET(Type, var));
}

void SpotlessSpawn::da_describe(da::TypeDesc& d)
{
  d.add_bool("enabled", DA_OFFSET(SpotlessSpawn, enabled), 0);
  d.add_bool("add_nospawn_volume", DA_OFFSET(SpotlessSpawn, add_nospawn_volume), 0);
  d.add_float("radius", DA_OFFSET(SpotlessSpawn, radius), float_default(3.0f));
  d.add_float("height", DA_OFFSET(SpotlessSpawn, height), float_default(1.0f));
  d.add_float("max_y", DA_OFFSET(SpotlessSpawn, max_y), float_default(10.0f));
}

void Entity::da_describe(da::TypeDesc& d)
{
  d.add_float("period", DA_OFFSET(Entity, period), float_default(2.0f));
  d.add_bool("spawn_once", DA_OFFSET(Entity, spawn_once), 0);
  d.add_array<Type, 16>(DA_OFFSET(Entity, type));
  d.add_struct<SpotlessSpawn>(nullptr, DA_OFFSET(Entity, spotless_spawn));
}

void Section::da_describe(da::TypeDesc& d)
{
  d.add_float("length", DA_OFFSET(Section, length), float_default(1000.0f));
  d.add_bool("is_last", DA_OFFSET(Section, is_last), 0);
  d.add_array<Environment, 16>(DA_OFFSET(Section, environment));
  d.add_array<Entity, 8>(DA_OFFSET(Section, entity));
}

DA_DESCRIBE_TYPE(StartPos, "start_pos", "start_pos")
DA_DESCRIBE_TYPE(EntityPlacing, "entity_placing", "entity_placing")
DA_DESCRIBE_TYPE(WorldLimit, "world_limit", "world_limit")
DA_DESCRIBE_TYPE(EnvPrefab, "env_prefab", "env_prefab")
DA_DESCRIBE_TYPE(EntityTypeMacro, "entity_type_macro", "entity_type_macro")
DA_DESCRIBE_TYPE(Path, "path", "path")
DA_DESCRIBE_TYPE(Environment, "environment", "environment")
DA_DESCRIBE_TYPE(Var, "var", "var")
DA_DESCRIBE_TYPE(Type, "type", "type")
DA_DESCRIBE_TYPE(SpotlessSpawn, "spotless_spawn", "spotless_spawn")
DA_DESCRIBE_TYPE(Entity, "entity", "entity")
DA_DESCRIBE_TYPE(Section, "section", "section")

} // namespace level

void Level::da_describe(da::TypeDesc& d)
{
  d.set_reset_fills_slots(true);
  d.add_struct<level::StartPos>(nullptr, DA_OFFSET(Level, start_pos), "vector3f");
  d.add_struct<level::EntityPlacing>(nullptr, DA_OFFSET(Level, entity_placing));
  d.add_struct<level::WorldLimit>(nullptr, DA_OFFSET(Level, world_limit));
  d.add_array<level::EnvPrefab, 32>(DA_OFFSET(Level, env_prefab));
  d.add_array<level::EntityTypeMacro, 16>(DA_OFFSET(Level, entity_type_macro));
  d.add_struct<level::Path>(nullptr, DA_OFFSET(Level, path));
  d.add_array<level::Section, 64>(DA_OFFSET(Level, section));
}

DA_DESCRIBE_TYPE(Level, "Level", "Level")
