#pragma once
// The record of a graph set ("GraphSet2"): named graphs whose edges carry curves.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Core/core_Vector.h"

namespace pack {

constexpr uint8_t GraphSet2Version = 4;

// The "CRV1" form of a curve of one polyline part through the points.
std::string write_Curve(const std::vector<Vector3>& points);

struct GraphSet2Vertex {
  std::vector<uint32_t> in_edges;
  std::vector<uint32_t> out_edges;
};

struct GraphSet2Graph {
  std::string name;
  uint32_t uid = 0;
  std::vector<std::string> curves; // "CRV1" forms; edge i takes curve i
  std::vector<std::pair<uint32_t, uint32_t>> edges; // from and to vertex, written as given
  std::vector<GraphSet2Vertex> vertices;
};

struct GraphSet2Desc {
  std::vector<GraphSet2Graph> graphs;
};

std::string write_GraphSet2(const GraphSet2Desc& set);

} // namespace pack
