#pragma once
// A skeletal-mesh part class of the least kind for the benchmarks: a mesh on the entity's node over its
// own skeleton of the two-bone bar, with a motion mixer driving it, answering "GetSkeletalMesh",
// "GetHierarchy" and "GetSkeletalMotionArray". No resource or render device is needed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/core_FixedName.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"
#include "animation/ani_MotionMixer.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace bench {

// The two-bone bar's skeleton ("Bar Lower", "Bar Upper") with the sockets "root" and "tip", loaded
// from its record once.
inline MeshSkeleton& bar_skeleton()
{
  static MeshSkeleton* s = [] {
    pack::MeshSkeletonDesc d = pack::generate_two_bone_bar(0.25f, 1.0f).skeleton;
    d.sockets.push_back(pack::MeshSkeletonSocket{"root", 0, {0, 0.25f, 0}, {0, 0, 0}});
    const std::vector<uint8_t> bytes =
        support::record_vector("MeshSkeleton", MeshSkeleton::Version, pack::write_MeshSkeleton(d));
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    auto* sk = new MeshSkeleton("bench.bar");
    if (!sk->load(in)) std::abort();
    return sk;
  }();
  return *s;
}

struct BarMesh {
  viz3::SkeletalMesh mesh;
  MeshSkeletonInst skeleton;
  ani2::MotionMixer mixer;
  ani2::Pose pose;

  // On its own instance of the bar, at the rest pose, the mixer handing its mix to the mesh.
  void bind()
  {
    skeleton.bind(&bar_skeleton());
    mesh.set_skeleton(&skeleton);
    mesh.get_rest_pose(pose);
    mixer.clear_sources();
    mixer.set_target(&mesh, &pose);
  }
};

class SkeletalPartClass final : public game::PartClass {
public:
  explicit SkeletalPartClass(uint32_t capacity) : _name("SkeletalMesh"), _pool(capacity) {}
  const FixedName* type_name() const override { return &_name; }
  int32_t add_desc(const DataNode*) override { return 0; }
  void reload_desc(int32_t, const DataNode*) override {}
  void create(game::Handle* part, game::Handle entity, int32_t, Node3D* node, viz3::Scene*) override
  {
    *part = _pool.alloc();
    BarMesh* m = _pool.get(*part);
    if (!m) return;
    m->bind();
    if (node) node->attach(&m->mesh);
    game::Entity::_part_owner.insert(*part, entity);
  }
  void destroy(game::Handle part, viz3::Scene*) override
  {
    if (BarMesh* m = _pool.get(part)) {
      m->mixer.clear_sources();
      m->mixer.set_target(nullptr, nullptr);
      m->mesh.detach();
    }
    game::Entity::_part_owner.remove(part);
    _pool.release(part);
  }
  void purge_zombies() override { _pool.purge(); }
  // As the engine's own part classes answer it: from the pool.
  bool holds_live(game::Handle part) const override
  {
    return part != game::InvalidHandle && game::handle_type(part) == game::otSkeletalMesh &&
           game::handle_index(part) < _pool.capacity() && _pool.is_valid(part);
  }
  void* query(game::Handle part, game::PartQuery* q) override
  {
    BarMesh* m = _pool.get(part);
    if (!m) return nullptr;
    if (game::is_request(q, game::Request::GetSkeletalMesh)) return &m->mesh;
    if (game::is_request(q, game::Request::GetHierarchy)) return &m->skeleton;
    if (game::is_request(q, game::Request::GetSkeletalMotionArray)) return &m->mixer;
    return nullptr;
  }
  BarMesh* get(game::Handle part) { return _pool.get(part); }

private:
  FixedName _name;
  game::ObjectPool<BarMesh, game::otSkeletalMesh> _pool;
};

} // namespace bench
