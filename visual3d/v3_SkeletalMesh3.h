#pragma once
// The skinned mesh resource ("SkeletalMesh3"): mesh parts, each with its geometry and named visual
// skins (sets of material presets in the order the mesh's elements index them), the name of the mesh
// skeleton it is skinned to and its bounds in the mesh's own space. Changes only by a reload of its
// package, which the nodes showing it follow, as they follow its unload.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Bounds.h"
#include "Core/core_DynArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_NameTable.h"
#include "resources/rc_Resource.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_Mesh.h"

namespace viz3 {
class SkeletalMesh;
}

class SkeletalMesh3 : public Resource {
public:
  static constexpr uint8_t Version = 8;
  // Its kind in the core's handle table.
  static constexpr uint32_t HandleKind = 1;

  struct Skin {
    Skin() = default;
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;
    const char* name = nullptr;
    DynArray<viz3::MaterialPreset> presets;
  };
  struct Part {
    const char* name = nullptr;
    const char* second_name = nullptr; // shown by the dump
    uint32_t word = 0;
    float values[3] = {0.0f, 0.0f, 0.0f};
    viz3::Mesh mesh;
    DynArray<Skin> skins;
  };

  explicit SkeletalMesh3(const char* name);
  ~SkeletalMesh3() override;

  bool load(io::InStream& s) override;
  // Nodes showing the resource give back their packets and skeleton first; after a reload they show
  // it anew.
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  uint32_t handle() const { return _handle; }
  uint32_t part_count() const { return _parts.count(); }
  const Part& part(uint32_t i) const { return _parts[i]; }
  Part& part(uint32_t i) { return _parts[i]; }
  const char* skeleton_name() const { return _skeleton_name; }
  const Sphere& sphere() const { return _sphere; }
  const AABB& box() const { return _box; }

  static const FixedName& class_name();
  // The class's pool in the resource cache, made once; the visual world registers and unregisters it.
  static void register_resource_class();
  static void unregister_resource_class();

private:
  friend class viz3::SkeletalMesh;
  void clear_content();
  void add_user(viz3::SkeletalMesh* node);
  void remove_user(viz3::SkeletalMesh* node);

  uint32_t _handle = 0;
  NameTable _names;
  DynArray<Part> _parts;
  Sphere _sphere;
  AABB _box;
  const char* _skeleton_name = nullptr;
  Array<viz3::SkeletalMesh*> _users{&mem::tmp_mem()};
};
