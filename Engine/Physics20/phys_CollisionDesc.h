#pragma once
// "phys.CollisionDesc": how game data describes an object's collision: the groups it belongs to, the
// groups it meets, and one to four shapes. Descriptions of entity parts embed it as `collision`.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"
#include "Core/da_TagSet.h"

namespace phys {

class CollisionShape;

struct ShapeExtent {
  float x = 0.5f, y = 0.5f, z = 0.5f;
  DA_DESCRIBED(ShapeExtent);
};

struct ShapeOffset {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  DA_DESCRIBED(ShapeOffset);
};

struct ShapeRotation {
  float x = 0.0f, y = 0.0f, z = 0.0f; // degrees
  DA_DESCRIBED(ShapeRotation);
};

struct ShapeDesc {
  da::EnumValue type;
  FixedName rc_name; // a "CollisionGeometry2" resource
  ShapeExtent extent;
  ShapeOffset offset;
  ShapeRotation rotation;
  DA_DESCRIBED(ShapeDesc);
};

struct CollisionDesc : da::Described<CollisionDesc> {
  da::TagSetValue group;
  da::TagSetValue mask;
  CArray<ShapeDesc, 4> shape;

  // Group empty, mask "*", every slot a 0.5 sphere, no shapes.
  static void set_defaults(CollisionDesc& desc);
  // Enters "phys.CollisionDesc" in the factory table; a second call is ignored there.
  static void register_class();

  DA_DESCRIBED(CollisionDesc);
};

// The shape a description stands for: a primitive, a hull or mesh over its named geometry (a 0.5
// sphere when the geometry is not loaded), or a compound of two to four parts. Null, with an error,
// for a description without shapes.
CollisionShape* create_shape_from_desc(const CollisionDesc& desc);

} // namespace phys
