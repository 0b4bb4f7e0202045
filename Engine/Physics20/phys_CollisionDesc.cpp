/*
 * Describes collision settings to the da layer by field name, offset and default, and turns a
 * filled description into a collision shape. The extent, offset and rotation structs nest in
 * ShapeDesc, and CollisionDesc holds up to four of those. set_defaults registers the enum and tag
 * types before it uses them. create_shape_from_desc then chooses by shape count and type between a
 * plain primitive, a placed one, a hull or mesh over named geometry, and a compound.
 */
#include "Engine/Physics20/phys_CollisionDesc.h"

#include <cmath>
#include <cstring>

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Physics20/phys_CollisionGeometry.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"

namespace phys {

namespace {

// add_float takes its default as a word, so the float's bits are copied unchanged: 0.5f becomes
// 0x3F000000. memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t desc_float_bits(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The tag set is registered only if it is not there yet, so each set_defaults call can run this.
void ensure_collision_types()
{
  register_shape_types();
  if (!da::TagSet::is_registered("CollisionGroup")) da::TagSet::register_set("CollisionGroup");
}

// Rz(z) x Ry(y) x Rx(x) from degrees, so the x rotation acts first.
Matrix4 compound_child_rotation(const ShapeRotation& r)
{
  // Pi / 180, so 90 degrees become about 1.5708 radians.
  const float to_rad = 0.017453289f;
  Matrix4 m = Matrix4::rotation_z(r.z * to_rad);
  m = m * Matrix4::rotation_y(r.y * to_rad);
  m = m * Matrix4::rotation_x(r.x * to_rad);
  return m;
}

} // namespace

void ShapeExtent::da_describe(da::TypeDesc& d)
{
  // These defaults repeat the 0.5 initialisers of the struct, which set_defaults uses; change both
  // together.
  d.add_float("x", DA_OFFSET(ShapeExtent, x), desc_float_bits(0.5f));
  d.add_float("y", DA_OFFSET(ShapeExtent, y), desc_float_bits(0.5f));
  d.add_float("z", DA_OFFSET(ShapeExtent, z), desc_float_bits(0.5f));
}

void ShapeOffset::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(ShapeOffset, x), 0);
  d.add_float("y", DA_OFFSET(ShapeOffset, y), 0);
  d.add_float("z", DA_OFFSET(ShapeOffset, z), 0);
}

void ShapeRotation::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(ShapeRotation, x), 0, "", "in degrees");
  d.add_float("y", DA_OFFSET(ShapeRotation, y), 0, "", "in degrees");
  d.add_float("z", DA_OFFSET(ShapeRotation, z), 0, "", "in degrees");
}

void ShapeDesc::da_describe(da::TypeDesc& d)
{
  d.add_enum("type", DA_OFFSET(ShapeDesc, type), "CollisionShape.Type", "sphere");
  d.add_string32("rc_name", DA_OFFSET(ShapeDesc, rc_name), "", "Resource,Custom", "", "rc_class=CollisionGeometry2;");
  d.add_struct<ShapeExtent>("extent", DA_OFFSET(ShapeDesc, extent), "", "", "vector3f");
  d.add_struct<ShapeOffset>("offset", DA_OFFSET(ShapeDesc, offset), "collapsed_by_default=yes;",
                            "used only for compound-shapes", "vector3f");
  d.add_struct<ShapeRotation>("rotation", DA_OFFSET(ShapeDesc, rotation), "collapsed_by_default=yes;",
                              "used only for compound-shapes", "vector3f");
}

// The text defaults, an empty group and a mask of "*", match the values that set_defaults writes.
// Keep the two in step.
void CollisionDesc::da_describe(da::TypeDesc& d)
{
  d.add_tag("group", DA_OFFSET(CollisionDesc, group), "CollisionGroup", "", "",
            "comma-separated list of collision-groups object belongs to");
  d.add_tag("mask", DA_OFFSET(CollisionDesc, mask), "CollisionGroup", "*", "",
            "comma-separated list of collision-groups object collides with");
  d.add_array<ShapeDesc, 4>(DA_OFFSET(CollisionDesc, shape));
}

DA_DESCRIBE_TYPE(ShapeExtent, "extent", nullptr)
DA_DESCRIBE_TYPE(ShapeOffset, "offset", nullptr)
DA_DESCRIBE_TYPE(ShapeRotation, "rotation", nullptr)
DA_DESCRIBE_TYPE(ShapeDesc, "shape", nullptr)
DA_DESCRIBE_TYPE(CollisionDesc, "CollisionDesc", nullptr)

void CollisionDesc::set_defaults(CollisionDesc& desc)
{
  // This must come first: the mask below is parsed against the "CollisionGroup" set, and the shape
  // type refers to its enum by hash.
  ensure_collision_types();
  uint32_t groups = calc_hash("CollisionGroup");
  desc.group = da::TagSetValue(groups, 0);
  desc.mask = da::TagSetValue(groups, da::TagSet::parse("CollisionGroup", "*"));
  // The array is grown to four so that each slot can be written, and shrunk to zero at the end so
  // that the description starts without shapes.
  desc.shape.resize(4);
  for (uint32_t i = 0; i < 4; ++i) {
    ShapeDesc& s = desc.shape[i];
    s.type = da::EnumValue(calc_hash("CollisionShape.Type"));
    s.type.set_value(ShapeSphere);
    s.rc_name.assign("");
    s.extent = ShapeExtent();
    s.offset = ShapeOffset();
    s.rotation = ShapeRotation();
  }
  desc.shape.resize(0);
}

void CollisionDesc::register_class()
{
  da::register_factory("phys.CollisionDesc", &da::make_object<CollisionDesc>, &da_desc());
}

CollisionShape* create_shape_from_desc(const CollisionDesc& desc)
{
  uint32_t n = desc.shape.count();
  if (n == 0) {
    Log::error("CollisionShape", "collision description without shapes, no shape made\n");
    return nullptr;
  }
  // Carries over type, extent and placement. The translation is set after the rotation is built,
  // so the offset is in the body's axes and is not turned by the shape's own rotation.
  auto child_of = [](const ShapeDesc& s) {
    CompoundChild c;
    c.type = s.type.value();
    c.extent[0] = s.extent.x;
    c.extent[1] = s.extent.y;
    c.extent[2] = s.extent.z;
    c.xform = compound_child_rotation(s.rotation);
    c.xform.set_translation(Vector3(s.offset.x, s.offset.y, s.offset.z));
    return c;
  };
  if (n == 1) {
    const ShapeDesc& s = desc.shape[0];
    int32_t type = s.type.value();
    // These two types take their points from the geometry named by rc_name, and the extent is not
    // used.
    if (type == ShapeConvexHull || type == ShapeTriMesh) {
      const CollisionGeometry* g = find_geometry(s.rc_name.c_str());
      if (!g) return create_shape(ShapeSphere, 0.5f, 0.5f, 0.5f);
      if (type == ShapeConvexHull) return create_convex_hull_shape(g->positions(), g->vertex_count());
      return create_trimesh_shape(g->positions(), g->vertex_count(), g->indices(), g->triangle_count());
    }
    // Comparing with exactly zero works because untouched fields hold exactly 0. A box with offset
    // y = 0.25 counts as placed; one with all six values at zero takes the plain path below.
    bool placed = s.offset.x != 0.0f || s.offset.y != 0.0f || s.offset.z != 0.0f || s.rotation.x != 0.0f ||
                  s.rotation.y != 0.0f || s.rotation.z != 0.0f;
    // An offset or a turn places the one shape in its body as a compound's child is placed.
    if (placed && type >= ShapeSphere && type <= ShapeBox) return create_placed_shape(child_of(s));
    return create_shape(type, s.extent.x, s.extent.y, s.extent.z);
  }
  // Four slots are enough, since desc.shape is declared with a capacity of four. Only the first n
  // are filled, and n is passed along.
  CompoundChild children[4];
  for (uint32_t i = 0; i < n; ++i) children[i] = child_of(desc.shape[i]);
  return create_compound_shape(n, children);
}

} // namespace phys
