/*
 * Loads a set of named graphs from a resource record, looks them up by name and manages the
 * class's pool in the resource cache. Each set enters the global handle table when constructed and
 * leaves it when destroyed. Graph names are pointers into the set's own name table, so table and
 * graphs have to be replaced together. A repeated load reuses the Graph objects it finds and reads
 * them again.
 */
#include "Engine/Logic3D/l3d_GraphSet.h"

#include <cstring>

#include "Core/core_HString.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "resources/rc_ResourceCache.h"

namespace l3d {

namespace {

constexpr const char* graph_set_channel = "l3d::GraphSet";
constexpr uint32_t GraphSetHandleType = 1;
// A name index, a uid, an empty name table and three counts.
constexpr uint32_t GraphRecordMinSize = 4 + 4 + 8 + 12;

uint64_t graph_set_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// Returns a reference to the pointer itself, so that registering and unregistering can both change
// it.
ResourcePool<GraphSet>*& graph_set_pool()
{
  static ResourcePool<GraphSet>* pool = nullptr;
  return pool;
}

} // namespace

GraphSet::GraphSet(const char* name) : Resource(name), _names(&mem::str_mem()), _graphs(&mem::tmp_mem())
{
  _handle = HandleTable::global().add(this, GraphSetHandleType);
}

GraphSet::~GraphSet()
{
  clear_graphs();
  if (_handle) HandleTable::global().remove(_handle);
}

Graph& GraphSet::dummy_graph()
{
  // Made on first use and owned by no set, so a pointer to it outlives the set that gave it out.
  static Graph* dummy = new Graph();
  return *dummy;
}

const FixedName& GraphSet::class_name()
{
  static const FixedName name("GraphSet2");
  return name;
}

void GraphSet::clear_graphs()
{
  for (Graph* g : _graphs) mem::tmp_mem().destroy(g);
  _graphs.clear();
}

bool GraphSet::load(io::InStream& s)
{
  ResourceHeader h;
  // A refused header returns without clearing, so graphs from an earlier load are kept.
  if (!read_resource_header(s, *this, graph_set_channel, Version, &h)) return false;
  // Graph names point into the table read next: a refusal after it leaves no graphs.
  const auto refuse = [this](const char* what, uint32_t n) {
    Log::error(graph_set_channel, "\"%s\": %s (%u), record refused\n", _name.c_str(), what, n);
    clear_graphs();
    return false;
  };
  if (!_names.read(s)) return refuse("damaged name table", 0);
  const uint32_t count = graph_set_bytes_left(s) >= 4 ? s.read_uint32() : 0xFFFFFFFFu;
  // The minimum is 28 bytes a graph, so three graphs need at least 84 bytes left. A count that
  // could not be read is 0xFFFFFFFF and fails here.
  if (uint64_t(count) * GraphRecordMinSize > graph_set_bytes_left(s)) return refuse("graphs past the record", count);
  // Trimmed from the end: going from five graphs to three destroys the last two and leaves the
  // first three at their addresses.
  while (_graphs.count() > count) {
    mem::tmp_mem().destroy(*_graphs.last());
    _graphs.resize(_graphs.count() - 1);
  }
  while (_graphs.count() < count) {
    Graph* g = mem::tmp_mem().make<Graph>();
    if (!g) return refuse("no memory for the graphs", count);
    _graphs.add(1, &g);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t name = graph_set_bytes_left(s) >= 4 ? s.read_uint32() : 0xFFFFFFFFu;
    if (!_graphs[i]->read(s)) return refuse("damaged graph", i);
    // The name index stands before the graph's own record and refers to the set's table, not to
    // the one inside the graph.
    _graphs[i]->name = _names.get(name);
  }
  return true;
}

Graph* GraphSet::get_graph(const char* name)
{
  uint32_t matches = 0;
  Graph* first = nullptr;
  for (Graph* g : _graphs) {
    if (!g->name || !name || std::strcmp(g->name, name) != 0) continue;
    // The old value of matches is zero only at the first hit; later hits are counted for the
    // warning.
    if (!matches++) first = g;
  }
  if (matches > 1)
    Log::warning(graph_set_channel, "there are %u graphs with name \"%s\" in \"%s\", returning first\n", matches, name,
                 _name.c_str());
  if (first) return first;
  Log::warning(graph_set_channel, "graph \"%s\" of not found in \"%s\", returning dummy\n", name ? name : "",
               _name.c_str());
  return &dummy_graph();
}

void GraphSet::dump(int)
{
  Log::printf("%s  \n%u graphs(s) :\n", _name.c_str(), _graphs.count());
  for (const Graph* g : _graphs) g->dump(2);
}

uint32_t GraphSet::find_handle(const char* name)
{
  Resource* r = ResourceCache::instance().get(class_name(), HString(name ? name : ""));
  return r ? static_cast<GraphSet*>(r)->handle_id() : 0;
}

void GraphSet::register_class()
{
  ResourcePool<GraphSet>*& pool = graph_set_pool();
  if (!pool) pool = new ResourcePool<GraphSet>(class_name().c_str(), 64);
  ResourceCache& rc = ResourceCache::instance();
  // Skipped when the cache already has this pool under the class hash, so repeated calls do no
  // harm.
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
  // Set at each registration, because get_graph hands the dummy out as a writable pointer.
  dummy_graph().uid = 0xFFFFFFFFu;
  dummy_graph().name = nullptr;
}

void GraphSet::unregister_class()
{
  ResourcePool<GraphSet>*& pool = graph_set_pool();
  if (!pool) return;
  // The cache must let go of the pool before it is deleted; the null pointer then lets
  // register_class make a new one.
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  pool = nullptr;
}

} // namespace l3d
