#pragma once
// Billboards on the render interface's device: the content's "billboard" and "sbillboard" materials
// built from their sources (copied into the case's folder, where material programs are read), and a
// package of our own with a 4 x 4 page and an atlas of five images on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace bbtest {

using support::content_file;
using support::register_material_text;

// The page's texels: each quarter a colour of its own, so a frame's picture tells which it is.
constexpr uint32_t PageTexels[16] = {
    0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00,
    0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF,
};

// A frame of our own: the ring moves on and starts empty.
inline void next_frame() { rhi::dynamic_data().next_frame(); }

inline rhi::Handle texture_handle(const char* name)
{
  const uint32_t id = rhi::find_texture(name);
  const auto* t = id ? static_cast<const rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
  return t ? t->get_handle() : rhi::InvalidHandle;
}

// The bytes a packet of the ring draws from.
inline const uint8_t* packet_bytes(const rhi::RenderPacket& p, uint32_t stride)
{
  return rhi::dynamic_data().vertex_data() + uint32_t(p.base_vertex) * stride;
}

class Billboards : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    rhi::register_texture_atlas_class();
    support::install_content_shaders({"vp-billboard.sl", "fp-billboard.sl", "vp-sbillboard.sl"});
    // The materials outlive the case (billboards keep the default material for the run).
    static bool registered = false;
    if (!registered) {
      ASSERT_NE(register_material_text(content_file("materials/billboard.tc"), "billboard"), nullptr);
      ASSERT_NE(register_material_text(content_file("materials/sbillboard.tc"), "sbillboard"), nullptr);
      registered = true;
    }
    static bool loaded = false;
    if (!loaded) {
      pack::PackageWriter w;
      std::vector<uint32_t> px(std::begin(PageTexels), std::end(PageTexels));
      w.add("Texture3", "bb-page", pack::write_Texture3(pack::texture_from_argb(4, 4, px)), pack::Texture3Version);
      w.add("Texture3", "bb-other", pack::write_Texture3(pack::texture_from_argb(4, 4, px)), pack::Texture3Version);
      const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
      w.add("Texture3", "bb-white", pack::write_Texture3(pack::texture_from_argb(4, 4, white)), pack::Texture3Version);
      pack::TextureAtlas3Desc a;
      a.pages = {"bb-page"};
      a.images = {{"f0", 0, 0.0f, 0.0f, 0.5f, 0.5f, 0},
                  {"f1", 0, 0.5f, 0.0f, 1.0f, 0.5f, 0},
                  {"f2", 0, 0.0f, 0.5f, 0.5f, 1.0f, 0},
                  {"f3", 0, 0.5f, 0.5f, 1.0f, 1.0f, 0},
                  {"turned", 0, 0.25f, 0.5f, 0.75f, 1.0f, 1}};
      w.add("TextureAtlas3", "bb-atlas", pack::write_TextureAtlas3(a), pack::TextureAtlas3Version);
      std::vector<uint8_t> bytes = w.bytes();
      InMemStream s(bytes.data(), uint32_t(bytes.size()));
      ASSERT_TRUE(ResourceCache::instance().load_package_once(s, "BillboardTest"));
      loaded = true;
    }
  }

};

} // namespace bbtest
