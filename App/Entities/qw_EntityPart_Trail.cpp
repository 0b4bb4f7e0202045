#include "App/Entities/qw_EntityPart_Trail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "Core/dbg_Log.h"
#include "visual3d/v3_Node3D.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void qw_EntityPart_Trail::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_float("duration", DA_OFFSET(qw_EntityPart_Trail, duration), da::float_default(2.0f), "", "in seconds");
  d.add_int("sample_count", DA_OFFSET(qw_EntityPart_Trail, sample_count), 16);
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(qw_EntityPart_Trail, "qw_EntityPart_Trail", "qw.EntityPart.Trail.Desc")

namespace qw {
namespace EntityPart {

Trail* Trail::get_class()
{
  static Trail c;
  return &c;
}

void Trail::read_desc(const DataNode* node, qw_EntityPart_Trail& d)
{
  PartClassImpl::read_desc(node, d);
  // A non-positive interval would never let the countdown climb back: such a trail would never record.
  if (d.sample_count < 1 || !std::isfinite(d.duration) || !(d.duration > 0.0f)) {
    Log::warning(Channel, "duration %g and sample_count %d make no history; the defaults 2 and 16 are kept\n",
                 double(d.duration), int(d.sample_count));
    d.duration = 2.0f;
    d.sample_count = 16;
  }
}

void Trail::construct(TrailPart& p, const qw_EntityPart_Trail& d, const game::PartContext& ctx)
{
  p._desc = &d;
  p._interval = d.duration / float(d.sample_count);
  p._countdown = p._interval;
  // A reused entry's node kept the world placement it was detached with.
  p.node.set_local_xform(Matrix4());
  if (ctx.entity_node) ctx.entity_node->attach(&p.node);
  // The history's storage for this count: the entry's own up to its size, a block beyond it (a block
  // once granted stays with the entry while its counts need one).
  const bool in_entry = uint32_t(d.sample_count) <= TrailPart::InlineSamples;
  if (in_entry != (p._samples.allocator() == nullptr)) {
    p._samples.~Array();
    if (in_entry) new (&p._samples) Array<Vector3>(p._inline, TrailPart::InlineSamples);
    else new (&p._samples) Array<Vector3>(&mem::std_mem());
  }
  // A reused entry starts with an empty history.
  p._samples.clear();
  p._samples.resize(uint32_t(d.sample_count));
  p._samples.clear();
  p._oldest = 0;
}

void Trail::teardown(TrailPart& p, game::Handle, viz3::Scene*)
{
  p.node.detach();
  p._samples.clear();
  p._oldest = 0;
}

// Oldest first again, as the history is read.
static void trail_in_order(TrailPart& p)
{
  if (p._oldest && p._oldest < p._samples.count())
    std::rotate(p._samples.begin(), p._samples.begin() + p._oldest, p._samples.end());
  p._oldest = 0;
}

// The update's step, inlined into its walk over the pool.
[[gnu::always_inline]] inline void trail_advance(TrailPart& p, float dt)
{
  p._countdown -= dt;
  if (!(p._countdown < 0.0f)) return;
  const Vector3 at = p.node.get_world_pos();
  const uint32_t n = p._samples.count();
  if (n && n >= uint32_t(p._desc->sample_count)) {
    // Full: the newest takes the oldest's place instead of the history moving up one.
    if (p._oldest >= n) p._oldest = 0;
    p._samples.begin()[p._oldest] = at;
    p._oldest = p._oldest + 1 < n ? p._oldest + 1 : 0;
  } else {
    trail_in_order(p);
    p._samples.add(1, &at);
  }
  while (p._countdown < 0.0f) p._countdown += p._interval;
}

void Trail::advance(TrailPart& p, float dt) { trail_advance(p, dt); }

void Trail::update(float dt)
{
  // An entry is larger than the lines a step reads from it (its node's flags and position, the
  // history's fields and the countdown beside the pool's header), so a walk over many parts outruns the
  // hardware's guess on a busy machine: those lines of the entry four ahead are asked for meanwhile.
  // A prefetch past the pool's end is harmless.
  constexpr uintptr_t ahead = uintptr_t(Pool::entry_size()) * 4;
  const auto fetch = [](const void* field) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(field) + ahead));
  };
  for_each_live([dt, &fetch](game::Handle, TrailPart* p) {
    fetch(&p->node._flags);
    fetch(&p->node._world_pos);
    fetch(&p->_samples);
    fetch(&p->_countdown);
    trail_advance(*p, dt);
  });
}

const Array<Vector3>* Trail::samples(game::Handle part)
{
  return get_class()->with_part(part, static_cast<const Array<Vector3>*>(nullptr),
                                [](TrailPart& p) {
    trail_in_order(p);
    return static_cast<const Array<Vector3>*>(&p._samples);
  });
}

} // namespace EntityPart
} // namespace qw
