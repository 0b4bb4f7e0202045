/*
 * Turns engine-unit parameters into Bullet shapes and wraps each in a CollisionShape that owns it.
 * The factories install the physics allocator first and multiply lengths by world_scale on the way
 * into Bullet, while the wrapper keeps the unscaled values. clone() can therefore send those
 * values through the same factories without scaling twice. Hulls and triangle meshes scale their
 * points into a temporary buffer that is freed before the factory returns. A shared counter
 * follows the wrappers from constructor to destructor.
 */
#include "Engine/Physics20/phys_CollisionShape.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

#include "Core/da_Enum.h"
#include "Core/mem_Allocator.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "Engine/Physics20/phys_PhysMem.h"
#include "Engine/Physics20/phys_WorldScale.h"

namespace phys {

namespace {

uint32_t g_live_shapes = 0;

// The Bullet primitive of one type from physics-unit parameters; null for the types without one.
btCollisionShape* make_primitive(int32_t type, float x, float y, float z)
{
  switch (type) {
  case ShapeSphere: return new btSphereShape(x);
  // x is the radius and y the distance between the centres of the end caps, so (0.5, 1) stands 1 +
  // 2 * 0.5 = 2 high.
  case ShapeCapsuleY: return new btCapsuleShape(x, y);
  case ShapeCapsuleX: return new btCapsuleShapeX(x, y);
  case ShapeCapsuleZ: return new btCapsuleShapeZ(x, y);
  // Cylinders take half extents, so y is half the height: (0.5, 1) is also 2 high. The X and Z
  // variants move that half height to their own axis.
  case ShapeCylinderY: return new btCylinderShape(btVector3(x, y, x));
  case ShapeCylinderX: return new btCylinderShapeX(btVector3(y, x, x));
  case ShapeCylinderZ: return new btCylinderShapeZ(btVector3(x, x, y));
  // Half extents again: (1, 2, 3) gives a box of 2 by 4 by 6.
  case ShapeBox: return new btBoxShape(btVector3(x, y, z));
  default: return nullptr;
  }
}

// A compound child's place: the basis rows are the block's columns, so a child turns by the inverse
// of its rotation. Stored compounds were authored against this, so it stays.
btTransform compound_child_transform(const Matrix4& m, float s)
{
  btMatrix3x3 basis(m(0, 0), m(1, 0), m(2, 0), m(0, 1), m(1, 1), m(2, 1), m(0, 2), m(1, 2), m(2, 2));
  // Only the offset is scaled here. The child's size was scaled when its primitive was made, and a
  // scaled basis would apply the factor again.
  return btTransform(basis, btVector3(m.m[3], m.m[7], m.m[11]) * s);
}

} // namespace

CollisionShape::CollisionShape(btCollisionShape* shape, int32_t type, float a, float b, float c)
    : _shape(shape), _a(a), _b(b), _c(c), _type(type)
{
  ++g_live_shapes;
}

CollisionShape::~CollisionShape()
{
  // A Bullet compound does not own its children; every child here was made for it alone.
  if (_shape && _shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
    // The children go while the compound can still list them. A child shared between two compounds
    // would be deleted twice, so each compound needs its own.
    btCompoundShape* compound = static_cast<btCompoundShape*>(_shape);
    for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) delete compound->getChildShape(i);
  }
  // Null for a triangle mesh, whose own destructor has already deleted the Bullet shape and
  // cleared the pointer.
  delete _shape;
  --g_live_shapes;
}

uint32_t CollisionShape::live_count() { return g_live_shapes; }

CollisionShape* CollisionShape::clone() const
{
  // The parameters are not enough for every type: a hull gives null, and a triangle mesh gives a
  // new, empty one without the triangles.
  if (_type != ShapeCompound) return create_shape(_type, _a, _b, _c);
  // A placed shape needs its own path because create_compound_shape() leaves out cylinders: a
  // placed CylinderY would come back as a compound with no parts.
  if (_placed && _children.size() == 1) return create_placed_shape(_children[0]);
  return create_compound_shape(uint32_t(_children.size()), _children.data());
}

void register_shape_types()
{
  const char* type = "CollisionShape.Type";
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  static const char* const names[] = {"Sphere",    "CapsuleY",  "CapsuleX", "CapsuleZ",   "CylinderY",
                                      "CylinderX", "CylinderZ", "Box",      "ConvexHull", "TriMesh"};
  // The position in the list fixes the value, from "Sphere" = 1 to "TriMesh" = 10, so the order
  // must match ShapeType.
  for (int32_t i = 0; i < 10; ++i) da::Enum::register_item(type, i + 1, names[i]);
}

CollisionShape* create_shape(int32_t type, float a, float b, float c)
{
  install_phys_mem();
  float s = world_scale;
  // Returned without a Bullet shape; bt_shape() stays null until build() succeeds.
  if (type == ShapeTriMesh) return new CollisionShape_TriMesh();
  btCollisionShape* shape = nullptr;
  // a, b and c are the plane's normal, and normalising cancels the scale: (0, 2, 0) becomes (0, 1,
  // 0). The constant 0 puts the plane through the shape's origin.
  if (type == ShapeStaticPlane)
    shape = new btStaticPlaneShape(btVector3(a * s, b * s, c * s).normalized(), 0.0f);
  else
    shape = make_primitive(type, a * s, b * s, c * s);
  return shape ? new CollisionShape(shape, type, a, b, c) : nullptr;
}

CollisionShape* create_compound_shape(uint32_t count, const CompoundChild* children)
{
  install_phys_mem();
  float s = world_scale;
  btCompoundShape* compound = new btCompoundShape(true);
  std::vector<CompoundChild> kept;
  for (uint32_t i = 0; i < count; ++i) {
    const CompoundChild& ch = children[i];
    bool allowed = ch.type == ShapeSphere || ch.type == ShapeCapsuleY || ch.type == ShapeCapsuleX ||
                   ch.type == ShapeCapsuleZ || ch.type == ShapeBox;
    // A skipped child is missing from kept as well, so a clone has the same parts. If no child
    // qualifies, the result is an empty compound and not null.
    if (!allowed) continue;
    btCollisionShape* part = make_primitive(ch.type, ch.extent[0] * s, ch.extent[1] * s, ch.extent[2] * s);
    compound->addChildShape(compound_child_transform(ch.xform, s), part);
    kept.push_back(ch);
  }
  CollisionShape* shape = new CollisionShape(compound, ShapeCompound, 0.0f, 0.0f, 0.0f);
  shape->_children = std::move(kept);
  return shape;
}

CollisionShape* create_placed_shape(const CompoundChild& child)
{
  install_phys_mem();
  float s = world_scale;
  btCollisionShape* part = make_primitive(child.type, child.extent[0] * s, child.extent[1] * s, child.extent[2] * s);
  // Tested before the compound exists, so an unsupported type leaves nothing to free.
  if (!part) return nullptr;
  // A Bullet primitive has no offset of its own, so a compound of one child carries the placement.
  btCompoundShape* compound = new btCompoundShape(true);
  compound->addChildShape(compound_child_transform(child.xform, s), part);
  CollisionShape* shape = new CollisionShape(compound, ShapeCompound, 0.0f, 0.0f, 0.0f);
  shape->_children.push_back(child);
  shape->_placed = true;
  return shape;
}

CollisionShape* create_convex_hull_shape(const float* positions, uint32_t vertex_count)
{
  install_phys_mem();
  // Three 4-byte floats a vertex, plus 4 bytes so that the request is never zero: 2 vertices ask
  // for 28 bytes, none ask for 4.
  float* scaled = static_cast<float*>(mem::alloc(size_t(vertex_count) * 12 + 4));
  if (!scaled) return nullptr;
  for (size_t i = 0; i < size_t(vertex_count) * 3; ++i) scaled[i] = positions[i] * world_scale;
  // The hull copies the points into its own array, which is why the buffer can be freed straight
  // away.
  btConvexHullShape* hull = new btConvexHullShape(scaled, int(vertex_count), 12);
  mem::free(scaled);
  return new CollisionShape(hull, ShapeConvexHull, 0.0f, 0.0f, 0.0f);
}

CollisionShape_TriMesh* create_trimesh_shape(const float* positions, uint32_t vertex_count, const uint32_t* triangles,
                                             uint32_t triangle_count)
{
  install_phys_mem();
  float* scaled = static_cast<float*>(mem::alloc(size_t(vertex_count) * 12 + 4));
  if (!scaled) return nullptr;
  for (size_t i = 0; i < size_t(vertex_count) * 3; ++i) scaled[i] = positions[i] * world_scale;
  CollisionShape_TriMesh* mesh = new CollisionShape_TriMesh();
  // build() makes its own copies, so the scaled buffer is freed whether it succeeds or not.
  bool ok = mesh->build(scaled, vertex_count, triangles, triangle_count);
  mem::free(scaled);
  if (!ok) {
    delete mesh;
    return nullptr;
  }
  return mesh;
}

} // namespace phys
