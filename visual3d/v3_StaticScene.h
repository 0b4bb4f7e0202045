#pragma once
// Static scenes: the "StaticScene3" resource (mesh names, each with its transform) and the object that
// shows one as a scene of the visual world, a root node placing it and one static mesh per entry.
// The game builds each course tile from one and measures the tile by its bounds.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_Matrix.h"
#include "Core/core_NameTable.h"
#include "resources/rc_Resource.h"

class NullNode3D;

namespace viz3 {

class Scene;
class StaticMesh;

class StaticSceneResource : public Resource {
public:
  static constexpr const char* ClassName = "StaticScene3";
  static constexpr uint8_t Version = 1;
  static constexpr uint32_t EntrySize = 80;

  struct Entry {
    uint32_t name = 0; // index into the names
    uint32_t reserved = 0;
    Matrix4 xform;     // relative to the scene's root
    uint32_t reserved2[2] = {0, 0};
  };
  static_assert(sizeof(Entry) == EntrySize, "an entry is stored as 80 bytes");

  explicit StaticSceneResource(const char* name);
  ~StaticSceneResource() override;

  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  float param() const { return _param; }
  uint32_t entry_count() const { return _count; }
  const Entry& entry(uint32_t i) const { return _entries[i]; }
  // The entry's mesh name, null when its index lies past the names.
  const char* entry_name(uint32_t i) const { return _names.get(_entries[i].name); }

  static void register_class();
  static void unregister_class();
  static uint32_t class_id();
  static StaticSceneResource* find(const char* name);

private:
  void free_entries();

  NameTable _names;
  float _param = 500.0f;
  Entry* _entries = nullptr;
  uint32_t _count = 0;
};

class StaticScene {
public:
  StaticScene();
  ~StaticScene();
  StaticScene(const StaticScene&) = delete;
  StaticScene& operator=(const StaticScene&) = delete;

  // Replaces the content with the resource of that name; false, with the scene empty, when there is none.
  bool load(const char* name);
  void clear();
  Matrix4 get_world_xform();
  void set_xform(const Matrix4& m);
  void set_visible(bool visible);
  // The union of the world boxes of the meshes that show a resource; kept when none does.
  void update_bounds();

  const AABB& bounds() const { return _bounds; }
  Scene* scene() const { return _scene; }
  NullNode3D* root() const { return _root; }
  uint32_t mesh_count() const { return _meshes.count(); }
  StaticMesh* mesh(uint32_t i) const { return _meshes[i]; }
  // The resource the content came from; null once its package unloaded (or before a load).
  const StaticSceneResource* resource() const { return _resource; }

private:
  friend class StaticSceneResource;
  StaticSceneResource* _resource = nullptr;
  Scene* _scene = nullptr;
  NullNode3D* _root = nullptr;
  Array<StaticMesh*> _meshes;
  AABB _bounds{Vector3{0, 0, 0}, Vector3{0, 0, 0}};
};

} // namespace viz3
