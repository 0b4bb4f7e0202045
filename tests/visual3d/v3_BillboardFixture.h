#pragma once
// Billboards on the render interface's device: the content's "billboard" and "sbillboard" materials
// built from their sources (copied into the case's folder, where material programs are read), and a
// package of our own with a 4 x 4 page and an atlas of five images on it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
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
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"
#include "visual3d/v3_MaterialVariant.h"

namespace bbtest {

inline std::string content(const std::string& rel)
{
  std::ifstream f(std::string(TARNIS_CONTENT_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A material description's text as its record, registered under the given uid.
inline viz3::Material* register_material_text(const std::string& text, const char* uid)
{
  DataTree tree;
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "material.tc"));
  v3_Material m;
  EXPECT_TRUE(v3_Material::da_desc().load(tree.root_node()->find_child("material"), &m));
  pack::MaterialRecord r;
  r.uid = uid;
  for (const v3_MaterialPass& p : m.pass)
    r.passes.push_back({p.uid.c_str(), p.vprog_src.c_str(), p.fprog_src.c_str(), p.options.wireframe ? 4u : 0u});
  for (const v3_MaterialPin& p : m.pin) {
    pack::MaterialPinRecord pin{p.uid.c_str(), p.def_value.c_str(), {}};
    for (const v3_MaterialValue& v : p.value) pin.values.push_back({v.define.c_str(), v.display_name.c_str()});
    r.pins.push_back(pin);
  }
  std::string bytes = pack::write_Material(r);
  return viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()));
}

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

class Billboards : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
    rhi::register_texture_atlas_class();
    for (const char* f : {"vp-billboard.sl", "fp-billboard.sl", "vp-sbillboard.sl"})
      tmp.write(std::string("shaders/") + f, content(std::string("shaders/") + f));
    // The materials outlive the case (billboards keep the default material for the run).
    static bool registered = false;
    if (!registered) {
      ASSERT_NE(register_material_text(content("materials/billboard.tc"), "billboard"), nullptr);
      ASSERT_NE(register_material_text(content("materials/sbillboard.tc"), "sbillboard"), nullptr);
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
