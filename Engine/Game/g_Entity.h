#pragma once
// The entity: a live instance of a prototype with its parts, tags, lifetime and scene node, and the
// entity system's class-wide state and operations (spawning, the update, transforms, parts, searches).
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_HashTab.h"
#include "Core/core_Matrix.h"
#include "Core/da_TagSet.h"
#include "Engine/Game/g_Handle.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartOwnerTable.h"
#include "visual3d/v3_NullNode3D.h"

class DataNode;
namespace viz3 {
class Scene;
class SkeletalMesh;
}

namespace game {

class PartClass;
class PositionTree;
class PropSet;
struct EntityPrototype;
struct PartQuery;

struct EntityPartRef {
  uint32_t class_hash = 0;
  Handle part = InvalidHandle;
  uint32_t id_hash = 0;
  const char* id_text = nullptr; // kept in the prototype's part entry; null without id or for AddPart
};

struct SpawnParams {
  FixedName type;
  Matrix4 xform;
  const PropSet* vars = nullptr; // overrides of the prototype's variables
};

class Entity;
using EntityPool = ObjectPool<Entity, 1>;

class Entity {
public:
  static constexpr int32_t DefaultUpdatePriority = 1000;
  static constexpr uint32_t MaxParts = 24;
  static constexpr uint32_t PoolCapacity = 102400;
  static constexpr uint8_t FlagHasLifetime = 1u << 0;
  static constexpr uint8_t FlagBeingCreated = 1u << 1;

  Entity();

  EntityPartRef _parts[MaxParts];
  uint32_t _part_count = 0;
  FixedName _type;
  NullNode3D _node;
  da::TagSetValue _tags;
  uint8_t _flags = 0;
  Handle _self = InvalidHandle; // the handle this slot was last handed out with

  bool is_being_created() const { return (_flags & FlagBeingCreated) != 0; }
  bool has_lifetime() const { return (_flags & FlagHasLifetime) != 0; }

  // Part handle -> handle of the entity that owns the part; part classes enter and remove the pairs.
  static PartOwnerTable _part_owner;
  // The tree of entity positions for radius searches; made by initialize().
  static PositionTree* _position_tree;

  static void register_part_class(PartClass* part_class, int32_t priority = DefaultUpdatePriority);
  // Once, with the "entity" node of the game module's configuration (or null).
  static void initialize(const DataNode* config);

  static void load_prototypes(const char* pattern);
  static bool add_prototype(const DataNode* entity_node);
  static bool has_prototype(const char* type_name);
  static int32_t load_part_prototype(const char* file_name);
  static void check_prototype_files(float seconds);
  static void reload_prototype(const DataNode* entity_node);
  static void read_prototype_vars(const DataNode* vars_node, EntityPrototype* prototype);

  // Spawning and lifetimes.
  static Handle spawn(Handle* out, const FixedName& type, const Matrix4& xform);
  static Handle spawn_with_params(Handle* out, const SpawnParams& params);
  static void destroy(Handle h);
  static void destroy_all();
  static void destroy_behind_plane(float nx, float ny, float nz, float px, float py, float pz,
                                   float default_kill_distance);
  static void apply_xform(Entity* e, const Matrix4& xform);
  static EntityPool& pool()
  {
    static EntityPool entities(PoolCapacity);
    return entities;
  }
  // The scene of the parts, made when missing.
  static viz3::Scene* part_scene();
  // Entities with a lifetime, in spawn order.
  static const Array<Entity*>& lifetime_list();
  // Destroys the handles in order and takes them off the lifetime list in one pass.
  static void destroy_expired(const Array<Handle>& expired);
  // Counts every lifetime down by the seconds and adds the handles of the entities whose life fell below
  // zero, in list order. The lives are kept in the list, next to the handles: no entity is touched.
  static void count_down_lifetimes(float seconds, Array<Handle>& expired);
  // The seconds left to an entity with a lifetime; false for one without.
  static bool life_left(const Entity* e, float* out);

  // Once a frame.
  static void update(float seconds);

  // Transforms and attachment.
  static void set_xform(Handle h, const Matrix4& xform);
  static Matrix4* get_world_xform(Matrix4* out, Handle h);
  static Vector3* get_position(Vector3* out, Handle h);
  static void set_position(Handle h, float x, float y, float z);
  static void get_bounds(Handle h, float* out6);
  static Node3D* get_node(Handle h);
  static void attach(Handle parent, Handle child);
  static void attach_keep_world(Handle parent, Handle child);

  // Parts.
  static uint32_t part_count(Handle h);
  static Handle part_at(Handle* out, Handle h, uint32_t index);
  static uint32_t part_class_at(Handle h, uint32_t index);
  static Handle find_part(Handle* out, Handle h, const FixedName& id);
  static Handle find_part_by_class(Handle* out, Handle h, const FixedName& part_class);
  static Handle from_part(Handle* out, Handle part);
  static void* get_part_object(Handle part, PartQuery* query);
  // The class of a live part of a live entity, or null.
  static PartClass* part_class_of(Handle part);
  static bool remove_part(Handle h, Handle part);
  static void remove_parts_of_class(Handle h, const FixedName& part_class);

  // Tags of the set "game.Entity.Tags".
  static void clear_tags();
  static bool add_tag(const char* text);
  static uint32_t parse_tags(const char* text);
  static void add_tags(Handle h, uint32_t mask);
  static bool has_tags(Handle h, uint32_t mask);
  static uint32_t find_by_tags(uint32_t mask, Array<Handle>& out);

  // Variables, by the handle's index alone.
  static bool get_number_var(Handle h, uint32_t name_hash, float* out);
  static bool get_int_var(Handle h, uint32_t name_hash, uint32_t* out);
  static void set_string_var(Handle h, uint32_t name_hash, const char* text);
  static bool get_string_var(Handle h, uint32_t name_hash, const char** out);

  static bool is_valid(Handle h);
  // At most 32 live entities strictly within the radius whose tags share a bit with the mask, nearest first.
  static uint32_t find_in_radius(float x, float y, float z, float radius, uint32_t mask, Array<Handle>& out);
  // Marks the position tree out of date.
  static void invalidate_positions();
  // The entity's position changed (a move, its spawn or its end): the next search looks at it where it
  // is now, without rebuilding the tree while few entities moved since it was built.
  static void position_moved(Entity* e);
  // The node was hung elsewhere (on a bone, say): when it is or carries an entity, the next search
  // looks at every entity anew.
  static void node_rehung(const Node3D* node);

  // Skeletal meshes of the entity, reached through the query "GetSkeletalMesh". Hangs node on the socket
  // or bone of that name of the mesh part with that id (the first "SkeletalMesh" part for an empty id).
  static bool attach_to_skeletal_mesh(Handle part, Node3D* node, const FixedName& mesh_id, const char* name);
  // Socket indices of the names (-1 for an unknown one); the number found.
  static uint32_t find_aliases(Handle mesh_part, uint32_t count, const char* const* names, int32_t* out);
  // Per socket index: mesh local x bone x socket frame (mesh local x frame for a socket on the mesh).
  // False at the first index that gives none; the entries before it stay written.
  static bool get_alias_xforms(Handle mesh_part, uint32_t count, const int32_t* indices, Matrix4* out);
  // The same from the mesh a part answered "GetSkeletalMesh" with, for callers that keep it while the
  // part lives (its answer stays the same for the part's life).
  static bool get_alias_xforms(const viz3::SkeletalMesh* mesh, uint32_t count, const int32_t* indices, Matrix4* out);
  static viz3::SkeletalMesh* get_skeletal_mesh(Handle mesh_part);

  static void dump(Handle h, uint32_t indent);
  static void dump_all();

private:
  // The spawn behind both entry points, reading the request where the caller keeps it.
  static Handle spawn_from(Handle* out, const FixedName& type, const Matrix4& xform, const PropSet* vars);
};

// Adds a part of the class to a live entity after its spawn; InvalidHandle when refused.
Handle AddPart(Handle* out, Handle entity, const FixedName& part_class, int32_t desc_uid);

} // namespace game
