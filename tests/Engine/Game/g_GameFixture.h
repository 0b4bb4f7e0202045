#pragma once
// What the entity-system tests share: a clean registry and prototype table per test, recording
// stand-ins for the engine part classes, and text configuration parsed into trees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/core_Hash.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"
#include "tests/support/support_RecordingPartClass.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace gametest {

// The engine's twenty classes as recording classes of the same type names.
class EngineStandIns {
public:
  EngineStandIns();
  ~EngineStandIns();
  support::RecordingPartClass& at(uint32_t i) { return *_classes[i]; }
  support::RecordingPartClass& by_name(const std::string& type_name);

private:
  std::vector<std::unique_ptr<support::RecordingPartClass>> _classes;
};

struct SkeletalPart {
  viz3::SkeletalMesh mesh;
  MeshSkeletonInst skeleton;
};

// A real skeletal-mesh part class of its own object type: each part a mesh on the entity's node, with a
// skeleton bound to one shared skeleton resource, handed out for "GetSkeletalMesh". The mesh of the n-th
// description sits at (0, 0, 10 n) under the entity.
class SkeletalPartClass : public game::PartClass {
public:
  explicit SkeletalPartClass(const MeshSkeleton* data) : _name("SkeletalMesh"), _pool(16), _data(data) {}
  const FixedName* type_name() const override { return &_name; }
  int32_t add_desc(const DataNode*) override { return _descs++; }
  void reload_desc(int32_t, const DataNode*) override {}
  void create(game::Handle* part, game::Handle entity, int32_t uid, Node3D* node, viz3::Scene*) override
  {
    *part = _pool.alloc();
    if (*part == game::InvalidHandle) return;
    SkeletalPart* p = _pool.get(*part);
    p->skeleton.bind(_data);
    p->mesh.set_skeleton(&p->skeleton);
    p->mesh.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, 10.0f * float(uid + 1)}));
    if (node) node->attach(&p->mesh);
    game::Entity::_part_owner.insert(*part, entity);
  }
  void destroy(game::Handle part, viz3::Scene*) override
  {
    if (SkeletalPart* p = _pool.get(part)) {
      p->mesh.release_children();
      p->mesh.detach();
    }
    game::Entity::_part_owner.remove(part);
    _pool.release(part);
  }
  void purge_zombies() override { _pool.purge(); }
  void* query(game::Handle part, game::PartQuery* q) override
  {
    SkeletalPart* p = _pool.get(part);
    return p && q && q->request.hash() == calc_hash("GetSkeletalMesh") ? &p->mesh : nullptr;
  }

private:
  FixedName _name;
  game::ObjectPool<SkeletalPart, game::otSkeletalMesh> _pool;
  const MeshSkeleton* _data;
  int32_t _descs = 0;
};

class GameTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
  }
  void TearDown() override
  {
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
  }

  // The root of a tree parsed from configuration text (the tree lives as long as the fixture).
  const DataNode* parse(const std::string& text)
  {
    _trees.push_back(std::make_unique<DataTree>());
    DataParser p;
    EXPECT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "test"))
        << p.last_error();
    return _trees.back()->root_node();
  }

private:
  std::vector<std::unique_ptr<DataTree>> _trees;
};

} // namespace gametest
