// Entity parts in the physics world against plain loops doing the same Bullet calls and matrix work,
// 10k entities per case, in one run:
//  - "AttachedColliders": the collider update moving 10k colliders to their bones, against
//    "AttachedCollidersPeer", a vector of (node, object) pairs doing the same set_xform.
//  - "RigidBodyWriteBack": the bodies' after-step pass, each writing its transform into its entity
//    (whose parts hear of it), against "RigidBodyWriteBackPeer", get_xform into a plain node per body.
//    "PhysicsStep" is the whole world update with those bodies, for scale.
//  - "RayProjectiles": the projectile update (move, set_xform, ray test) of 10k entities, against
//    "RayProjectilesPeer", the same ray tests and transforms in vectors.
//  - "RagdollUpdate": the simulated-motion update of 8000 two-body ragdolls (bodies into the pose, the
//    pose to the mixer, which mixes it into the mesh), against "RagdollUpdatePeer", the same transform
//    work into a plain array.
// Figures are per frame (one pass over the 10k).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_Quaternion.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Collider.h"
#include "Engine/Game/g_EntityPart_Projectile.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"
#include "Engine/Game/g_EntityPart_SimulatedMotion.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_RigidBody.h"
#include "animation/ani_MotionMixer.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_NullNode3D.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace {

constexpr uint32_t Entities = 10000;
constexpr float Frame = 1.0f / 60.0f;

// The two-bone bar skeleton on every mesh; each mesh has its own mixer mixing into it.
struct BenchMesh {
  viz3::SkeletalMesh mesh;
  MeshSkeletonInst skeleton;
  ani2::MotionMixer mixer;
  MultiPartObject3D::Pose mixed;
};

// A minimal part class that supplies the mesh the "hand" and "doll" prototypes need. It answers by
// request the mesh, the skeleton as a hierarchy and the mixer, through which other parts can reach
// them.
class BenchMeshes final : public game::PartClass {
public:
  BenchMeshes() : _name("BenchMesh"), _pool(Entities + 16) {}
  const FixedName* type_name() const override { return &_name; }
  // Descriptions are ignored: all the meshes are alike, so every one shares index 0.
  int32_t add_desc(const DataNode*) override { return 0; }
  void reload_desc(int32_t, const DataNode*) override {}
  void create(game::Handle* part, game::Handle entity, int32_t, Node3D* node, viz3::Scene*) override
  {
    *part = _pool.alloc();
    // With the pool full the caller gets InvalidHandle and no owner is recorded.
    if (*part == game::InvalidHandle) return;
    BenchMesh* m = _pool.get(*part);
    m->mesh.set_local_xform(Matrix4()); // a reused entry left its last world placement here
    m->skeleton.bind(skeleton());
    m->mesh.set_skeleton(&m->skeleton);
    // The pose gets its size from the bound skeleton, so bind comes first, and the mixer receives
    // the pose only once it is sized.
    m->mixed.resize(m->skeleton.part_count());
    m->mixer.set_target(&m->mesh, &m->mixed);
    if (node) node->attach(&m->mesh);
    // Maps the part back to its entity; destroy takes the entry out again.
    game::Entity::_part_owner.insert(*part, entity);
  }
  void destroy(game::Handle part, viz3::Scene*) override
  {
    // A handle that no longer resolves skips the teardown of the mesh. Otherwise the mixer's
    // sources, the children and the link to the parent node all go before the record returns to
    // the pool, because create will hand it out again.
    if (BenchMesh* m = _pool.get(part)) {
      m->mixer.clear_sources();
      m->mesh.release_children();
      m->mesh.detach();
    }
    game::Entity::_part_owner.remove(part);
    _pool.release(part);
  }
  void purge_zombies() override { _pool.purge(); }
  void* query(game::Handle part, game::PartQuery* q) override
  {
    BenchMesh* m = _pool.get(part);
    if (!m || !q) return nullptr;
    if (game::is_request(q, game::Request::GetSkeletalMesh)) return &m->mesh;
    // The result travels as void*, so the cast to the base must happen here: the caller can only
    // cast back to the type that was put in, and a base may sit at another address than the whole
    // object.
    if (game::is_request(q, game::Request::GetHierarchy)) return static_cast<MultiPartObject3D*>(&m->skeleton);
    if (game::is_request(q, game::Request::GetSkeletalMotionArray)) return &m->mixer;
    return nullptr;
  }

  // Generates the bar once, writes it out as a record and loads it back, so the skeleton comes
  // through MeshSkeleton's own loader. It is never deleted, as every instance binds to it.
  static const MeshSkeleton* skeleton()
  {
    static MeshSkeleton* s = [] {
      const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
      const std::vector<uint8_t> bytes =
          support::record_vector("MeshSkeleton", MeshSkeleton::Version, pack::write_MeshSkeleton(bar.skeleton));
      InMemStream in(bytes.data(), uint32_t(bytes.size()));
      auto* loaded = new MeshSkeleton("bar");
      loaded->load(in);
      return loaded;
    }();
    return s;
  }

private:
  FixedName _name;
  game::ObjectPool<BenchMesh, 0xCD> _pool;
};

BenchMeshes g_meshes;
// Holds the parsed trees for the life of the program, because the nodes given to the engine during
// setup point into them.
std::vector<std::unique_ptr<DataTree>> g_trees;

void world_setup()
{
  // Every case calls this through spawn_grid, but the world, the part classes and the prototypes
  // are set up only once.
  static bool done = false;
  if (done) return;
  done = true;
  Log::set_verbosity(0);
  const std::string config = "config { part_pool_size { default = 12000 } } "
                             "world { collision-group-list { group { name = a } group { name = b } } }";
  g_trees.push_back(std::make_unique<DataTree>());
  DataParser p;
  p.parse_memory(config.data(), uint32_t(config.size()), *g_trees.back(), DataParser::FormatText, "bench");
  const DataNode* root = g_trees.back()->root_node();
  // Group "a" meets only "b", where nothing is: no pairs, only the work of the parts themselves.
  PhysWorld::instance().initialize(root->child(1));
  // Children follow the order of the text: 0 is the config block, 1 the world block.
  game::Entity::initialize(root->child(0));
  // Registered ahead of the prototypes, two of which name the type "BenchMesh".
  game::Entity::register_part_class(&g_meshes);
  // One prototype per group of benchmarks: "hand" for the colliders, "crate" for the bodies,
  // "bolt" for the projectiles and "doll" for the ragdolls. The bolt's velocity of 20 and length
  // of 0.5 are repeated as constants in its peer loop, so a change here must be made there too.
  const char* const types[] = {
      R"(entity { type = "hand" part { type = "BenchMesh" ; id = "body" }
           part { type = "Collider" ; id = "grip" attach { target = "body" ; locator = "upper" } local_xform { offset { x = 0.2 } }
                  collision { group = "a" ; mask = "b" ; shape { type = "Sphere" ; extent { x = 0.1 } } } } })",
      R"(entity { type = "crate" part { type = "RigidBody" ; id = "rb" collision { group = "a" ; mask = "b" ; shape { type = "Sphere" ; extent { x = 0.2 } } }
           body { linear_damping = 0 ; angular_damping = 0 } } part { type = "Debug" } })",
      R"(entity { type = "bolt" part { type = "Projectile" ; id = "pj" ; length = 0.5 movement { velocity = 20 } } })",
      R"(entity { type = "doll" part { type = "BenchMesh" ; id = "body" }
           part { type = "SimulatedMotion" ; id = "sim" ; target = "body"
                  body { id = "hip" ; joint_uid = "lower" ; type = "bodyKinematic" collision { group = "a" ; mask = "b" ; shape { type = "Sphere" ; extent { x = 0.2 } } } local_xform { offset { y = 0.5 } } }
                  body { id = "chest" ; joint_uid = "upper" ; type = "bodyKinematic" collision { group = "a" ; mask = "b" ; shape { type = "Sphere" ; extent { x = 0.2 } } } local_xform { offset { y = 0.5 } } } } })",
  };
  for (const char* t : types) {
    g_trees.push_back(std::make_unique<DataTree>());
    DataParser tp;
    tp.parse_memory(t, uint32_t(std::char_traits<char>::length(t)), *g_trees.back(), DataParser::FormatText, "bench");
    game::Entity::add_prototype(g_trees.back()->root_node()->child(0));
  }
}

// 10k entities of the type on a grid 3 units apart, far enough that none touches another.
std::vector<game::Handle> spawn_grid(const char* type, float y = 0.0f, uint32_t count = Entities)
{
  world_setup();
  // The last case's entities must be gone before new ones come: the configured part pools hold
  // 12000 and the mesh pool 10016, too few for two populations of 10000. The same pair of calls
  // ends each case in clear_all.
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  std::vector<game::Handle> out;
  for (uint32_t i = 0; i < count; ++i) {
    game::Handle h;
    // A hundred to a row: entity 250 lands at x = 0, z = -144.
    const Vector3 at(float(i % 100) * 3.0f - 150.0f, y, float(i / 100) * 3.0f - 150.0f);
    game::Entity::spawn(&h, FixedName(type), Matrix4::translation_matrix(at));
    out.push_back(h);
  }
  return out;
}

void clear_all()
{
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
}

game::Handle part_of(game::Handle e, const char* id)
{
  // Starts out invalid, so a search that writes nothing still returns a defined handle.
  game::Handle p = game::InvalidHandle;
  game::Entity::find_part(&p, e, FixedName(id));
  return p;
}

// --- attached colliders ---

void BM_AttachedColliders(benchmark::State& state)
{
  spawn_grid("hand");
  game::EntityPart::Collider* c = game::EntityPart::Collider::get_class();
  // One pass before the timing, so the first placement of the colliders is not measured; the peer
  // does the same.
  c->update(Frame);
  for (auto _ : state) c->update(Frame);
  clear_all();
}
BENCHMARK(BM_AttachedColliders)->Unit(benchmark::kMillisecond);

void BM_AttachedCollidersPeer(benchmark::State& state)
{
  const std::vector<game::Handle> es = spawn_grid("hand");
  // The pointers lead into the live parts, so the entities must stay until the loop is done;
  // clear_all comes after it.
  struct Pair {
    Node3D* node;
    phys::CollisionObject* object;
    Matrix4 offset;
  };
  std::vector<Pair> pairs;
  for (game::Handle e : es) {
    game::ColliderPart* p = game::EntityPart::Collider::get_class()->get(part_of(e, "grip"));
    pairs.push_back({&p->node, p->phys.object, p->offset});
  }
  // The node's world placement comes first and the offset second, so the offset is applied in the
  // bone's own space.
  for (Pair& p : pairs) p.object->set_xform(p.node->get_world_xform() * p.offset);
  for (auto _ : state)
    for (Pair& p : pairs) p.object->set_xform(p.node->get_world_xform() * p.offset);
  clear_all();
}
BENCHMARK(BM_AttachedCollidersPeer)->Unit(benchmark::kMillisecond);

// --- rigid-body write-back ---

void BM_RigidBodyWriteBack(benchmark::State& state)
{
  spawn_grid("crate", 100.0f);
  // No step runs inside the loop, so this is the cost of the pass alone, without any simulation.
  for (auto _ : state) phys::RigidBody::post_step_all(Frame);
  clear_all();
}
BENCHMARK(BM_RigidBodyWriteBack)->Unit(benchmark::kMillisecond);

void BM_RigidBodyWriteBackPeer(benchmark::State& state)
{
  const std::vector<game::Handle> es = spawn_grid("crate", 100.0f);
  std::vector<phys::RigidBody*> bodies;
  // One node without a parent for each body, allocated before the timing starts.
  std::vector<NullNode3D> nodes(es.size());
  for (game::Handle e : es)
    bodies.push_back(game::rigid_body_of(game::query_part<phys::CollisionObject>(part_of(e, "rb"), game::Request::GetRigidBody)));
  for (auto _ : state)
    for (size_t i = 0; i < bodies.size(); ++i) {
      Matrix4 m;
      bodies[i]->get_xform(m);
      nodes[i].set_local_xform(m);
    }
  clear_all();
}
BENCHMARK(BM_RigidBodyWriteBackPeer)->Unit(benchmark::kMillisecond);

void BM_PhysicsStep(benchmark::State& state)
{
  spawn_grid("crate", 100.0f);
  // Milliseconds again, one frame per iteration.
  for (auto _ : state) PhysWorld::instance().on_update(Frame * 1000.0f);
  clear_all();
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMillisecond);

// --- ray projectiles ---

void BM_RayProjectiles(benchmark::State& state)
{
  spawn_grid("bolt");
  game::EntityPart::Projectile* c = game::EntityPart::Projectile::get_class();
  // Each pass moves a bolt by 20 / 60, about 0.33 units.
  for (auto _ : state) c->update(Frame);
  clear_all();
}
BENCHMARK(BM_RayProjectiles)->Unit(benchmark::kMillisecond);

void BM_RayProjectilesPeer(benchmark::State& state)
{
  const std::vector<game::Handle> es = spawn_grid("bolt");
  std::vector<Matrix4> xforms;
  std::vector<NullNode3D> nodes(es.size());
  for (game::Handle e : es) {
    Matrix4 m;
    // The start positions are read from the entities once; from then on the loop works only on its
    // own vectors.
    game::Entity::get_world_xform(&m, e);
    xforms.push_back(m);
  }
  PhysWorld& world = PhysWorld::instance();
  for (auto _ : state)
    for (size_t i = 0; i < xforms.size(); ++i) {
      Matrix4& m = xforms[i];
      // Column 2 of the matrix is the local Z axis, the direction of flight.
      const Vector3 from = m.translation(), z = m.column(2);
      const Vector3 to = from + z * (20.0f * Frame);
      m.set_translation(to);
      nodes[i].set_local_xform(m);
      phys::RayQuery q;
      // The ray covers the step plus half the bolt's length of 0.5 at either end, about 0.83 units
      // in all. Consecutive rays therefore overlap by 0.5, and nothing along the path falls
      // between two frames.
      q.from = from - z * 0.25f;
      q.to = to + z * 0.25f;
      q.flags = phys::RayQuery::AcceptPhantoms | phys::RayQuery::AcceptObjects | phys::RayQuery::AcceptBodies;
      phys::RayHit hit;
      benchmark::DoNotOptimize(world.ray_test_filtered(q, hit));
    }
  clear_all();
}
BENCHMARK(BM_RayProjectilesPeer)->Unit(benchmark::kMillisecond);

// --- two-body ragdolls ---

// The world's broad phase holds at most 16384 objects: 8000 ragdolls of two bodies fit, 10k would not.
constexpr uint32_t Ragdolls = 8000;

void BM_RagdollUpdate(benchmark::State& state)
{
  spawn_grid("doll", 0.0f, Ragdolls);
  game::EntityPart::SimulatedMotion* c = game::EntityPart::SimulatedMotion::get_class();
  for (auto _ : state) c->update(Frame);
  clear_all();
}
BENCHMARK(BM_RagdollUpdate)->Unit(benchmark::kMillisecond);

void BM_RagdollUpdatePeer(benchmark::State& state)
{
  const std::vector<game::Handle> es = spawn_grid("doll", 0.0f, Ragdolls);
  // Holds what the loop reads (mesh, bodies, offsets) next to the pose it writes: a rotation and
  // position for each bone, the first relative to the mesh and the second relative to the first.
  struct Doll {
    viz3::SkeletalMesh* mesh;
    phys::RigidBody* body[2];
    Matrix4 inv_offset[2];
    Quaternion rotation[2];
    Vector3 position[2];
  };
  std::vector<Doll> dolls;
  for (game::Handle e : es) {
    game::SimulatedMotionPart* p = game::EntityPart::SimulatedMotion::get_class()->get(part_of(e, "sim"));
    // The last two empty braces value-initialize the pose arrays, which the loop fills in.
    Doll d{p->mesh, {p->bodies[0].body(), p->bodies[1].body()}, {p->bodies[0].inv_offset, p->bodies[1].inv_offset}, {}, {}};
    dolls.push_back(d);
  }
  for (auto _ : state)
    for (Doll& d : dolls) {
      Matrix4 winv;
      // The mesh's inverse is the same for both bones, so it is computed once per doll.
      d.mesh->get_world_xform().invert(&winv);
      for (int b = 0; b < 2; ++b) {
        Matrix4 m;
        d.body[b]->get_xform(m);
        // Read from the right: the body's offset is taken off, the body's world transform applied,
        // and the result brought into the mesh's space.
        Matrix4 l = winv * m * d.inv_offset[b];
        // Bone 1 is stored relative to bone 0, so bone 0 must be done first. Its matrix is rebuilt
        // from the rotation and position just written, which are in mesh space because it has no
        // parent bone. Without rotation, a parent at y = 0.25 and a child at y = 1.25 give a
        // stored height of 1.
        if (b == 1) {
          Matrix4 parent, inv;
          Quaternion::to_matrix44(d.rotation[0], &parent);
          parent.set_translation(d.position[0]);
          parent.invert(&inv);
          l = inv * l;
        }
        Quaternion::from_matrix44(l, &d.rotation[b]);
        d.position[b] = l.translation();
      }
      // Marks the result as used, so the optimizer cannot drop the matrix work.
      benchmark::DoNotOptimize(d.position);
    }
  clear_all();
}
BENCHMARK(BM_RagdollUpdatePeer)->Unit(benchmark::kMillisecond);

} // namespace
