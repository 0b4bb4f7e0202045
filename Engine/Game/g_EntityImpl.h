#pragma once
// The class template every entity-part type is built from. A type supplies its instance record, its
// description record (Desc), its handle tag and its type name; the template gives it the whole
// game::PartClass interface: a pool of instances addressed by handles, a table of descriptions read
// from data trees, creation and destruction around the type's own construction and teardown.
//
// Declaring a type:
//
//   struct FooDesc : PartBaseDesc { ... DA_DESCRIBED(FooDesc); };   // a described type (da_TypeDesc.h)
//   struct FooPart { ... };                                         // default-constructible
//   class Foo final : public PartClassImpl<Foo, FooPart, FooDesc, otFoo> {
//   public:
//     Foo() : PartClassImpl("Foo") {}
//     // optional, found by name (the template calls them through Self):
//     void construct(FooPart& p, const FooDesc& d, const PartContext& ctx);   // inside create
//     void teardown(FooPart& p, Handle part, viz3::Scene* scene);            // inside destroy
//     static void init_desc(FooDesc& d);   // default: every described member to its declared default
//     // and any PartClass slot the type overrides (update, dump, query, on_spawned, ...).
//   };
//
// What the template guarantees:
// - create: the entry is allocated, the part's pair is in Entity::_part_owner and *out holds the handle
//   before construct runs, so the construction may look the part's entity up. A full pool logs
//   "can't alloc more than %u %ss\n" on "game"; a bad desc UID logs "can't create \"%s\"-part, invalid
//   desc-UID (%u)\n" on "game.Entity" and raises "can't create entity-part". Both give InvalidHandle and
//   run no construction.
// - destroy: teardown runs while the handle still resolves; then the pair leaves Entity::_part_owner and
//   the entry becomes a zombie until purge_zombies, so a handle of a destroyed part never names a new
//   part within the frame. The instance's destructor is not run: the next construct sets it up anew.
// - Descs keep their address for the program's life (blocks that never move) and their UID is their
//   index, so a part may keep a pointer to its Desc across later add_desc calls; reload_desc resets and
//   re-reads a Desc in place.
// - set_pool_size of 0xFFFFF or more, and any other size once the pool is built (at its first part), is
//   refused with an error and the old capacity kept.
// - Public functions of a type take the part handle first: with_part gives the neutral value for
//   InvalidHandle and for a handle that fails the pool's checks (those are reported as assertions).
#include <cstdint>
#include <new>
#include <utility>

#include "Core/core_DynArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_TypeDesc.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_Handle.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

class DataNode;
class Node3D;
namespace viz3 {
class Scene;
}

namespace game {

// What a type's construction is given besides its instance and Desc.
struct PartContext {
  Handle part = InvalidHandle;
  Handle entity = InvalidHandle;
  uint32_t desc_uid = 0;
  Node3D* entity_node = nullptr;
  viz3::Scene* scene = nullptr;
};

// The requests parts send one another through Entity::get_part_object, hashed once at first use.
enum class Request : uint32_t {
  GetSkeletalMesh,
  GetSkeletalMotionArray,
  GetHierarchy,
  GetRigidBody,
  GetCollisionObject,
  GetAnimationParamBindingCount,
  GetAnimationParamBindings,
  SetAnimationData,
  Count
};
const FixedName& request_name(Request r);
inline bool is_request(const PartQuery* q, Request r) { return q && q->request.hash() == request_name(r).hash(); }
// What the part answers for the request, as T (null when it answers nothing).
template <class T>
T* query_part(Handle part, Request r)
{
  PartQuery q;
  q.request = request_name(r);
  return static_cast<T*>(Entity::get_part_object(part, &q));
}

namespace part_detail {
void report_pool_size(const char* type_name, uint32_t asked, uint32_t kept, bool built);
void report_full(const char* type_name, uint32_t capacity);
void report_bad_uid(const char* type_name, uint32_t uid);
void report_desc_alloc(const char* type_name);
bool load_desc(const da::TypeDesc& desc, const DataNode* node, void* object);
} // namespace part_detail

// Descs in blocks that never move: the UID is the index, the address is fixed once appended.
template <class Desc>
class DescTable {
public:
  static constexpr uint32_t BlockSize = 64;

  DescTable() = default;
  DescTable(const DescTable&) = delete;
  DescTable& operator=(const DescTable&) = delete;
  ~DescTable()
  {
    for (uint32_t i = 0; i < _count; ++i) at(i)->~Desc();
    for (uint32_t b = 0; b < _blocks.count(); ++b) mem::tmp_mem().free(_blocks[b]);
  }

  uint32_t count() const { return _count; }
  Desc* at(uint32_t uid) const { return uid < _count ? _blocks[uid / BlockSize] + uid % BlockSize : nullptr; }

  // A default-constructed Desc at the end; null when no memory is left.
  Desc* append()
  {
    if (_count == _blocks.count() * BlockSize) {
      void* block = mem::tmp_mem().alloc_aligned(sizeof(Desc) * BlockSize, alignof(Desc) < 16 ? 16 : alignof(Desc));
      if (!block) return nullptr;
      Desc* typed = static_cast<Desc*>(block);
      if (_blocks.add(1, &typed) == ArrayFailed) {
        mem::tmp_mem().free(block);
        return nullptr;
      }
    }
    Desc* d = new (_blocks[_count / BlockSize] + _count % BlockSize) Desc();
    ++_count;
    return d;
  }

private:
  DynArray<Desc*> _blocks{&mem::tmp_mem()};
  uint32_t _count = 0;
};

template <class Self, class InstanceT, class DescT, uint32_t OT>
class PartClassImpl : public PartClass {
public:
  using Instance = InstanceT;
  using Desc = DescT;
  using Pool = ObjectPool<Instance, OT>;
  static constexpr uint32_t ObjectType = OT;

  explicit PartClassImpl(const char* type_name) : _TypeName(type_name), _pool(DefaultPartPoolSize) {}
  PartClassImpl(const PartClassImpl&) = delete;
  PartClassImpl& operator=(const PartClassImpl&) = delete;
  ~PartClassImpl() override
  {
    // Parts still alive leave the owner table with their class.
    _pool.for_each_live([](Handle h, Instance*) { Entity::_part_owner.remove(h); });
  }

  // --- the PartClass slots the template fills ---

  const FixedName* type_name() const override { return &_TypeName; }
  // The pool's own header word: a part leaves the owner table as it leaves the pool's live entries.
  bool holds_live(Handle part) const override
  {
    return part != InvalidHandle && handle_type(part) == OT && handle_index(part) < _pool.capacity() &&
           _pool.is_valid(part);
  }

  void set_pool_size(uint32_t max_cnt) override
  {
    const bool too_big = !GAME_POOL_CHECK(max_cnt < handleIndexMask, "max_cnt < handleIndexMask");
    // Entries are handed out from a block made for the old capacity: it cannot change afterwards (the
    // same size again changes nothing and is no fault).
    const bool built = _pool.constructed() != 0;
    if (built && !too_big && max_cnt == _pool.capacity()) return;
    if (too_big || built) {
      part_detail::report_pool_size(_TypeName.c_str(), max_cnt, _pool.capacity(), !too_big);
      return;
    }
    _pool.set_capacity(max_cnt);
  }

  void purge_zombies() override { _pool.purge(); }

  int32_t add_desc(const DataNode* part_node) override
  {
    if (!part_node) return -1;
    Desc* d = _descs.append();
    if (!d) {
      part_detail::report_desc_alloc(_TypeName.c_str());
      return -1;
    }
    Self::init_desc(*d);
    Self::read_desc(part_node, *d);
    return int32_t(_descs.count() - 1);
  }

  // Parts made from the Desc earlier keep what they took from it.
  void reload_desc(int32_t uid, const DataNode* part_node) override
  {
    Desc* d = uid >= 0 ? _descs.at(uint32_t(uid)) : nullptr;
    if (!d) return;
    Self::init_desc(*d);
    if (part_node) Self::read_desc(part_node, *d);
  }

  void create(Handle* out, Handle entity, int32_t uid, Node3D* entity_node, viz3::Scene* scene) override
  {
    Handle dummy;
    if (!out) out = &dummy;
    *out = InvalidHandle;
    Handle h = InvalidHandle;
    if (_pool.used() >= _pool.capacity()) part_detail::report_full(_TypeName.c_str(), _pool.capacity());
    else h = _pool.alloc();
    const Desc* desc = uid >= 0 ? _descs.at(uint32_t(uid)) : nullptr;
    if (!desc) {
      if (h != InvalidHandle) _pool.release_now(h);
      part_detail::report_bad_uid(_TypeName.c_str(), uint32_t(uid));
      return;
    }
    if (h == InvalidHandle) return;
    Instance* inst = _pool.get(h);
    if (!inst) return;
    *out = h;
    Entity::_part_owner.insert(h, entity);
    PartContext ctx;
    ctx.part = h;
    ctx.entity = entity;
    ctx.desc_uid = uint32_t(uid);
    ctx.entity_node = entity_node;
    ctx.scene = scene;
    self().construct(*inst, *desc, ctx);
  }

  void destroy(Handle part, viz3::Scene* scene) override
  {
    if (part == InvalidHandle) return;
    Instance* inst = _pool.get(part);
    if (!inst) return;
    self().teardown(*inst, part, scene);
    Entity::_part_owner.remove(part);
    _pool.release(part);
  }

  void get_stats(PoolStats* out) override
  {
    if (!out) return;
    out->capacity = _pool.capacity();
    out->used = _pool.used();
    out->zombies = _pool.zombie_count();
    out->bytes_reserved = uint32_t(uint64_t(_pool.capacity()) * Pool::entry_size());
    out->bytes_used = uint32_t(uint64_t(_pool.used()) * Pool::entry_size());
  }

  // --- what a type's own code uses ---

  // The live instance of the handle; null (quietly) for InvalidHandle, null with the pool's assertion
  // for a handle of another type, out of range, free, a zombie or of another generation.
  Instance* get(Handle part) const { return _pool.get(part); }
  Handle handle_of(const Instance* inst) const { return _pool.handle_of(inst); }
  // Every allocated, non-zombie instance in entry order, with its handle; the visitor may destroy parts
  // (a part destroyed during the walk is not visited afterwards).
  template <class F>
  void for_each_live(F&& visit)
  {
    _pool.for_each_live(std::forward<F>(visit));
  }
  // The pattern of the public functions: fn(instance) for a live part, else the neutral value.
  template <class R, class F>
  R with_part(Handle part, R neutral, F&& fn) const
  {
    if (part == InvalidHandle) return neutral;
    Instance* inst = _pool.get(part);
    return inst ? fn(*inst) : neutral;
  }

  uint32_t desc_count() const { return _descs.count(); }
  // The Desc of a UID (fixed address), or null.
  const Desc* desc(uint32_t uid) const { return _descs.at(uid); }
  Pool& pool() { return _pool; }
  const Pool& pool() const { return _pool; }

  // --- defaults of the hooks a type may hide ---

  void construct(Instance&, const Desc&, const PartContext&) {}
  void teardown(Instance&, Handle, viz3::Scene*) {}
  // The Desc's default initialiser: every described member (base members first) to its declared default.
  static void init_desc(Desc& d)
  {
    if constexpr (requires { Desc::da_desc(); }) Desc::da_desc().reset(&d);
  }
  static void read_desc(const DataNode* node, Desc& d)
  {
    if constexpr (requires { Desc::da_desc(); }) part_detail::load_desc(Desc::da_desc(), node, &d);
  }

protected:
  Self& self() { return static_cast<Self&>(*this); }

  FixedName _TypeName;
  // The pool's own lock (Core's CriticalSection) guards its free list, counters and zombies.
  Pool _pool;
  DescTable<Desc> _descs;
};

} // namespace game
