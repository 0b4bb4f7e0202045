#pragma once
// The engine module "rhi": reads the render configuration from its node, brings up the device and
// registers the texture enums that descriptions, materials and sampler states name.
#include "Core/core_Module.h"
#include "Driver/RHI-Common/rhi_Config.h"

namespace rhi {

class RenderModule : public Module {
public:
  const char* name() const override { return "rhi"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;

  const rhi_Config& config() const { return _config; }

private:
  rhi_Config _config;
};

// The five texture enums, each only when no enum of its name exists yet.
void register_texture_enums();

} // namespace rhi
