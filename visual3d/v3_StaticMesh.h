#pragma once
// Static meshes: the "StaticMesh3" resource (one mesh, the presets its elements draw with, bounds in
// mesh space) and the scene node that shows one, its packets prebuilt by a mesh instance and its world
// matrix written as "World" each time the visual world takes them.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_FixedName.h"
#include "resources/rc_Resource.h"
#include "visual3d/v3_Mesh.h"
#include "visual3d/v3_MeshInst.h"
#include "visual3d/v3_Node3D.h"

struct v3_MaterialPreset;

namespace viz3 {

class MaterialPreset;
class StaticMesh;

class StaticMeshResource : public Resource {
public:
  static constexpr const char* ClassName = "StaticMesh3";
  static constexpr uint8_t Version = 12;

  explicit StaticMeshResource(const char* name);
  ~StaticMeshResource() override;

  // Nodes showing the resource give back their packets first and build them anew after a successful
  // re-load, so a package reload under them never leaves packets on freed presets or buffers.
  bool load(io::InStream& s) override;
  // Clears the presets; the nodes showing the resource let go of it.
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  Mesh& mesh() { return _mesh; }
  const Mesh& mesh() const { return _mesh; }
  MaterialPreset* presets() { return _preset; }
  uint32_t preset_count() const { return _preset_count; }
  const Sphere& sphere() const { return _sphere; }
  const AABB& box() const { return _box; }

  static void register_class();
  static void unregister_class();
  static uint32_t class_id();
  // The loaded resource of that name, or null.
  static StaticMeshResource* find(const char* name);

private:
  friend class StaticMesh;
  void clear_presets();
  void add_user(StaticMesh* node);
  void remove_user(StaticMesh* node);

  Mesh _mesh;
  MaterialPreset* _preset = nullptr;
  uint32_t _preset_count = 0;
  Sphere _sphere;
  AABB _box;
  Array<StaticMesh*> _users;
};

class StaticMesh : public Node3D {
public:
  StaticMesh();
  ~StaticMesh() override;

  const HString& type_name() const override;
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;
  void prepare_render() override;

  // Shows the resource of that name with its presets, at the identity transform. False, with the node
  // unchanged, when there is no such resource.
  bool set_mesh(const char* name);
  // Builds own presets from the descriptions and rebuilds the instance with them.
  bool set_presets(const v3_MaterialPreset* descs, uint32_t count);
  bool set_prop(const FixedName& name, const float* value) { return _instance.set_unique_prop(name, value); }
  bool set_prop(const FixedName& name, float value) { return _instance.set_unique_prop(name, &value); }
  void set_xform(const Matrix4& m) { set_local_xform(m); }
  // Frees the own presets, releases the instance, forgets the resource and empties the render lists.
  void release();

  StaticMeshResource* resource() const { return _resource; }
  const MeshInst& instance() const { return _instance; }
  uint32_t own_preset_count() const { return _own_count; }

private:
  friend class StaticMeshResource;
  // Builds the instance on the resource's mesh with the presets in use; the render lists follow it.
  bool rebuild(MaterialPreset* presets, uint32_t count);
  void empty_lists();
  void free_own_presets(MaterialPreset* presets, uint32_t count);
  // From the resource: its content is about to change or go, and after a re-load.
  void resource_changing();
  void resource_reloaded();
  void resource_gone();

  StaticMeshResource* _resource = nullptr;
  MeshInst _instance;
  MaterialPreset* _own = nullptr;
  uint32_t _own_count = 0;
  uint8_t _uses_own = 0;
};

} // namespace viz3
