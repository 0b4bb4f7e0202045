#include "Core/core_ProfilerEx.h"

#include "Core/core_AppServices.h"
#include "Core/core_Stopwatch.h"
#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

#include <cstring>

namespace {

constexpr uint8_t UsedBit = 0x01;
constexpr uint8_t DepthMask = 0x1E; // bits 1 to 4
constexpr uint8_t KeptBits = 0xE0;

struct Record {
  uint32_t start;
  uint32_t time;
  uint32_t count;
  uint32_t own_id;
  int32_t parent_id;
  const char* name;
  uint8_t state;
};

uint32_t depth_of(const Record& r) { return (r.state & DepthMask) >> 1; }
void set_depth(Record& r, uint32_t d) { r.state = uint8_t((r.state & ~DepthMask) | ((d & 15u) << 1)); }

struct Profiler {
  uint32_t max_counters = 0;
  uint32_t frames = 0;
  Record* ring = nullptr;
  Record* scratch = nullptr;
  Record** stack = nullptr;
  uint32_t stack_depth = 0;
  int32_t current = -1; // index of the current frame in the ring, -1 when unset
  bool started = false;
  bool initialized = false;
  Stopwatch watch;

  Record* frame(uint32_t f) { return ring + size_t(f) * max_counters; }
  Record* current_frame() { return current < 0 ? nullptr : frame(uint32_t(current)); }
  uint32_t now_us() const { return uint32_t(watch.elapsed_us()); }
};

Profiler& P()
{
  static Profiler p;
  return p;
}

void clear_ring(Profiler& p)
{
  for (uint32_t f = 0; f < p.frames; ++f)
    for (uint32_t i = 0; i < p.max_counters; ++i) {
      Record& r = p.frame(f)[i];
      const char* name = r.name;
      r = Record{0, 0, 0, i, -1, name, 0};
    }
  p.current = -1;
  p.started = false;
  p.stack_depth = 0;
}

// Whether the id may be recorded; an id past the table is misuse.
bool valid_id(const Profiler& p, uint32_t id)
{
  // Without a table (never initialised: tools, tests, benches) nothing is recorded and nothing is misuse.
  if (!p.ring) return false;
  TASSERT_MSG(id < p.max_counters, "id < _MaxCounterCount");
  return id < p.max_counters;
}

} // namespace

namespace ProfilerEx {

bool init(uint32_t max_counters, uint32_t frames)
{
  Profiler& p = P();
  if (p.initialized) return p.ring != nullptr;
  p.initialized = true;
  if (max_counters == 0 || frames == 0) return false;
  size_t records = size_t(max_counters) * frames;
  p.ring = static_cast<Record*>(mem::alloc(records * sizeof(Record)));
  p.scratch = static_cast<Record*>(mem::alloc(size_t(max_counters) * sizeof(Record)));
  p.stack = static_cast<Record**>(mem::alloc(size_t(max_counters) * sizeof(Record*)));
  if (!p.ring || !p.scratch || !p.stack) {
    mem::free(p.ring);
    mem::free(p.scratch);
    mem::free(p.stack);
    p.ring = nullptr;
    p.scratch = nullptr;
    p.stack = nullptr;
    return false;
  }
  p.max_counters = max_counters;
  p.frames = frames;
  std::memset(static_cast<void*>(p.ring), 0, records * sizeof(Record));
  clear_ring(p);
  return true;
}

bool is_initialized() { return P().ring != nullptr; }
uint32_t max_counters() { return P().max_counters; }
uint32_t frame_count() { return P().frames; }

void reset()
{
  Profiler& p = P();
  if (p.ring) clear_ring(p);
}

void set_name(uint32_t id, const char* name)
{
  Profiler& p = P();
  if (!valid_id(p, id)) return;
  for (uint32_t f = 0; f < p.frames; ++f) p.frame(f)[id].name = name;
}

void begin_frame()
{
  Profiler& p = P();
  TASSERT_MSG(!p.started, "!_Started");
  if (!p.ring) return;
  p.current = p.current < 0 || uint32_t(p.current) + 1 >= p.frames ? 0 : p.current + 1;
  Record* f = p.current_frame();
  for (uint32_t i = 0; i < p.max_counters; ++i) {
    f[i].time = 0;
    f[i].count = 0;
    f[i].parent_id = -1;
    f[i].state &= KeptBits;
  }
  p.started = true;
  p.stack_depth = 0;
  // A new stopwatch reads the frequency of the clock in use now.
  p.watch = Stopwatch();
  p.watch.start();
}

void end_frame()
{
  Profiler& p = P();
  TASSERT_MSG(p.started, "_Started");
  p.watch.stop();
  p.started = false;
}

void begin(uint32_t id)
{
  Profiler& p = P();
  if (!valid_id(p, id) || !p.started) return;
  Record& r = p.current_frame()[id];
  uint32_t depth = depth_of(r);
  if (depth == 0) {
    r.parent_id = p.stack_depth ? int32_t(p.stack[p.stack_depth - 1]->own_id) : -1;
    // Each record is on the stack at most once (only while open), so the stack cannot overflow.
    if (p.stack_depth < p.max_counters) p.stack[p.stack_depth++] = &r;
    r.start = p.now_us();
  }
  ++r.count;
  set_depth(r, depth + 1);
  r.state |= UsedBit;
}

void end(uint32_t id)
{
  Profiler& p = P();
  if (!valid_id(p, id) || !p.started) return;
  Record& r = p.current_frame()[id];
  uint32_t depth = depth_of(r);
  // Closing a section that is not open would wrap the depth to 15 and keep it "open" for good.
  if (depth == 0) return;
  set_depth(r, depth - 1);
  if (depth == 1) {
    if (p.stack_depth) --p.stack_depth;
    r.time += p.now_us() - r.start;
  }
}

void set_count(uint32_t id, uint32_t value)
{
  Profiler& p = P();
  if (!valid_id(p, id) || p.current < 0) return;
  p.current_frame()[id].count = value;
}

bool report(Array<Row>& out)
{
  Profiler& p = P();
  if (!p.ring || p.current < 0 || uint32_t(p.current) + 1 != p.frames) return false;

  const uint32_t n = p.max_counters;
  Record* avg = p.scratch;
  const Record* first = p.frame(0);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t time = 0, count = 0;
    for (uint32_t f = 0; f < p.frames; ++f) {
      time += p.frame(f)[i].time;
      count += p.frame(f)[i].count;
    }
    avg[i] = Record{0, uint32_t(time / p.frames), uint32_t(count / p.frames), first[i].own_id, first[i].parent_id,
                    first[i].name, uint8_t(first[i].state & UsedBit)};
  }

  // Order: roots by time (largest first, equal times in id order), each followed by its subtree.
  Array<uint32_t> roots{&mem::tmp_mem()}, order{&mem::tmp_mem()}, todo{&mem::tmp_mem()};
  Array<uint8_t> placed{&mem::tmp_mem()};
  if (!placed.resize(n)) return false;
  std::memset(placed.begin(), 0, n);
  for (uint32_t i = 0; i < n; ++i) {
    if (!(avg[i].state & UsedBit) || avg[i].parent_id != -1) continue;
    uint32_t at = 0;
    while (at < roots.count() && avg[roots[at]].time >= avg[i].time) ++at;
    roots.insert(at, 1, &i);
  }
  for (uint32_t root : roots) {
    todo.clear();
    todo.add(1, &root);
    while (todo.count()) {
      uint32_t id = *todo.last();
      todo.remove(todo.count() - 1);
      // A parent chain that loops back (sections opened inside each other in turn) is shown once.
      if (placed[id]) continue;
      placed[id] = 1;
      order.add(1, &id);
      // Pushed in reverse so that the children come off the stack in id order.
      for (uint32_t c = n; c-- > 0;)
        if ((avg[c].state & UsedBit) && avg[c].parent_id == int32_t(avg[id].own_id) && !placed[c]) todo.add(1, &c);
    }
  }

  if (!out.resize(order.count())) return false;
  const Record* now = p.current_frame();
  for (uint32_t row = 0; row < order.count(); ++row) {
    const Record& r = avg[order[row]];
    Row& o = out[row];
    o.name = r.name;
    o.time = r.time;
    o.count = r.count;
    o.parent = -1;
    for (uint32_t k = 0; k < order.count() && r.parent_id >= 0; ++k)
      if (int32_t(avg[order[k]].own_id) == r.parent_id) {
        o.parent = int32_t(k);
        break;
      }
    // Ancestors as the current frame links them; a loop is cut after as many steps as there are counters.
    int32_t depth = 0;
    for (int32_t up = now[order[row]].parent_id; up >= 0 && uint32_t(up) < n && uint32_t(depth) < n;
         up = now[up].parent_id)
      ++depth;
    o.depth = depth;
  }
  return true;
}

namespace {

// The averaged report in the application's row form; the rows stay as they were between reports.
class ReportSource final : public ProfilerSource {
public:
  void report(Array<ProfilerRow>* rows) override
  {
    if (!ProfilerEx::report(_rows)) return;
    rows->clear();
    for (const Row& r : _rows) {
      const ProfilerRow row{r.name, float(r.time), float(r.count), r.parent, r.depth};
      rows->add(1, &row, 16);
    }
  }

private:
  Array<Row> _rows{&mem::tmp_mem()};
};

} // namespace

ProfilerSource& source()
{
  static ReportSource s;
  return s;
}

} // namespace ProfilerEx
