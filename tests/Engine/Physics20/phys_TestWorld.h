#pragma once
// A real physics world per test, started from a text configuration, with the objects and shapes the
// test makes released before the world goes and the world scale put back afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "tests/support/support_CaptureLog.h"

namespace phystest {

constexpr float kFrameMs = 1000.0f / 60.0f;

// Parses a text configuration; the tree's root stands for the module's node.
struct ConfigTree {
  DataTree tree;
  explicit ConfigTree(const std::string& snippet)
  {
    // A snippet ends at its last value; the reader wants the line end that closes a file's last line.
    std::string text = snippet + "\n";
    DataParser parser;
    bool ok = parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "config");
    EXPECT_TRUE(ok) << text;
  }
  const DataNode* node() const { return tree.root_node(); }
};

class WorldTest : public ::testing::Test {
protected:
  // Starts the world; "scale" in the text sets the world scale. Quiet unless the caller captures.
  void start(const std::string& config = "", bool quiet = true)
  {
    ConfigTree cfg(config);
    std::unique_ptr<support::CaptureLog> log(quiet ? new support::CaptureLog : nullptr);
    ASSERT_TRUE(PhysWorld::instance().initialize(cfg.node()));
  }
  void TearDown() override
  {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) phys::destroy_object(*it);
    objects.clear();
    shapes.clear();
    support::CaptureLog quiet;
    if (PhysWorld::instance().initialized()) PhysWorld::instance().uninitialize();
    phys::world_scale = 1.0f;
  }

  PhysWorld& world() { return PhysWorld::instance(); }
  void step(int frames, float ms = kFrameMs)
  {
    for (int i = 0; i < frames; ++i) world().on_update(ms);
  }

  phys::CollisionShape* keep(phys::CollisionShape* s)
  {
    EXPECT_NE(s, nullptr);
    shapes.emplace_back(s);
    return s;
  }
  phys::CollisionShape* box(float x, float y, float z) { return keep(phys::create_shape(phys::ShapeBox, x, y, z)); }
  phys::CollisionShape* sphere(float r) { return keep(phys::create_shape(phys::ShapeSphere, r, r, r)); }

  template <class T>
  T* own(T* o)
  {
    EXPECT_NE(o, nullptr);
    if (o) objects.push_back(o);
    return o;
  }
  void release(phys::CollisionObject* o)
  {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i] == o) objects.erase(objects.begin() + long(i));
    phys::destroy_object(o);
  }
  phys::CollisionObject* object_at(const phys::CollisionShape& s, const Vector3& at, int32_t group = -1,
                                   int32_t mask = -1)
  {
    phys::CollisionObject* o = own(phys::CollisionObject::create(s, group, mask));
    if (o) o->set_xform(Matrix4::translation_matrix(at));
    return o;
  }
  phys::RigidBody* body_at(const phys::CollisionShape& s, int32_t type, const Vector3& at, int32_t group = -1,
                           int32_t mask = -1)
  {
    phys::RigidBody* b = own(phys::RigidBody::create(s, type, group, mask));
    if (b) b->set_xform(Matrix4::translation_matrix(at));
    return b;
  }

  // Engine-unit velocity and position as Bullet holds them.
  static Vector3 velocity(const phys::RigidBody* b)
  {
    return phys::from_bt_point(b->bt_body()->getLinearVelocity());
  }
  static Vector3 position(const phys::CollisionObject* o)
  {
    return phys::from_bt_point(o->bt_object()->getWorldTransform().getOrigin());
  }

  std::vector<phys::CollisionObject*> objects;
  std::vector<std::unique_ptr<phys::CollisionShape>> shapes;
};

} // namespace phystest
