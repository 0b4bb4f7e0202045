// The entity's ways onto the skeletal mesh of one of its parts: hanging nodes on bones and sockets, and
// reading socket transforms by index.
#include "Core/core_FixedName.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_PartClass.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace game {

namespace {

// The part answers the named request with a pointer, and static_cast checks nothing at run time: a
// part class that answers "GetSkeletalMesh" must return a viz3::SkeletalMesh or null.
viz3::SkeletalMesh* query_skeletal_mesh(Handle mesh_part)
{
  static const FixedName request("GetSkeletalMesh");
  PartQuery q;
  q.request = request;
  return static_cast<viz3::SkeletalMesh*>(Entity::get_part_object(mesh_part, &q));
}

// The bound skeleton of the mesh, or null.
const MeshSkeleton* skeletal_data(const viz3::SkeletalMesh* sm)
{
  const MeshSkeletonInst* inst = sm ? sm->get_skeleton() : nullptr;
  return inst ? inst->data() : nullptr;
}

} // namespace

// Hangs the node on a mesh of the entity that owns the given part. An empty mesh_id picks the mesh
// part by its class, any other id picks the part with that id.
bool Entity::attach_to_skeletal_mesh(Handle part, Node3D* node, const FixedName& mesh_id, const char* name)
{
  Handle entity, mesh_part = InvalidHandle;
  from_part(&entity, part);
  if (mesh_id.c_str()[0] == '\0') {
    static const FixedName skeletal_class("SkeletalMesh");
    find_part_by_class(&mesh_part, entity, skeletal_class);
  } else if (entity != InvalidHandle) {
    find_part(&mesh_part, entity, mesh_id);
  }
  // mesh_part starts out invalid, so a search that found nothing and one skipped for an invalid
  // entity both end here.
  if (mesh_part == InvalidHandle) {
    Log::error("game.Entity", "entity has no SkeletalMesh-part \"%s\", aborting attach\n", mesh_id.c_str());
    return false;
  }
  viz3::SkeletalMesh* sm = query_skeletal_mesh(mesh_part);
  TASSERT(sm);
  if (!sm) return false;
  sm->attach_child(node, name);
  // Must follow attach_child, so that the node already hangs in its new place.
  node_rehung(node);
  return true;
}

// Writes the socket index of each name to out, or -1 for an unknown name or a mesh without
// skeleton data, and returns how many were found. A null mesh or array gives 0 and leaves out
// untouched.
uint32_t Entity::find_aliases(Handle mesh_part, uint32_t count, const char* const* names, int32_t* out)
{
  const viz3::SkeletalMesh* sm = query_skeletal_mesh(mesh_part);
  if (!sm || !count || !names || !out) return 0;
  const MeshSkeleton* d = skeletal_data(sm);
  uint32_t found = 0;
  for (uint32_t j = 0; j < count; ++j) {
    out[j] = d ? d->find_socket(names[j]) : -1;
    if (out[j] >= 0) ++found;
  }
  return found;
}

viz3::SkeletalMesh* Entity::get_skeletal_mesh(Handle mesh_part) { return query_skeletal_mesh(mesh_part); }

bool Entity::get_alias_xforms(Handle mesh_part, uint32_t count, const int32_t* indices, Matrix4* out)
{
  return get_alias_xforms(query_skeletal_mesh(mesh_part), count, indices, out);
}

// On false, out may be partly written: entries before the failing index already hold their
// transforms.
bool Entity::get_alias_xforms(const viz3::SkeletalMesh* sm, uint32_t count, const int32_t* indices, Matrix4* out)
{
  if (!sm) return false;
  // Asking for nothing succeeds even with null arrays, so this test has to precede the pointer
  // test.
  if (!count) return true;
  if (!indices || !out) return false;
  const Matrix4& local = sm->_local_xform;
  const MeshSkeletonInst* inst = sm->get_skeleton();
  const MeshSkeleton* d = inst ? inst->data() : nullptr;
  for (uint32_t j = 0; j < count; ++j) {
    if (!d) return false;
    // The -1 that find_aliases writes for an unknown name is caught here.
    if (indices[j] < 0 || uint32_t(indices[j]) >= d->socket_count()) {
      Log::error("game.Entity", "socket index %d of %u, no transform\n", indices[j], d->socket_count());
      return false;
    }
    const MeshSkeleton::Socket& s = d->socket(uint32_t(indices[j]));
    out[j] = s.frame;
    // A socket on the mesh itself needs only the mesh's local transform; for the others the
    // transform of the bone's part goes between that and the socket frame.
    if (s.bone == MeshSkeleton::MeshSocketBone) {
      Matrix4::premultiply(out[j], local);
      continue;
    }
    // The part of the bone's name, looked up once when the skeleton was read.
    const int32_t b = d->socket_part(uint32_t(indices[j]));
    if (b < 0) return false;
    Matrix4::premultiply(out[j], local * inst->get_part_xform(b));
  }
  return true;
}

} // namespace game
