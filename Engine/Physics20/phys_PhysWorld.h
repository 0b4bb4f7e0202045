#pragma once
// "PhysWorld": the module that owns the Bullet world. It reads its settings from the module
// configuration, steps the world once a frame with a fixed sub-step, runs the rigid bodies' passes
// around the step, keeps the collision groups and answers ray and sweep queries in engine units.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Module.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Core/core_StringPool.h"
#include "Engine/Physics20/phys_Query.h"

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btConstraintSolver;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;
class btVector3;

namespace phys {
class ClipMeshDisplay;
class DebugDrawer;
}

class PhysWorld : public Module {
public:
  static PhysWorld& instance();

  PhysWorld();
  ~PhysWorld() override;

  const char* name() const override { return "PhysWorld"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;
  // Reads the settings of the module node; may run again later.
  void configure(const DataNode* node);

  btDiscreteDynamicsWorld* get_world() const { return _world; }

  void set_debug_draw(bool on) { _debug_draw_enabled = on ? 1 : 0; }
  void set_clip_mesh_draw(bool on) { _clip_mesh_draw_enabled = on ? 1 : 0; }
  bool debug_draw_enabled() const { return _debug_draw_enabled != 0; }
  bool clip_mesh_draw_enabled() const { return _clip_mesh_draw_enabled != 0; }
  // With debug drawing on, Bullet draws the world through the drawer and one line packet of all its
  // segments goes into the list.
  void debug_draw(const Matrix4& view, const Matrix4& projection, rhi::Handle packet_list);
  phys::DebugDrawer* debug_drawer() const { return _drawer; }
  // The one clip mesh the world draws (before the lines); an owned one is deleted when replaced or at
  // the world's end.
  void set_clip_mesh_display(phys::ClipMeshDisplay* display, bool owns);
  phys::ClipMeshDisplay* clip_mesh_display() const { return _clip_mesh; }

  // Closest hit along the segment; phantoms are never reported.
  bool ray_test(const Vector3& from, const Vector3& to, int32_t mask, phys::RayHit& out);
  // Closest hit that passes the query's type and kind filters.
  bool ray_test_filtered(const phys::RayQuery& query, phys::RayHit& out);
  // Nearest hit of the object's convex shape swept between the two transforms, the object itself left out.
  bool convex_sweep_test(phys::CollisionObject* object, const phys::SweepQuery& query, phys::SweepHit& out);

  // Phantoms drop what they know of a dying object.
  void forget_contacts_with(phys::CollisionObject* object);
  // Warns once per world when an object's bounds reach past the broad phase's box.
  void check_bounds(const btVector3& lo, const btVector3& hi);
  // Whether the broad phase takes one more object: its handles are fixed (one is its own sentinel), and
  // Bullet would hand the next object the sentinel, corrupting the sweep.
  bool broadphase_has_room() const;

  uint32_t max_substep_count() const { return _max_substep_count; }
  float fixed_time_step() const { return _fixed_time_step; }
  uint32_t perturbation_count() const { return _perturbation_count; }
  uint32_t min_point_perturbation_threshold() const { return _min_point_perturbation_threshold; }
  bool multipoint_enabled() const { return _multipoint_enabled; }

  // The broad phase's box, physics units: +-10000 across, and along z, the way a course runs, from
  // -10000 to a million, so that a flight far past its level's length stays inside (its sweep is 32-bit,
  // fine enough over that length).
  static constexpr float BroadphaseExtent = 10000.0f;
  static constexpr float BroadphaseReachZ = 1000000.0f;
  // The broad phase's handles, and the objects it holds (handle 0 is its sentinel).
  static constexpr uint32_t BroadphaseHandles = 16384;
  static constexpr uint32_t MaxBroadphaseObjects = BroadphaseHandles - 1;

private:
  void destroy_bullet_world();
  void update_phantoms();
  void flush_phantoms();
  void count_contacts();

  btDefaultCollisionConfiguration* _config = nullptr;
  btCollisionDispatcher* _dispatcher = nullptr;
  btBroadphaseInterface* _broadphase = nullptr;
  btGhostPairCallback* _ghost_pairs = nullptr;
  btConstraintSolver* _solver = nullptr;
  btDiscreteDynamicsWorld* _world = nullptr;
  phys::DebugDrawer* _drawer = nullptr;
  phys::ClipMeshDisplay* _clip_mesh = nullptr;
  bool _owns_clip_mesh = false;
  uint32_t _max_substep_count = 10;
  float _fixed_time_step = 0.016666668f;
  // Time not yet stepped, seconds: counted here in double, as Bullet's own float sum can fall a hair short
  // of a step on a frame of exactly one step and then run two at the next.
  double _step_remainder = 0.0;
  uint32_t _perturbation_count = 4;
  uint32_t _min_point_perturbation_threshold = 4;
  bool _multipoint_enabled = false;
  StringPool _group_names{1024};
  uint8_t _debug_draw_enabled = 0;
  uint8_t _clip_mesh_draw_enabled = 1;
  bool _bounds_warned = false;
};
