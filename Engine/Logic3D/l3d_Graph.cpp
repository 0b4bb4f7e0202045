/*
 * Reads a directed graph from a stream, answers nearest-edge queries against its curves and prints
 * it. The record is taken in order: uid, names, curves, edges, vertices. Edges name vertices that
 * come later in the record, so their ends are held as numbers until the vertices exist. Curves,
 * edges and vertices are allocated one by one, so pointers between them stay valid while the
 * arrays of pointers grow.
 */
#include "Engine/Logic3D/l3d_Graph.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"

namespace l3d {

namespace {

constexpr const char* graph_channel = "l3d::GraphSet";

// The comparison keeps the unsigned subtraction from wrapping when the position lies past the end.
uint64_t graph_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// A count that cannot be read comes back as 0xFFFFFFFF, which then fails the caller's check
// against the bytes left, so a truncated record needs no error path of its own.
uint32_t read_graph_count(io::InStream& s) { return graph_bytes_left(s) >= 4 ? s.read_uint32() : 0xFFFFFFFFu; }

} // namespace

Graph::Graph()
    : _names(&mem::str_mem()), _vertices(&mem::tmp_mem()), _edges(&mem::tmp_mem()), _curves(&mem::tmp_mem())
{
}

Graph::~Graph() { clear(); }

// The arrays hold plain pointers, so the objects must be destroyed before the arrays are emptied.
void Graph::clear()
{
  for (Vertex* v : _vertices) mem::tmp_mem().destroy(v);
  for (Edge* e : _edges) mem::tmp_mem().destroy(e);
  for (Curve* c : _curves) mem::tmp_mem().destroy(c);
  _vertices.clear();
  _edges.clear();
  _curves.clear();
}

bool Graph::read(io::InStream& s)
{
  // The same graph may be read again, so the objects of the earlier read go first.
  clear();
  const auto refuse = [this](const char* what, uint32_t n) {
    Log::error(graph_channel, "graph: %s (%u)\n", what, n);
    clear();
    return false;
  };
  uid = graph_bytes_left(s) >= 4 ? s.read_uint32() : 0;
  if (!_names.read(s)) return refuse("damaged name table", 0);

  // Each curve takes at least its signature and part count.
  const uint32_t curves = read_graph_count(s);
  // Multiplied in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass.
  if (uint64_t(curves) * 8 > graph_bytes_left(s)) return refuse("curves past the record", curves);
  for (uint32_t i = 0; i < curves; ++i) {
    Curve* c = mem::tmp_mem().make<Curve>();
    if (!c) return refuse("no memory for a curve", i);
    // Added before it is loaded, so that the clear() in refuse also destroys a curve whose load
    // fails.
    _curves.add(1, &c);
    if (!c->load(&s)) return refuse("damaged curve", i);
  }

  const uint32_t edges = read_graph_count(s);
  if (uint64_t(edges) * 8 > graph_bytes_left(s)) return refuse("edges past the record", edges);
  // Edge i takes curve i.
  if (edges > curves) return refuse("more edges than curves", edges);
  // Two vertex indices per edge, from and then to: edge 3 uses slots 6 and 7.
  Array<uint32_t> ends(&mem::tmp_mem());
  ends.resize(edges * 2);
  for (uint32_t i = 0; i < edges; ++i) {
    Edge* e = mem::tmp_mem().make<Edge>();
    if (!e) return refuse("no memory for an edge", i);
    _edges.add(1, &e);
    e->curve = _curves[i];
    ends[2 * i] = s.read_uint32();
    ends[2 * i + 1] = s.read_uint32();
  }

  const uint32_t vertices = read_graph_count(s);
  if (uint64_t(vertices) * 8 > graph_bytes_left(s)) return refuse("vertices past the record", vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    Vertex* v = mem::tmp_mem().make<Vertex>();
    if (!v) return refuse("no memory for a vertex", i);
    _vertices.add(1, &v);
    for (Array<Edge*>* list : {&v->in_edges, &v->out_edges}) {
      const uint32_t n = read_graph_count(s);
      if (uint64_t(n) * 4 > graph_bytes_left(s)) return refuse("vertex edges past the record", n);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t e = s.read_uint32();
        if (e >= edges) return refuse("vertex names an edge that is not there", e);
        list->add(1, &_edges[e]);
      }
    }
  }
  for (uint32_t i = 0; i < edges; ++i) {
    // The vertex count is known only now, so this is the first point where the ends can be checked
    // and turned into pointers.
    if (ends[2 * i] >= vertices || ends[2 * i + 1] >= vertices) return refuse("edge names a vertex that is not there", i);
    _edges[i]->from = _vertices[ends[2 * i]];
    _edges[i]->to = _vertices[ends[2 * i + 1]];
  }
  return true;
}

int32_t Graph::find_nearest_edge(const Vector3& point, float radius, uint32_t start_edge_i, float* t_out,
                                 Vector3* point_out) const
{
  return find_nearest_edge(point, radius, 1.0f, start_edge_i, t_out, point_out);
}

int32_t Graph::find_nearest_edge(const Vector3& point, float radius, float subd_rate, uint32_t start_edge_i,
                                 float* t_out, Vector3* point_out) const
{
  const uint32_t n = _edges.count();
  // Tested before the start index, so that searching an empty graph from edge 0 is a plain miss
  // and not an assertion.
  if (!n) return -1;
  if (start_edge_i >= n) {
    if (assert_failed("start_edge_i < _edge.count()", "", __FILE__, __LINE__, false)) TARNIS_BREAK();
    return -1;
  }
  int32_t best = -1;
  float best_t = 0.0f, best_d = 0.0f;
  Vector3 best_p;
  for (uint32_t i = start_edge_i; i < n; ++i) {
    const Curve& c = *_edges[i]->curve;
    // Projects the point onto the curve, evaluates the curve at the parameter found and compares
    // squared distances, which needs no square root.
    const float t = c.project_point(point, radius, subd_rate);
    Vector3 p;
    c.eval(&p, t);
    const Vector3 d = p - point;
    const float dist = d.x * d.x + d.y * d.y + d.z * d.z;
    if (best < 0 || dist < best_d) {
      best = int32_t(i);
      best_t = t;
      best_d = dist;
      best_p = p;
    }
  }
  // Tested once, on the best edge, in squared units: a radius of 5 accepts a best_d up to and
  // including 25.
  if (best_d > radius * radius) return -1;
  if (t_out) *t_out = best_t;
  if (point_out) *point_out = best_p;
  return best;
}

void Graph::dump(uint32_t indent) const
{
  TASSERT(indent <= 16);
  // pad has room for 16 spaces and the terminating zero.
  if (indent > 16) indent = 16;
  char pad[17];
  std::memset(pad, ' ', indent);
  pad[indent] = 0;
  Log::printf("%sGraph \"%s\" [%08X]\n", pad, name ? name : "<unnamed>", uid);
  Log::printf("%s  %u edges, %u nodes\n", pad, _edges.count(), _vertices.count());
  for (uint32_t i = 0; i < _vertices.count(); ++i) {
    const Vertex& v = *_vertices[i];
    Log::printf("%s  #%u node: %u in edges, %u out edges.\n", pad, i + 1, v.in_edges.count(), v.out_edges.count());
    Vector3 p{0.0f, 0.0f, 0.0f};
    // A vertex stores no position, so it is taken from a curve: the end of the first in-edge, at
    // parameter length(), or else the start of the first out-edge, at 0.
    if (v.in_edges.count()) {
      const Curve& c = *v.in_edges[0]->curve;
      c.eval(&p, c.length());
    } else if (v.out_edges.count()) {
      v.out_edges[0]->curve->eval(&p, 0.0f);
    } else {
      TASSERT_MSG(false, "Can't bear isolated vertices.");
    }
    Log::printf("%s      %.2f %.2f %.2f\n", pad, double(p.x), double(p.y), double(p.z));
  }
}

} // namespace l3d
