#pragma once
// Named graphs of a level tile ("GraphSet2"), looked up by name; a missing name gives the dummy graph.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_NameTable.h"
#include "Engine/Logic3D/l3d_Graph.h"
#include "resources/rc_Resource.h"

namespace l3d {

class GraphSet : public Resource {
public:
  static constexpr uint8_t Version = 4;

  explicit GraphSet(const char* name);
  ~GraphSet() override;

  bool load(io::InStream& s) override;
  bool unload() override { return true; }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  // The first graph of that name (a warning when there are more), else the dummy graph; never null.
  Graph* get_graph(const char* name);
  uint32_t graph_count() const { return _graphs.count(); }
  Graph* graph(uint32_t i) const { return _graphs[i]; }
  uint32_t handle_id() const { return _handle; }

  // The graph without name, edges or vertices that failed lookups give (uid 0xFFFFFFFF once registered).
  static Graph& dummy_graph();
  // The set's handle in the core's handle table, 0 when no set has that name.
  static uint32_t find_handle(const char* name);
  static const FixedName& class_name();
  static void register_class();
  static void unregister_class();

private:
  void clear_graphs();

  uint32_t _handle = 0;
  NameTable _names;
  Array<Graph*> _graphs; // owned; read again in place by a repeated stream-in
};

} // namespace l3d
