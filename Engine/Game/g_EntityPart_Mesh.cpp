#include "Engine/Game/g_EntityPart_Mesh.h"

#include "Core/core_HString.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace game {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void StaticMeshPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("rc_name", DA_OFFSET(StaticMeshPartDesc, rc_name), "", "", "StaticMesh resource name");
  d.add_bool("initially_visible", DA_OFFSET(StaticMeshPartDesc, initially_visible), 1);
  d.add_int("priority", DA_OFFSET(StaticMeshPartDesc, priority), 0, "", "relative vizualization priority");
}

void StaticScenePartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("rc_name", DA_OFFSET(StaticScenePartDesc, rc_name), "", "", "StaticScene resource name");
  d.add_bool("initially_visible", DA_OFFSET(StaticScenePartDesc, initially_visible), 1);
}

void SkeletalMeshPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("host", DA_OFFSET(SkeletalMeshPartDesc, host), "", "",
                 "part-ID of skeletal-mesh part, which skeleton to use");
  d.add_string32("rc_name", DA_OFFSET(SkeletalMeshPartDesc, rc_name), "", "", "SkeletalMesh resource name");
  d.add_bool("initially_visible", DA_OFFSET(SkeletalMeshPartDesc, initially_visible), 1);
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(StaticMeshPartDesc, "part_StaticMesh", "game.EntityPart.StaticMesh.Desc")
DA_DESCRIBE_TYPE(StaticScenePartDesc, "part_StaticScene", "game.EntityPart.StaticScene.Desc")
DA_DESCRIBE_TYPE(SkeletalMeshPartDesc, "part_SkeletalMesh", "game.EntityPart.SkeletalMesh.Desc")

namespace {

// The skeleton of the mesh when it has one bound to its resource.
MeshSkeletonInst* mesh_part_skeleton(const SkeletalMeshPart& p)
{
  MeshSkeletonInst* s = p.mesh.get_skeleton();
  return s && s->data() ? s : nullptr;
}

// W x Lm: the entity's world transform times the mesh node's local one.
Matrix4 mesh_part_base_xform(Handle part, const SkeletalMeshPart& p)
{
  Handle entity;
  Entity::from_part(&entity, part);
  Matrix4 w;
  Entity::get_world_xform(&w, entity);
  return w * p.mesh._local_xform;
}

// Lets go of a skeleton the mesh does not own; nodes hanging on its bones come off it first, keeping
// their placement, since the skeleton may be deleted by its owner next.
void release_shared_skeleton(viz3::SkeletalMesh& mesh)
{
  MeshSkeletonInst* s = mesh.get_skeleton();
  for (uint32_t i = mesh._children.count(); s && i-- > 0;)
    if (mesh._children[i]->_attach_obj == s) mesh._children[i]->detach();
  mesh.release_skeleton();
}

} // namespace

namespace EntityPart {

// --- static mesh ---

StaticMesh* StaticMesh::get_class()
{
  static StaticMesh the_class;
  return &the_class;
}

void StaticMesh::set_visible(Handle part, bool visible)
{
  get_class()->with_part(part, 0, [visible](viz3::StaticMesh& m) {
    m.set_hidden(!visible);
    return 0;
  });
}

void StaticMesh::construct(viz3::StaticMesh& mesh, const StaticMeshPartDesc& d, const PartContext& ctx)
{
  const Matrix4 local = build_local_xform(d.local_xform);
  // Binding resets the local transform, so it comes first; an unknown name leaves the node without mesh.
  mesh.set_mesh(d.rc_name.c_str());
  mesh.set_xform(local);
  mesh.set_priority(10000 + d.priority);
  mesh.set_hidden(!d.initially_visible);
  place_part_node(ctx.part, &mesh, ctx.entity_node, d, local);
  if (ctx.scene) ctx.scene->add(&mesh);
}

void StaticMesh::teardown(viz3::StaticMesh& mesh, Handle, viz3::Scene* scene)
{
  detach_part_node(&mesh);
  if (scene) scene->remove(&mesh);
  mesh.release();
}

// --- static scene ---

StaticScene* StaticScene::get_class()
{
  static StaticScene the_class;
  return &the_class;
}

void StaticScene::construct(viz3::StaticScene& scene, const StaticScenePartDesc& d, const PartContext& ctx)
{
  // A name the cache does not have leaves the scene empty; placing and showing it then change nothing.
  scene.load(d.rc_name.c_str());
  const Matrix4 w = ctx.entity_node ? ctx.entity_node->get_world_xform() : Matrix4();
  scene.set_xform(w * build_local_xform(d.local_xform));
  scene.set_visible(d.initially_visible);
}

// --- skeletal mesh ---

SkeletalMesh* SkeletalMesh::get_class()
{
  static SkeletalMesh the_class;
  return &the_class;
}

void SkeletalMesh::construct(SkeletalMeshPart& p, const SkeletalMeshPartDesc& d, const PartContext& ctx)
{
  p.guest_count = 0;
  p.host = nullptr;
  // Every construction starts the mixer empty: an entry reused without a mesh keeps nothing of the part
  // it held before, and the mixer drives a mesh only once one is bound.
  p.mixer.clear_sources();
  p.mixer.clear_meshes();
  p.mixer.set_target(nullptr, nullptr);
  p.flags = 0;
  if (d.rc_name.c_str()[0]) {
    const Matrix4 local = build_local_xform(d.local_xform);
    if (p.mesh.set_mesh(d.rc_name.c_str())) {
      p.mesh.set_motive_bone(0);
      p.flags |= SkeletalMeshPart::FlagConstructed;
      p.mesh.get_rest_pose(p.pose);
    }
    if (p.mesh._parent) p.mesh.detach();
    p.mesh.set_local_xform(local);
    if (ctx.entity_node) ctx.entity_node->attach(&p.mesh);
    if (ctx.scene) ctx.scene->add(&p.mesh);
    if (p.constructed()) p.mixer.set_target(&p.mesh, &p.pose);
    p.mesh.set_hidden(!d.initially_visible);
  }
  if (d.host.c_str()[0]) share_host_skeleton(p, d, ctx.part);
}

void SkeletalMesh::share_host_skeleton(SkeletalMeshPart& p, const SkeletalMeshPartDesc& d, Handle part)
{
  Handle entity, host_part = InvalidHandle;
  Entity::from_part(&entity, part);
  Entity::find_part(&host_part, entity, d.host);
  if (host_part == InvalidHandle) return;
  // A part of another type fails the pool's type check: treated as not found.
  SkeletalMeshPart* host = get(host_part);
  if (!host || host == &p) return;
  // A full host refuses before the guest gives up its own skeleton.
  if (host->guest_count >= SkeletalMeshPart::MaxGuests || host->mixer.mesh_count() >= ani2::MotionMixer::MaxMeshes) {
    Log::error(Channel, "{%u.%u} host \"%s\" has %u guests already, keeping own skeleton\n", handle_index(part),
               handle_generation(part), d.host.c_str(), host->guest_count);
    return;
  }
  // Through the host's node, which hands its guests the new skeleton when its package reloads in place.
  if (!p.mesh.share_skeleton(&host->mesh)) p.mesh.set_skeleton(host->mesh.get_skeleton());
  host->guests[host->guest_count++] = &p;
  host->mixer.add_mesh(&p.mesh);
  p.host = host;
}

void SkeletalMesh::teardown(SkeletalMeshPart& p, Handle, viz3::Scene* scene)
{
  // As a host: guests stay in their entity, without a skeleton.
  for (uint32_t i = 0; i < p.guest_count; ++i) {
    release_shared_skeleton(p.guests[i]->mesh);
    p.guests[i]->host = nullptr;
    p.guests[i] = nullptr;
  }
  p.guest_count = 0;
  p.mixer.clear_meshes();
  // As a guest.
  if (SkeletalMeshPart* host = p.host) {
    host->mixer.remove_mesh(&p.mesh);
    uint32_t k = 0;
    for (uint32_t i = 0; i < host->guest_count; ++i)
      if (host->guests[i] != &p) host->guests[k++] = host->guests[i];
    for (uint32_t i = k; i < host->guest_count; ++i) host->guests[i] = nullptr;
    host->guest_count = k;
    release_shared_skeleton(p.mesh);
    p.host = nullptr;
  }
  detach_part_node(&p.mesh);
  if (scene) scene->remove(&p.mesh);
  p.mesh.release_meshes();
  // An owned skeleton goes with the mesh, so a reused entry without a mesh answers for no bones.
  p.mesh.release_skeleton();
  p.mixer.clear_sources();
  p.mixer.set_target(nullptr, nullptr);
  p.flags = 0;
}

void* SkeletalMesh::query(Handle part, PartQuery* q)
{
  if (!q) return nullptr;
  SkeletalMeshPart* p = get(part);
  if (!p) return nullptr;
  if (is_request(q, Request::GetSkeletalMesh)) return p->constructed() ? &p->mesh : nullptr;
  if (is_request(q, Request::GetSkeletalMotionArray)) return &p->mixer;
  if (is_request(q, Request::GetHierarchy)) return p->constructed() ? mesh_part_skeleton(*p) : nullptr;
  return nullptr;
}

void SkeletalMesh::dump(Handle part, uint32_t indent)
{
  const SkeletalMeshPart* p = get(part);
  if (!p) return;
  const uint32_t n = indent + 2;
  if (p->constructed() && p->mesh.data())
    Log::printf("%*src.name : \"%s\"\n", int(n), "", p->mesh.data()->name().c_str());
  else
    Log::printf("%*s<not-constructed>\n", int(n), "");
}

Matrix4 SkeletalMesh::get_xform(Handle part)
{
  return get_class()->with_part(part, Matrix4(), [](SkeletalMeshPart& p) { return p.mesh._local_xform; });
}

void SkeletalMesh::set_xform(Handle part, const Matrix4& m)
{
  get_class()->with_part(part, 0, [&m](SkeletalMeshPart& p) {
    p.mesh.set_local_xform(m);
    return 0;
  });
}

void SkeletalMesh::set_visible(Handle part, bool visible)
{
  get_class()->with_part(part, 0, [visible](SkeletalMeshPart& p) {
    p.mesh.set_hidden(!visible);
    return 0;
  });
}

int32_t SkeletalMesh::set_skin(Handle part, const char* skin_name)
{
  get_class()->with_part(part, 0, [skin_name](SkeletalMeshPart& p) {
    p.mesh.set_skin(skin_name ? skin_name : "");
    return 0;
  });
  return 0;
}

bool SkeletalMesh::get_bone_xform(Handle part, const char* bone_name, Matrix4* out)
{
  return get_class()->with_part(part, false, [&](SkeletalMeshPart& p) {
    MeshSkeletonInst* s = mesh_part_skeleton(p);
    if (!s || !out) return false;
    const int32_t b = s->data()->find_part(bone_name);
    if (b < 0) {
      Log::warning(Channel, "{%u.%u} skeleton has no bone named \"%s\", returning identity-xform\n",
                   handle_index(part), handle_generation(part), bone_name ? bone_name : "");
      out->set_identity();
      return false;
    }
    *out = mesh_part_base_xform(part, p) * s->get_part_xform(b);
    return true;
  });
}

bool SkeletalMesh::get_socket_xform(Handle part, const char* socket_name, Matrix4* out)
{
  return get_class()->with_part(part, false, [&](SkeletalMeshPart& p) {
    MeshSkeletonInst* s = mesh_part_skeleton(p);
    if (!s || !out) return false;
    const MeshSkeleton* d = s->data();
    const int32_t i = d->find_socket(socket_name);
    if (i < 0) {
      Log::warning(Channel, "{%u.%u} skeleton has no socket named \"%s\"\n", handle_index(part),
                   handle_generation(part), socket_name ? socket_name : "");
      return false;
    }
    const MeshSkeleton::Socket& sock = d->socket(uint32_t(i));
    // A socket on the mesh itself has no bone between the mesh and its frame.
    if (sock.bone == MeshSkeleton::MeshSocketBone) {
      *out = mesh_part_base_xform(part, p) * sock.frame;
      return true;
    }
    const int32_t b = sock.bone >= 0 && uint32_t(sock.bone) < d->bone_count() ? d->find_part(d->bone(uint32_t(sock.bone)).name) : -1;
    if (b < 0) {
      Log::warning(Channel, "{%u.%u} skeleton socket \"%s\" has invalid bone-index\n", handle_index(part),
                   handle_generation(part), socket_name);
      return false;
    }
    *out = mesh_part_base_xform(part, p) * s->get_part_xform(b) * sock.frame;
    return true;
  });
}

void SkeletalMesh::prepare_render(Handle part)
{
  get_class()->with_part(part, 0, [](SkeletalMeshPart& p) {
    p.mesh.prepare_render();
    return 0;
  });
}

PassPackets SkeletalMesh::get_pass_packets(Handle part, uint32_t pass_hash)
{
  return get_class()->with_part(part, PassPackets{}, [pass_hash](SkeletalMeshPart& p) {
    const viz3::PassRange* r = p.mesh.find_pass_range(pass_hash);
    if (!r || !r->count || r->first + r->count > p.mesh._packets.count()) return PassPackets{};
    return PassPackets{&p.mesh._packets[r->first], r->count};
  });
}

void SkeletalMesh::remove_pass(Handle part, uint32_t pass_hash)
{
  get_class()->with_part(part, 0, [pass_hash](SkeletalMeshPart& p) {
    for (uint32_t i = 0; i < p.mesh._pass_ranges.count(); ++i)
      if (p.mesh._pass_ranges[i].name.hash() == pass_hash) {
        p.mesh._pass_ranges.remove(i);
        break;
      }
    return 0;
  });
}

} // namespace EntityPart
} // namespace game
