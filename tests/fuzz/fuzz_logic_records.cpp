// World segments, graph, marker and trigger sets come from packages: the first byte picks the reader,
// the rest follows a valid header. Each record must be refused or read into tables whose texts and
// links all point inside the set; dumps and searches over them must stay inside too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_WorldSegment.h"
#include "Engine/Logic3D/l3d_GraphSet.h"
#include "Engine/Logic3D/l3d_MarkerSet.h"
#include "Engine/Logic3D/l3d_TriggerSet.h"

namespace {
int fuzz_logic_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

template <class T>
bool fuzz_logic_load(T& r, const uint8_t* data, size_t size)
{
  std::vector<uint8_t> record(20 + size);
  const uint32_t record_size = uint32_t(16 + size);
  std::memcpy(record.data(), &record_size, 4);
  record[12] = T::Version;
  if (size) std::memcpy(record.data() + 20, data, size);
  InMemStream in(record.data(), uint32_t(record.size()));
  return r.load(in);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20)) return 0;
  dbg::set_assert_callback(&fuzz_logic_quiet_assert, nullptr);
  const uint8_t which = data[0] % 4;
  ++data;
  --size;
  if (which == 0) {
    static game::WorldSegment* segment = new game::WorldSegment("fuzz");
    if (fuzz_logic_load(*segment, data, size)) segment->dump(0);
  } else if (which == 1) {
    static l3d::GraphSet* set = new l3d::GraphSet("fuzz");
    if (!fuzz_logic_load(*set, data, size)) {
      if (set->graph_count()) std::abort();
      return 0;
    }
    set->dump(0);
    for (uint32_t i = 0; i < set->graph_count(); ++i) {
      const l3d::Graph* g = set->graph(i);
      if (g->edge_count() > g->curve_count()) std::abort();
      if (g->edge_count()) g->find_nearest_edge(Vector3{1, 2, 3}, 50.0f, 0, nullptr, nullptr);
    }
  } else if (which == 2) {
    static l3d::MarkerSet* set = new l3d::MarkerSet("fuzz");
    if (!fuzz_logic_load(*set, data, size)) return 0;
    set->dump(0);
    set->find("*a*", nullptr);
  } else {
    static l3d::TriggerSet* set = new l3d::TriggerSet("fuzz");
    if (!fuzz_logic_load(*set, data, size)) {
      if (set->trigger_count()) std::abort();
      return 0;
    }
    for (uint32_t i = 0; i < set->trigger_count(); ++i)
      if (set->trigger(i).var_count > 8) std::abort();
    set->dump(0);
  }
  return 0;
}
