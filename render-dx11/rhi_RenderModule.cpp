/*
 * Brings the renderer up and down as an engine module. Initialisation fills the configuration,
 * creates the device from it and then registers the texture enums; uninitialisation shuts the
 * device down. The enum tables at the top drive the registration.
 */
#include "render-dx11/rhi_RenderModule.h"

#include "Core/da_Enum.h"
#include "Core/da_TypeDesc.h"
#include "Core/dbg_Log.h"
#include "render-dx11/rhi_Device.h"

namespace rhi {

namespace {

struct TextureEnumItem {
  int32_t value;
  const char* name;
};

struct TextureEnumDef {
  const char* type;
  const TextureEnumItem* items;
  uint32_t count;
};

constexpr TextureEnumItem texture_type_items[] = {{1, "1D"}, {2, "2D"}, {3, "Cube"}};
constexpr TextureEnumItem texture_format_items[] = {{1, "A8R8G8B8"}, {2, "X8R8G8B8"}, {20, "A8"},
                                                    {11, "DXT1"},     {13, "DXT3"},     {15, "DXT5"}};
constexpr TextureEnumItem texture_filter_items[] = {{0, "Nearest"}, {1, "Linear"}};
constexpr TextureEnumItem texture_mip_filter_items[] = {{0, "None"}, {1, "Nearest"}, {2, "Linear"}};
constexpr TextureEnumItem texture_addr_items[] = {{0, "Wrap"}, {1, "Clamp"}, {2, "Mirror"}};

// The last number must match the length of the item array: the registration loop trusts it as its
// bound.
constexpr TextureEnumDef texture_enums[] = {
    {"rhi.Texture.Type", texture_type_items, 3},
    {"rhi.Texture.Format", texture_format_items, 6},
    {"Texture.Filter", texture_filter_items, 2},
    {"Texture.MipFilter", texture_mip_filter_items, 3},
    {"Texture.AddrMode", texture_addr_items, 3},
};

} // namespace

void register_texture_enums()
{
  for (const TextureEnumDef& e : texture_enums) {
    // An enum already known is skipped with all its items, so initialising again registers nothing
    // twice.
    if (da::Enum::find(e.type)) continue;
    da::Enum::register_enum(e.type);
    for (uint32_t i = 0; i < e.count; ++i) da::Enum::register_item(e.type, e.items[i].value, e.items[i].name);
  }
}

bool RenderModule::on_initialize(const DataNode* node)
{
  // Starts from defaults, so values of an earlier initialisation do not linger; a null node keeps
  // these defaults.
  _config = rhi_Config{};
  if (node) rhi_Config::da_desc().load(node, &_config);
  // Without a device nothing of the renderer can work: the start-up hears of it.
  if (!create_device(_config)) return false;
  register_texture_enums();
  return true;
}

bool RenderModule::on_uninitialize()
{
  shutdown_device();
  return true;
}

} // namespace rhi
