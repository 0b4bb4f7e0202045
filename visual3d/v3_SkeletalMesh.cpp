#include "visual3d/v3_SkeletalMesh.h"

#include <algorithm>
#include <strings.h>

#include "Core/core_HString.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "resources/rc_ResourceCache.h"

namespace viz3 {

namespace {

constexpr const char* SkeletalMeshChannel = "viz3.SkeletalMesh";
constexpr const char* SkeletalAttachChannel = "SkeletalMesh";

// Reports a failed check under the condition it names.
void skeletal_mesh_misuse(const char* condition)
{
  if (assert_failed(condition, "", __FILE__, __LINE__, false)) TARNIS_BREAK();
}

} // namespace

SkeletalMesh::SkeletalMesh() : _meshes(&mem::tmp_mem()), _guests(&mem::tmp_mem()) {}

SkeletalMesh::~SkeletalMesh()
{
  if (_data) _data->remove_user(this);
  leave_host();
  drop_skeleton();
  // The node's lists share the instances' render objects, which go with the instances.
  clear_render_lists();
  _meshes.clear();
}

void SkeletalMesh::clear_render_lists()
{
  _pass_ranges.clear();
  _packets.clear();
}

bool SkeletalMesh::set_mesh(const char* name)
{
  Resource* r = ResourceCache::instance().get(SkeletalMesh3::class_name(), HString(name ? name : ""));
  if (!r) return false;
  show(static_cast<SkeletalMesh3*>(r), false);
  _fixed_bounds = 0;
  return true;
}

void SkeletalMesh::show(SkeletalMesh3* data, bool keep_place)
{
  // A reload in place keeps what hangs on the bones there; otherwise, before the node moves to the
  // identity below, children on the old bones come off where they were.
  const bool rehang = keep_place && _owns_skeleton && _skeleton;
  // A guest reloaded in place keeps the host's skeleton: the host's own reload hands it the new one.
  const bool stay_guest = keep_place && _host;
  if (!rehang && !stay_guest) drop_skeleton();
  if (_data != data) {
    if (_data) _data->remove_user(this);
    data->add_user(this);
  }
  _data = data;
  clear_render_lists();
  const uint32_t parts = _data->part_count();
  if (_meshes.count() > parts) _meshes.remove(parts, _meshes.count() - parts);
  if (_meshes.count() < parts && _meshes.add(parts - _meshes.count()) == ArrayFailed) {
    Log::error(SkeletalMeshChannel, "no memory for %u mesh instances of \"%s\"\n", parts, _data->name().c_str());
    _meshes.clear();
  }
  for (uint32_t i = 0; i < _meshes.count(); ++i) {
    SkeletalMesh3::Part& part = _data->part(i);
    MeshInst& inst = _meshes[i];
    if (!inst.bind(&part.mesh)) continue;
    if (!part.skins.count() || !part.skins[0].presets.count()) {
      Log::error(SkeletalMeshChannel, "\"%s\": part [%u] \"%s\" has no skin with presets, not shown\n",
                 _data->name().c_str(), i, part.name ? part.name : "");
      continue;
    }
    inst.build(part.skins[0].presets.begin(), part.skins[0].presets.count());
    if (!keep_place) set_local_xform(Matrix4());
    inst.merge_render_lists(&_pass_ranges, &_packets);
  }

  if (rehang) {
    replace_skeleton();
  } else if (!stay_guest) {
    leave_host();
    _skeleton = new MeshSkeletonInst();
    _owns_skeleton = 1;
    const char* skeleton = _data->skeleton_name();
    if (_skeleton->bind_by_name(skeleton)) {
      for (uint32_t i = 0; i < _skeleton->part_count(); ++i) _skeleton->set_part_xform(i, _skeleton->part_rest_xform(i));
    } else {
      Log::error(SkeletalMeshChannel, "FAILED to construct skeleton from \"%s\"\n", skeleton ? skeleton : "");
    }
  }
  update_skin();
}

void SkeletalMesh::replace_skeleton()
{
  MeshSkeletonInst* old = _skeleton;
  MeshSkeletonInst* fresh = new MeshSkeletonInst();
  const char* skeleton = _data ? _data->skeleton_name() : nullptr;
  const bool bound = fresh->bind_by_name(skeleton);
  if (bound) {
    for (uint32_t i = 0; i < fresh->part_count(); ++i) fresh->set_part_xform(i, fresh->part_rest_xform(i));
  } else {
    Log::error(SkeletalMeshChannel, "FAILED to construct skeleton from \"%s\"\n", skeleton ? skeleton : "");
  }
  // This node's children on the bones and its guests' move over while the old skeleton still answers
  // for where they are.
  auto rehang = [&](SkeletalMesh& on) {
    for (uint32_t i = on._children.count(); i-- > 0;) {
      Node3D* c = on._children[i];
      if (c->_attach_obj != old) continue;
      // By the bone's name while the old skeleton still has its data; its own resource reloaded first
      // unbinds it, and then the bone of the same place is taken.
      const char* name = old->part_name(uint32_t(c->_attach_part));
      const int32_t bone = !bound ? -1
                           : name ? fresh->find_part(name)
                           : uint32_t(c->_attach_part) < fresh->part_count() ? c->_attach_part : -1;
      if (bone < 0) {
        c->detach();
        continue;
      }
      c->_attach_obj = fresh;
      c->_attach_part = bone;
      c->invalidate();
    }
  };
  rehang(*this);
  for (SkeletalMesh* g : _guests) {
    rehang(*g);
    g->_skeleton = fresh;
    g->_skin_stale = 1;
  }
  _skeleton = fresh;
  _owns_skeleton = 1;
  delete old;
}

bool SkeletalMesh::share_skeleton(SkeletalMesh* host)
{
  if (!host || host == this || host->_host || !host->_owns_skeleton || !host->_skeleton) return false;
  set_skeleton(host->_skeleton);
  SkeletalMesh* self = this;
  if (host->_guests.add(1, &self) == ArrayFailed) return false;
  _host = host;
  return true;
}

void SkeletalMesh::leave_host()
{
  if (!_host) return;
  Array<SkeletalMesh*>& list = _host->_guests;
  for (uint32_t i = 0; i < list.count(); ++i)
    if (list[i] == this) {
      list.remove(i);
      break;
    }
  _host = nullptr;
}

void SkeletalMesh::resource_changing()
{
  // The packets name presets and buffers of the old content: given back before it is freed.
  clear_render_lists();
  for (MeshInst& inst : _meshes) inst.release();
}

void SkeletalMesh::resource_reloaded()
{
  if (_data) show(_data, true);
}

void SkeletalMesh::resource_gone()
{
  // The skeleton stays, with what hangs on it; unbound if its own resource went too.
  release_meshes();
}

void SkeletalMesh::set_skin(const char* name)
{
  clear_render_lists();
  for (uint32_t i = 0; i < _meshes.count(); ++i) {
    if (_data && i < _data->part_count()) {
      SkeletalMesh3::Part& part = _data->part(i);
      for (SkeletalMesh3::Skin& skin : part.skins) {
        if (skin.name && name && strcasecmp(skin.name, name) == 0) {
          if (skin.presets.count()) _meshes[i].build(skin.presets.begin(), skin.presets.count());
          break;
        }
      }
    }
    _meshes[i].merge_render_lists(&_pass_ranges, &_packets);
  }
  _skin_stale = 1;
}

void SkeletalMesh::release_meshes()
{
  // The node's copies would name the render objects the instances give back.
  clear_render_lists();
  for (MeshInst& inst : _meshes) inst.release();
  if (_data) _data->remove_user(this);
  _data = nullptr;
}

const HString& SkeletalMesh::type_name() const
{
  // Its own name: dispatch on "viz3.StaticMesh" would treat a skinned node as a static mesh.
  static const HString name("viz3.SkeletalMesh");
  return name;
}

void SkeletalMesh::draw_immediate(void*, uint32_t) { skeletal_mesh_misuse("non-RHI render not supported"); }

bool SkeletalMesh::check_skeleton() const
{
  if (_skeleton) return true;
  skeletal_mesh_misuse("_skeleton");
  return false;
}

void SkeletalMesh::drop_skeleton()
{
  if (_owns_skeleton && _skeleton) {
    // Children hanging on the bones, here and on the guests, would keep a pointer into the deleted
    // skeleton; the guests would draw with it.
    auto let_go = [this](SkeletalMesh& on) {
      for (uint32_t i = on._children.count(); i-- > 0;)
        if (on._children[i]->_attach_obj == _skeleton) on._children[i]->detach();
    };
    let_go(*this);
    for (SkeletalMesh* g : _guests) {
      let_go(*g);
      g->_skeleton = nullptr;
      g->_owns_skeleton = 1;
      g->_host = nullptr;
    }
    _guests.clear();
    delete _skeleton;
  }
  _skeleton = nullptr;
}

bool SkeletalMesh::set_skeleton(MeshSkeletonInst* skeleton)
{
  leave_host();
  drop_skeleton();
  _skeleton = skeleton;
  _owns_skeleton = skeleton ? 0 : 1;
  return true;
}

void SkeletalMesh::release_skeleton()
{
  leave_host();
  drop_skeleton();
  _owns_skeleton = 1;
}

void SkeletalMesh::update_skin()
{
  if (!check_skeleton()) return;
  const uint32_t n = _skeleton->part_count();
  if (!_skeleton->data()) {
    Log::error(SkeletalMeshChannel, "skeleton not bound, skin not updated\n");
    return;
  }
  if (n > MaxBones) {
    Log::error(SkeletalMeshChannel, "skeleton of %u bones exceeds %u, skin not updated\n", n, MaxBones);
    return;
  }
  // One scratch for every mesh (main thread only), so a skin update neither allocates nor clears 16 KB.
  static Matrix4 scratch[MaxBones];
  _skeleton->skin_matrices(scratch, n);
  for (MeshInst& inst : _meshes)
    if (inst.is_built()) inst.set_bone_matrices(scratch, n);
  _skin_stale = 0;
}

void SkeletalMesh::set_pose(MultiPartObject3D::Pose& pose)
{
  if (!_skeleton) return;
  pose.build_xforms();
  _skeleton->set_part_xforms(pose.xforms(), pose.part_count());
  update_skin();
}

void SkeletalMesh::blend_pose(const MultiPartObject3D::Pose& pose, float weight)
{
  if (!_skeleton) return;
  _skeleton->apply_pose(pose, weight);
  update_skin();
}

void SkeletalMesh::set_part_xform(uint32_t i, const Matrix4& m)
{
  if (!check_skeleton()) return;
  _skeleton->set_part_xform(i, m);
  _skin_stale = 1;
}

void SkeletalMesh::get_rest_pose(MultiPartObject3D::Pose& pose) const
{
  if (!_skeleton) return;
  const uint32_t n = _skeleton->part_count();
  pose.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Matrix4& rest = _skeleton->part_rest_xform(i);
    Quaternion q;
    Quaternion::from_matrix44(rest, &q);
    pose.set_part(i, q, rest.translation());
  }
}

bool SkeletalMesh::set_motive_bone(uint32_t relative)
{
  if (!check_skeleton()) return false;
  const uint32_t n = _skeleton->part_count();
  if (!n) {
    skeletal_mesh_misuse("motive_part_i < part_count()");
    return false;
  }
  return _skeleton->set_motive_part(relative, n - 1);
}

void SkeletalMesh::attach_child(Node3D* child, const char* name)
{
  if (!check_skeleton() || !child) return;
  const MeshSkeleton* d = _skeleton->data();
  int32_t bone = -1;
  Matrix4 frame;
  const int32_t s = d ? d->find_socket(name) : -1;
  if (s >= 0) {
    bone = d->socket(uint32_t(s)).bone;
    frame = d->socket(uint32_t(s)).frame;
  } else if (d) {
    bone = d->find_part(name);
  }
  child->set_local_xform(frame);
  if (bone == -1) {
    Log::error(SkeletalAttachChannel, "mesh-skeleton has no bone named \"%s\", ignoring attaching child\n",
               name ? name : "");
    return;
  }
  if (bone == MeshSkeleton::MeshSocketBone) {
    attach(child);
    return;
  }
  Node3D::attach_child(child, _skeleton, d->bone(uint32_t(bone)).name);
}

int32_t SkeletalMesh::add_tracker(const char* bone_name, uint32_t axis)
{
  if (!_skeleton) return -1;
  const MeshSkeleton* d = _skeleton->data();
  const int32_t bone = d ? d->find_part(bone_name) : -1;
  const Matrix4 reference = bone >= 0 ? d->inverse_bind(uint32_t(bone)) : Matrix4();
  return _skeleton->add_tracker(bone_name, reference, axis);
}

void SkeletalMesh::enable_tracker(uint32_t i, bool on)
{
  if (!check_skeleton()) return;
  if (on) _skeleton->enable_tracker(i);
  else _skeleton->disable_tracker(i);
}

Vector3 SkeletalMesh::tracker_target(uint32_t i) const
{
  if (!check_skeleton()) return Vector3{0.0f, 0.0f, 0.0f};
  return _skeleton->tracker_target(i);
}

void SkeletalMesh::update_tracker(uint32_t i, const Vector3& target, float weight)
{
  if (!check_skeleton()) return;
  const Matrix4 world = get_world_xform();
  _skeleton->update_tracker(i, world, target, weight);
  // The tracker turned a bone through the skeleton, past set_part_xform.
  _skin_stale = 1;
}

void SkeletalMesh::set_fixed_bounds(const AABB& box)
{
  _fixed_box = box;
  _fixed_bounds = 1;
  get_world_bounds(&_world_aabb);
  get_bounding_sphere(&_bsphere);
  _flags = uint16_t(_flags | FlagSphereCached | FlagBoundsCached);
}

void SkeletalMesh::get_bounding_sphere(Sphere* out) const
{
  if (!out) return;
  const Matrix4& w = const_cast<SkeletalMesh*>(this)->get_world_xform();
  if (_fixed_bounds) {
    const Vector3 h = _fixed_box.half_size();
    out->centre = w.translation();
    out->radius = std::max(h.x, std::max(h.y, h.z));
  } else if (_data) {
    float scale = 0.0f;
    for (int c = 0; c < 3; ++c) scale = std::max(scale, w.column(c).length());
    out->centre = w.transform_point(_data->sphere().centre);
    out->radius = scale * _data->sphere().radius;
  } else {
    *out = Sphere{};
    out->centre = w.translation();
  }
  out->radius_sq = out->radius * out->radius;
}

void SkeletalMesh::get_world_bounds(AABB* out) const
{
  if (!out) return;
  const Matrix4& w = const_cast<SkeletalMesh*>(this)->get_world_xform();
  if (_fixed_bounds) {
    const Vector3 h = _fixed_box.half_size(), t = w.translation();
    out->min_pt = t - h;
    out->max_pt = t + h;
  } else if (_data) {
    *out = _data->box().transformed(w);
  } else {
    out->min_pt = out->max_pt = w.translation();
  }
}

void SkeletalMesh::prepare_render()
{
  const Matrix4& world = get_world_xform();
  if (_skin_stale) {
    update_skin();
    // Once per change: a skeleton that cannot skin is reported once, not every frame.
    _skin_stale = 0;
  }
  static const FixedName world_name("World");
  for (MeshInst& inst : _meshes)
    if (inst.is_built()) inst.set_unique_prop(world_name, world.m);
}

void SkeletalMesh::dump(uint32_t indent) const
{
  if (_data) Log::printf("%*src.name : \"%s\"\n", int(indent), "", _data->name().c_str());
  else Log::printf("%*s<not-constructed>\n", int(indent), "");
}

} // namespace viz3
