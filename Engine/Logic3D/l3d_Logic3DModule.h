#pragma once
// The engine module "Logic3D": registers the graph, marker and trigger set classes at start-up and
// removes them at shutdown. No per-frame work.
#include "Core/core_Module.h"

namespace l3d {

class Logic3DModule : public Module {
public:
  static Logic3DModule& instance();

  const char* name() const override { return "Logic3D"; }
  bool wants_updates() const override { return false; }
  // "MarkerSet2", "GraphSet2", "TriggerSet2", in that order.
  bool on_initialize(const DataNode* config) override;
  // "TriggerSet2", "MarkerSet2", "GraphSet2", in that order.
  bool on_uninitialize() override;
};

} // namespace l3d
