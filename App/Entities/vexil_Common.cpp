// The sweep-test queue: requests in posting order, worked off from the front.
#include "App/Entities/vexil_Common.h"

#include "Core/core_Array.h"
#include "Core/core_Matrix.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Assert.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "Engine/Physics20/phys_CollisionShape.h"
#include "Engine/Physics20/phys_PhysWorld.h"

namespace vexil {

namespace {

Array<SweepTestRequest*>& sweep_queue()
{
  static Array<SweepTestRequest*> q(&mem::std_mem());
  return q;
}

phys::CollisionShape* g_sweep_shape = nullptr;
phys::CollisionObject* g_sweep_object = nullptr;

// A linear search by address. The queue holds a request at most once, because add_sweep_request
// refuses one already in it.
int32_t find_sweep_request(const SweepTestRequest* r)
{
  Array<SweepTestRequest*>& q = sweep_queue();
  for (uint32_t i = 0; i < q.count(); ++i)
    if (q[i] == r) return int32_t(i);
  return -1;
}

// Creates the sphere on first need and reuses it. A failed creation leaves the pointer null, so
// the next request tries again.
phys::CollisionObject* make_sweep_object()
{
  if (g_sweep_object) return g_sweep_object;
  if (!g_sweep_shape) g_sweep_shape = phys::create_shape(phys::ShapeSphere, 1.0f, 1.0f, 1.0f);
  if (!g_sweep_shape) return nullptr;
  const int32_t dead = int32_t(da::TagSet::parse("CollisionGroup", "dead"));
  g_sweep_object = phys::CollisionObject::create(*g_sweep_shape, dead ? dead : 1, -1);
  // An empty mask: nothing meets the parked sphere.
  if (g_sweep_object) g_sweep_object->set_collision_filter(dead, 0);
  return g_sweep_object;
}

} // namespace

SweepTestRequest::~SweepTestRequest() { remove_sweep_request(this); }

// The caller keeps ownership and the queue stores the bare pointer. A request without an object
// gets the shared sphere, parked far below the origin; if that cannot be created, the request is
// still queued and ends as done without a hit.
void add_sweep_request(SweepTestRequest* r)
{
  if (!r) return;
  const bool fresh = find_sweep_request(r) < 0;
  TASSERT_MSG(fresh, "r == _Request.end()");
  if (!fresh) return;
  if (!r->object) {
    r->object = make_sweep_object();
    if (r->object) r->object->set_xform(Matrix4::translation_matrix(Vector3{0, -1000, 0}));
  }
  // Only Done is cleared: Hit keeps the previous answer until the request is processed, so read it
  // only once done() is true.
  r->flags &= uint8_t(~SweepTestRequest::Done);
  sweep_queue().add(1, &r, 8);
}

// Does nothing for a request that is not queued, which the destructor relies on.
void remove_sweep_request(SweepTestRequest* r)
{
  const int32_t i = find_sweep_request(r);
  if (i >= 0) sweep_queue().remove(uint32_t(i));
}

void process_sweep_requests(uint32_t n)
{
  Array<SweepTestRequest*>& q = sweep_queue();
  if (n > q.count()) n = q.count();
  for (uint32_t i = 0; i < n; ++i) {
    SweepTestRequest* r = q[i];
    const bool hit = r->object && PhysWorld::instance().convex_sweep_test(r->object, r->query, r->hit);
    r->flags = uint8_t((r->flags & ~SweepTestRequest::Hit) | (hit ? SweepTestRequest::Hit : 0) | SweepTestRequest::Done);
  }
  // Finished requests leave together after the loop, so the indices above stay valid: with five
  // queued and n = 2, three remain in order.
  if (n) q.remove(0, n);
}

uint32_t sweep_request_count() { return sweep_queue().count(); }

phys::CollisionObject* shared_sweep_object() { return g_sweep_object; }

void release_shared_sweep_object()
{
  // The object goes before the shape it was created from; clearing both pointers lets
  // make_sweep_object build them anew.
  phys::destroy_object(g_sweep_object);
  g_sweep_object = nullptr;
  delete g_sweep_shape;
  g_sweep_shape = nullptr;
}

} // namespace vexil
