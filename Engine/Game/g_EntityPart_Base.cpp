/*
 * Describes the members shared by part descriptions to the serializer, with their defaults, and
 * turns them into a placed node. The offset, rotation and scale become one matrix, and the node is
 * then hung on a socket, a bone or the entity's node with that matrix in its local transform. The
 * functions keep no state of their own; the result lives in the node's parent link and local
 * transform.
 */
#include "Engine/Game/g_EntityPart_Base.h"

#include <cmath>

#include "Engine/Game/g_Entity.h"
#include "visual3d/v3_Node3D.h"

namespace game {

DA_DESCRIBE_TYPE(PartAttach, "attach", "attach")
DA_DESCRIBE_TYPE(PartOffset, "offset", "offset")
DA_DESCRIBE_TYPE(PartRotation, "rotation", "rotation")
DA_DESCRIBE_TYPE(PartScale, "scale", "scale")
DA_DESCRIBE_TYPE(PartLocalXform, "local_xform", "local_xform")
DA_DESCRIBE_TYPE(PartBaseDesc, "part_Base", "game.EntityPart.Base.Desc")

void PartAttach::da_describe(da::TypeDesc& d)
{
  d.add_string32("target", DA_OFFSET(PartAttach, target), "", "", "part-ID which expected to be SkeletalMesh");
  d.add_string64("locator", DA_OFFSET(PartAttach, locator), "");
}

namespace {
// Fits a struct with float members x, y and z. The default is a parameter because a neutral scale
// is 1 while a neutral offset or angle is 0.
template <class V>
void describe_vector3f(da::TypeDesc& d, float def)
{
  d.add_float("x", DA_OFFSET(V, x), da::float_default(def));
  d.add_float("y", DA_OFFSET(V, y), da::float_default(def));
  d.add_float("z", DA_OFFSET(V, z), da::float_default(def));
}
} // namespace

void PartOffset::da_describe(da::TypeDesc& d) { describe_vector3f<PartOffset>(d, 0.0f); }
void PartRotation::da_describe(da::TypeDesc& d) { describe_vector3f<PartRotation>(d, 0.0f); }
void PartScale::da_describe(da::TypeDesc& d) { describe_vector3f<PartScale>(d, 1.0f); }

void PartLocalXform::da_describe(da::TypeDesc& d)
{
  d.add_struct<PartOffset>(nullptr, DA_OFFSET(PartLocalXform, offset), "vector3f");
  d.add_struct<PartRotation>(nullptr, DA_OFFSET(PartLocalXform, rotation), "vector3f");
  d.add_struct<PartScale>(nullptr, DA_OFFSET(PartLocalXform, scale), "vector3f");
}

void PartBaseDesc::da_describe(da::TypeDesc& d)
{
  d.add_string32("spawn_event", DA_OFFSET(PartBaseDesc, spawn_event), "", "", "event to fire on entity spawn");
  d.add_struct<PartAttach>(nullptr, DA_OFFSET(PartBaseDesc, attach));
  d.add_struct<PartLocalXform>(nullptr, DA_OFFSET(PartBaseDesc, local_xform));
}

Matrix4 build_local_xform(const PartLocalXform& lx, bool with_rotation)
{
  Matrix4 l = Matrix4::scale_matrix(Vector3{lx.scale.x, lx.scale.y, lx.scale.z});
  if (with_rotation) {
    const float ax = lx.rotation.x * PartDegToRad, ay = lx.rotation.y * PartDegToRad, az = lx.rotation.z * PartDegToRad;
    const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
    const float cz = std::cos(az), sz = std::sin(az);
    // Rz x Ry x Rx, by rows.
    const float r[3][3] = {
        {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
        {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
        {-sy, cy * sx, cy * cx},
    };
    // Multiplying column c by the scale of axis c gives R x S, so the scale acts before the turn.
    // With rotation.z = 90 and scale.x = 2, cell (0, 0) is 0 and cell (1, 0) is 2, which takes the
    // point (1, 0, 0) to (0, 2, 0) before the offset.
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 3; ++c) l(row, c) = r[row][c] * (c == 0 ? lx.scale.x : c == 1 ? lx.scale.y : lx.scale.z);
  }
  // Written straight into the finished matrix, so the offset is neither scaled nor turned.
  l.set_translation(Vector3{lx.offset.x, lx.offset.y, lx.offset.z});
  return l;
}

bool place_part_node(Handle part, Node3D* node, Node3D* entity_node, const PartBaseDesc& desc, const Matrix4& local)
{
  if (!node) return false;
  // A mesh with no such bone or socket leaves the node as it was: unparented tells the attach failed.
  if (node->_parent) node->detach();
  if (desc.attach.locator.c_str()[0]) {
    // Success needs both a true result and a parent link; if either is missing, the node gets the
    // plain local transform below and the caller is told false.
    if (Entity::attach_to_skeletal_mesh(part, node, desc.attach.target, desc.attach.locator.c_str()) && node->_parent) {
      // The attach set the socket's frame (identity on a bone); the part's own transform comes after it.
      node->set_local_xform(node->_local_xform * local);
      return true;
    }
    node->set_local_xform(local);
    return false;
  }
  node->set_local_xform(local);
  if (entity_node) entity_node->attach(node);
  // With no entity node the result is false although no attach was tried, and the node stays
  // without a parent.
  return entity_node != nullptr;
}

void detach_part_node(Node3D* node)
{
  if (node) node->detach();
}

} // namespace game
