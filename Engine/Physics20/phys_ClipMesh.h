#pragma once
// "ClipMesh2": a collision triangle mesh whose triangles carry materials, whose materials carry tags
// (named bit fields of a tag word: a yes/no flag or a small number); and the display the physics world
// can hold to draw one for debugging.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_NameTable.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "resources/rc_Resource.h"

namespace phys {

class CollisionObject;
class CollisionShape_TriMesh;

struct ClipMeshTag {
  uint32_t mask;
  uint32_t shift;
  uint32_t reserved; // read and kept, not interpreted
  const char* name;  // in the name table, null for an index past it

  uint32_t value(uint32_t tag_word) const { return (tag_word & mask) >> shift; }
  uint32_t bits() const;
};

struct ClipMeshMaterial {
  const char* name;
  uint32_t tags;
};

class ClipMeshData {
public:
  ClipMeshData() = default;
  ~ClipMeshData() { clear(); }
  ClipMeshData(const ClipMeshData&) = delete;
  ClipMeshData& operator=(const ClipMeshData&) = delete;

  // The record after its header, in the stream's byte order (the name table is always little-endian).
  // Counts past the bytes there, a vertex index past the vertices, a material index past the materials
  // or a tag shift of 32 or more refuse the record, reported on "ClipMesh2", and leave it empty.
  bool load(io::InStream& s, const char* name);
  void scale(float factor);
  void dump(const char* name) const;
  void clear();

  const float* positions() const { return _positions; }
  uint32_t vertex_count() const { return _float_count / 3; }
  const uint32_t* indices() const { return _indices; }
  uint32_t triangle_count() const { return _index_count / 3; }
  const uint8_t* triangle_materials() const { return _materials_of; }
  uint32_t tag_count() const { return _tag_count; }
  const ClipMeshTag& tag(uint32_t i) const { return _tags[i]; }
  uint32_t material_count() const { return _material_count; }
  const ClipMeshMaterial& material(uint32_t i) const { return _materials[i]; }
  float value() const { return _value; }

private:
  float* _positions = nullptr;
  uint32_t _float_count = 0;
  uint32_t* _indices = nullptr;
  uint32_t _index_count = 0;
  uint8_t* _materials_of = nullptr;
  NameTable _names{&mem::str_mem()};
  ClipMeshTag* _tags = nullptr;
  uint32_t _tag_count = 0;
  ClipMeshMaterial* _materials = nullptr;
  uint32_t _material_count = 0;
  float _value = 0;
};

class ClipMesh : public Resource {
public:
  static constexpr uint8_t Version = 1;
  static constexpr const char* ClassName = "ClipMesh2";

  explicit ClipMesh(const char* name);
  ~ClipMesh() override;

  static void register_class();
  static void unregister_class();
  static ResourcePoolBase* pool();

  // Reads the record, then turns the positions into physics units.
  bool load(io::InStream& s) override;
  bool unload() override;
  void dump(int detail) override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  const ClipMeshData& data() const { return _data; }

private:
  ClipMeshData _data;
  uint32_t _handle = 0;
};

// A clip mesh placed in the world for debug drawing: its triangle mesh and the object that places it.
class ClipMeshDisplay {
public:
  // The mesh of the data (physics units) in an object of group 0 at the identity; null when the data
  // has no triangles.
  static ClipMeshDisplay* create(const ClipMeshData* data, bool owns_data);
  ~ClipMeshDisplay();
  ClipMeshDisplay(const ClipMeshDisplay&) = delete;
  ClipMeshDisplay& operator=(const ClipMeshDisplay&) = delete;

  void draw(const Matrix4& view, const Matrix4& projection, rhi::Handle packet_list);

  CollisionShape_TriMesh* shape = nullptr;
  CollisionObject* object = nullptr;
  const ClipMeshData* data = nullptr;
  uint8_t owns_data = 0;

private:
  ClipMeshDisplay() = default;
};

} // namespace phys
