#pragma once
// Deferred sweep tests: behaviours post a request (a shape swept from one transform to another against
// a mask), the mission works off a few per frame, and each request keeps its answer for its poster to
// read on a later frame. Main thread only.
#include <cstdint>

#include "Engine/Physics20/phys_Query.h"

namespace phys {
class CollisionObject;
}

namespace vexil {

struct SweepTestRequest {
  enum : uint8_t { Done = 1, Hit = 2 };

  SweepTestRequest() = default;
  // A request destroyed while queued leaves the queue, so the queue never holds a dead one.
  ~SweepTestRequest();
  SweepTestRequest(const SweepTestRequest&) = delete;
  SweepTestRequest& operator=(const SweepTestRequest&) = delete;

  phys::CollisionObject* object = nullptr; // none: the shared sphere
  phys::SweepQuery query;                  // start and end transforms and the mask
  phys::SweepHit hit;
  uint8_t flags = 0;

  bool done() const { return flags & Done; }
  bool was_hit() const { return flags & Hit; }
};

void add_sweep_request(SweepTestRequest* r);
void remove_sweep_request(SweepTestRequest* r);
void process_sweep_requests(uint32_t n);

// What the queue holds now.
uint32_t sweep_request_count();
// The sphere of radius 1 swept for requests without an object; null until first needed.
phys::CollisionObject* shared_sweep_object();
// Destroys the shared sphere (and its shape): called before the physics world goes.
void release_shared_sweep_object();

} // namespace vexil
