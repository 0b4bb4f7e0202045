#pragma once
// Particle systems on the render interface's device: the content's "particle" material and its three
// presets built from their sources, a package of our own textures (white, a red one, a 4 x 4 sheet of
// cells each a colour of its own), the particle heap, and the visual world with one scene.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_Device.h"
#include "visual3d/v3_NullNode3D.h"
#include "Core/mem_Allocator.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_SystemParam.h"
#include "Effect/ps_TypedSystem.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialPresetDesc.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace pstest {

using GlowSystem = ps::TypedSystem<ps::GlowState>;
using SmokeSystem = ps::TypedSystem<ps::SmokeState>;
using JetSystem = ps::TypedSystem<ps::JetState>;

// The sheet's 16 cells, one texel each, row by row from the top.
inline uint32_t sheet_cell_argb(uint32_t cell) { return 0xFF000000u | (cell * 16u) << 16 | (255u - cell * 16u) << 8 | 0x40u; }

inline void parse_text(const std::string& text, DataTree& tree)
{
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "desc"))
      << parser.last_error();
}

inline rhi::Handle texture_handle(const char* name)
{
  const uint32_t id = rhi::find_texture(name);
  const auto* t = id ? static_cast<const rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
  return t ? t->get_handle() : rhi::InvalidHandle;
}

// The bytes a packet of the ring draws from.
inline const ps::System::Vertex* packet_vertices(const rhi::RenderPacket& p)
{
  return reinterpret_cast<const ps::System::Vertex*>(rhi::dynamic_data().vertex_data() +
                                                     uint32_t(p.base_vertex) * ps::System::VertexSize);
}

// A preset description (as "materials/presets.tc" holds them) built, entered in the table and resolved.
inline void register_preset(const DataNode* node)
{
  v3_MaterialPreset d;
  ASSERT_TRUE(v3_MaterialPreset::da_desc().load(node, &d));
  auto* p = new viz3::MaterialPreset;
  MessageLog log;
  ASSERT_TRUE(p->build(d, &log));
  ASSERT_TRUE(viz3::Material::register_preset(p));
  p->resolve();
}
inline void register_preset_text(const std::string& text)
{
  DataTree tree;
  parse_text(text, tree);
  register_preset(tree.root_node()->find_child("preset"));
}

// The content's "particle" material and its presets, registered once for the run (several fixtures of
// one binary ask for them; a preset entered twice is refused).
inline void register_particle_material()
{
  static bool registered = false;
  if (registered) return;
  registered = true;
  ASSERT_NE(support::register_material_text(support::content_file("materials/particle.tc"), "particle"), nullptr);
  DataTree presets;
  parse_text(support::content_file("materials/presets.tc"), presets);
  for (uint32_t i = 0; i < presets.root_node()->child_count(); ++i) {
    const DataNode* n = presets.root_node()->child(i);
    const da::Attribute* m = n->find_attribute("material_uid");
    if (m && std::strcmp(m->get_string(), "particle") == 0) { ASSERT_NO_FATAL_FAILURE(register_preset(n)); }
  }
}

class ParticleCase : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    rhi::register_texture_atlas_class();
    support::install_content_shaders({"vp-particle.sl", "fp-particle.sl"});
    static bool registered = false;
    if (!registered) {
      ASSERT_NO_FATAL_FAILURE(register_particle_material());
      registered = true;
    }
    static bool loaded = false;
    if (!loaded) {
      pack::PackageWriter w;
      const std::vector<uint32_t> white(16, 0xFFFFFFFFu), red(16, 0xFFFF0000u);
      std::vector<uint32_t> sheet(16);
      for (uint32_t c = 0; c < 16; ++c) sheet[c] = sheet_cell_argb(c);
      w.add("Texture3", "pt-white", pack::write_Texture3(pack::texture_from_argb(4, 4, white)), pack::Texture3Version);
      w.add("Texture3", "pt-red", pack::write_Texture3(pack::texture_from_argb(4, 4, red)), pack::Texture3Version);
      w.add("Texture3", "pt-sheet", pack::write_Texture3(pack::texture_from_argb(4, 4, sheet)), pack::Texture3Version);
      std::vector<uint8_t> bytes = w.bytes();
      InMemStream s(bytes.data(), uint32_t(bytes.size()));
      ASSERT_TRUE(ResourceCache::instance().load_package_once(s, "ParticleTest"));
      loaded = true;
    }
    if (!ps::particle_mem()) ps::set_mem_size(4u << 20);
    ps::init_statics();
    viz3::ParticleSystem::reset_camera();
    _world = VisualWorld3D::instance();
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    _scene = _world->create_scene("particles");
    _camera.set_clip_planes(0.5f, 100.0f);
  }
  void TearDown() override
  {
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    viz3::ParticleSystem::reset_camera();
    support::TextureCaseTest::TearDown();
  }

  // A description read into the system.
  static void describe(ps::System& s, const std::string& text)
  {
    DataTree tree;
    parse_text(text, tree);
    s.load(tree);
  }

  void look(const Vector3& from, const Vector3& target)
  {
    _camera.set_position(from);
    _camera.look_at(target);
  }

  // Where a world point lands on the back buffer.
  gpu::test::Probe at(const Vector3& p, uint32_t colour)
  {
    Vector2 s;
    EXPECT_TRUE(_camera.project(p, int32_t(rhi::current_width()), int32_t(rhi::current_height()), &s));
    return {uint32_t(s.x), uint32_t(s.y), colour};
  }

  VisualWorld3D* _world = nullptr;
  viz3::Scene* _scene = nullptr;
  cam::Camera _camera;
};

} // namespace pstest
