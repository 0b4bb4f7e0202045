#pragma once
// The "Animation" engine module: owns the table of generic animations and the clip resource class
// while it is initialised. Players and motions are updated by their owners, not here.
#include "Core/core_Module.h"

namespace ani2 {

class AnimationModule : public Module {
public:
  const char* name() const override { return "Animation"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;
};

} // namespace ani2
