#pragma once
// A directed graph whose edges each carry a curve (edge i the curve i); a vertex lies at the end of its
// in-edges' curves and at the start of its out-edges'. Used as flight paths through a level tile.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Curve.h"
#include "Core/core_NameTable.h"
#include "Core/core_Vector.h"
#include "Core/io_Stream.h"

namespace l3d {

struct Edge;

struct Vertex {
  Array<Edge*> in_edges{&mem::tmp_mem()};
  Array<Edge*> out_edges{&mem::tmp_mem()};
};

struct Edge {
  Vertex* from = nullptr;
  Vertex* to = nullptr;
  const Curve* curve = nullptr;
};

class Graph {
public:
  Graph();
  virtual ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Replaces the graph from its record; false (and an empty graph) when an index points outside the
  // arrays or a count runs past the bytes.
  virtual bool read(io::InStream& s);

  // The edge nearest to point from start_edge_i on, or -1 (no edges, or none within radius, which leaves
  // the outputs untouched). Equal distances keep the lower index.
  int32_t find_nearest_edge(const Vector3& point, float radius, uint32_t start_edge_i, float* t_out,
                            Vector3* point_out) const;
  int32_t find_nearest_edge(const Vector3& point, float radius, float subd_rate, uint32_t start_edge_i, float* t_out,
                            Vector3* point_out) const;
  void dump(uint32_t indent) const;

  uint32_t edge_count() const { return _edges.count(); }
  uint32_t vertex_count() const { return _vertices.count(); }
  const Edge& edge(uint32_t i) const { return *_edges[i]; }
  const Vertex& vertex(uint32_t i) const { return *_vertices[i]; }
  uint32_t curve_count() const { return _curves.count(); }
  const Curve& curve(uint32_t i) const { return *_curves[i]; }

  uint32_t uid = 0;
  const char* name = nullptr; // a text of the set's names

  void clear();

private:
  NameTable _names;
  // Owned objects, so that edges and vertices can point at them.
  Array<Vertex*> _vertices;
  Array<Edge*> _edges;
  Array<Curve*> _curves;
};

} // namespace l3d
