#pragma once
// "CollisionGeometry2": vertex positions (engine units) and triangles that the content tools store for
// hull and triangle-mesh shapes. Shapes copy what they need, so a geometry may go before they do.
#include <cstdint>

#include "resources/rc_Resource.h"

namespace phys {

class CollisionGeometry : public Resource {
public:
  static constexpr uint8_t Version = 1;
  static constexpr const char* ClassName = "CollisionGeometry2";

  explicit CollisionGeometry(const char* name);
  ~CollisionGeometry() override;

  // The class's pool in the resource cache; the physics world registers it while it lives.
  static void register_class();
  static void unregister_class();
  static ResourcePoolBase* pool();

  // A record whose counts do not fit the stream, whose index count is not a multiple of three, or
  // whose indices reach past the vertices is refused and leaves the geometry empty.
  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  const float* positions() const { return _positions; }
  uint32_t vertex_count() const { return _float_count / 3; }
  const uint32_t* indices() const { return _indices; }
  uint32_t triangle_count() const { return _index_count / 3; }
  // The geometry's entry in the core's handle table.
  uint32_t handle() const { return _handle; }

private:
  void clear();

  float* _positions = nullptr;
  uint32_t _float_count = 0;
  uint32_t* _indices = nullptr;
  uint32_t _index_count = 0;
  uint32_t _handle = 0;
};

// The loaded geometry of that name, quietly null when there is none (or the class is not registered).
CollisionGeometry* find_geometry(const char* name);
// Its handle in the core's handle table, 0 when there is none.
uint32_t find_collision_geometry(const char* name);

} // namespace phys
