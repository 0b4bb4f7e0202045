#pragma once
// The engine's owner of one Bullet collision shape, and the factories that build shapes from explicit
// parameters, compound parts, hull points or triangle lists. Every Bullet shape comes from "PhysMem".
#include <cstdint>
#include <vector>

#include "Core/core_Matrix.h"

class btCollisionShape;

namespace phys {

// Values of the enum "CollisionShape.Type", plus the two kinds only code makes.
enum ShapeType : int32_t {
  ShapeSphere = 1,
  ShapeCapsuleY = 2,
  ShapeCapsuleX = 3,
  ShapeCapsuleZ = 4,
  ShapeCylinderY = 5,
  ShapeCylinderX = 6,
  ShapeCylinderZ = 7,
  ShapeBox = 8,
  ShapeConvexHull = 9,
  ShapeTriMesh = 10,
  ShapeStaticPlane = 11,
  ShapeCompound = 16,
};

// One part of a compound: a primitive type, its extent and its place (engine units).
struct CompoundChild {
  int32_t type = ShapeSphere;
  float extent[3] = {0.5f, 0.5f, 0.5f};
  Matrix4 xform;
};

class CollisionShape {
public:
  // Takes ownership of the Bullet shape (null for a triangle mesh not built yet).
  CollisionShape(btCollisionShape* shape, int32_t type, float a, float b, float c);
  virtual ~CollisionShape();
  CollisionShape(const CollisionShape&) = delete;
  CollisionShape& operator=(const CollisionShape&) = delete;

  btCollisionShape* bt_shape() const { return _shape; }
  int32_t type() const { return _type; }
  // The parameters as given, in engine units.
  float a() const { return _a; }
  float b() const { return _b; }
  float c() const { return _c; }

  // A new shape of the same type and parameters (a compound of the same parts); null for hulls.
  CollisionShape* clone() const;

  // Shapes alive now; the world scale may change only while there are none.
  static uint32_t live_count();

protected:
  friend CollisionShape* create_compound_shape(uint32_t count, const CompoundChild* children);
  friend CollisionShape* create_placed_shape(const CompoundChild& child);

  btCollisionShape* _shape;
  float _a, _b, _c;
  int32_t _type;
  // A compound's parts as they were given, so that a copy is built the same way.
  std::vector<CompoundChild> _children;
  bool _placed = false;
};

class CollisionShape_TriMesh;

// Registers "CollisionShape.Type" unless it exists.
void register_shape_types();

// A primitive (types 1-8, 11) or an empty triangle mesh (10); null for any other type.
CollisionShape* create_shape(int32_t type, float a, float b, float c);
// Spheres, capsules and boxes; other children are left out.
CollisionShape* create_compound_shape(uint32_t count, const CompoundChild* children);
// One primitive of types 1-8 placed in its body as a compound's child is (a compound of one child, so
// cylinders too); null for any other type.
CollisionShape* create_placed_shape(const CompoundChild& child);
CollisionShape* create_convex_hull_shape(const float* positions, uint32_t vertex_count);
// Positions in engine units; null when the triangles cannot be built.
CollisionShape_TriMesh* create_trimesh_shape(const float* positions, uint32_t vertex_count, const uint32_t* triangles,
                                             uint32_t triangle_count);

} // namespace phys
