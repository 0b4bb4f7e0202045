/*
 * Turns polylines and graph sets into byte strings. The bytes write_Curve produces are the form a
 * graph's curves hold, and write_GraphSet2 copies them in as they are, behind one table of all
 * graph names.
 */
#include "tools/pack/pack_GraphSet2.h"

#include "Core/core_Array.h"
#include "Core/core_Curve.h"
#include "Core/core_NameTable.h"
#include "Core/io_MemStream.h"
#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_Curve(const std::vector<Vector3>& points)
{
  Curve c;
  // With no points nothing is added, and the curve is saved as constructed.
  if (!points.empty()) c.add_linear(points.data(), uint32_t(points.size()));
  OutMemStream out;
  c.save(&out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string write_GraphSet2(const GraphSet2Desc& set)
{
  NameTable names;
  std::vector<uint32_t> graph_names;
  for (const GraphSet2Graph& g : set.graphs) graph_names.push_back(names.add(g.name.c_str()));
  Array<uint8_t> table(&mem::tmp_mem());
  names.write(table);
  // A table without names, written once here and repeated in each graph's record after its uid.
  NameTable no_names;
  Array<uint8_t> empty_table(&mem::tmp_mem());
  no_names.write(empty_table);

  Bytes b;
  b.raw(table.begin(), table.count());
  b.u32(uint32_t(set.graphs.size()));
  for (size_t i = 0; i < set.graphs.size(); ++i) {
    const GraphSet2Graph& g = set.graphs[i];
    b.u32(graph_names[i]);
    b.u32(g.uid);
    b.raw(empty_table.begin(), empty_table.count());
    b.u32(uint32_t(g.curves.size()));
    // Edge i takes curve i, so curves must stand in edge order.
    for (const std::string& c : g.curves) b.raw(c);
    b.u32(uint32_t(g.edges.size()));
    for (const auto& [from, to] : g.edges) {
      b.u32(from);
      b.u32(to);
    }
    b.u32(uint32_t(g.vertices.size()));
    for (const GraphSet2Vertex& v : g.vertices) {
      // Each list carries its own count, so either may be empty: in {3} and out {} give 1, 3, 0.
      b.u32(uint32_t(v.in_edges.size()));
      for (uint32_t e : v.in_edges) b.u32(e);
      b.u32(uint32_t(v.out_edges.size()));
      for (uint32_t e : v.out_edges) b.u32(e);
    }
  }
  return b.take();
}

} // namespace pack
