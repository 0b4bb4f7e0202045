#pragma once
// Drawing visual objects in tests: the "mesh" and "mesh_tex" materials read from the content's shader
// sources in the working folder, preset records for them, packages of our own records loaded through
// the resource cache, and generated textures. Used by every test that shows meshes, skins or
// billboards on the render interface's device.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/core_Array.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "tests/support/support_GpuDevice.h"
#include "tests/support/support_TempDir.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"
#include "visual3d/v3_MaterialVariant.h"

namespace cam {
class Camera;
}

namespace support {

// Copies the content's shader sources and their includes into "shaders/" under the folder (the working
// folder when empty), where materials built from source read them.
void install_content_shaders(const std::string& folder = "");
// The same for the named sources of "shaders/" alone.
void install_content_shaders(std::initializer_list<const char*> files, const std::string& folder = "");

// The content's material records: "mesh" (colour, per-vertex lighting or not, opaque or alpha) and
// "mesh_tex" (the same times DiffuseMap), each with a "default" and a "shadow" pass; uid is the name
// it registers under.
pack::MaterialRecord mesh_material(const std::string& uid, bool textured = false);
// "mesh" with the skinned vertex program in both passes.
pack::MaterialRecord skinned_material(const std::string& uid);
// Registers the material record; null when the table refused it.
viz3::Material* register_material(const pack::MaterialRecord& r);
// A content file's bytes, read where the checkout keeps it ("" when it is not there).
std::string content_file(const std::string& rel);
// A material description (as the content's "materials/*.tc" hold it) as the writer's record under uid.
pack::MaterialRecord material_record(const v3_Material& m, const std::string& uid);
// The description's text parsed (source_name is what parse errors cite; a test fails when it does not
// parse or load) as the writer's record under uid.
pack::MaterialRecord material_text_record(const std::string& text, const std::string& uid,
                                          const char* source_name = "material.tc");
// The same, registered; null when the table refused it.
viz3::Material* register_material_text(const std::string& text, const std::string& uid,
                                       const char* source_name = "material.tc");

struct MeshLook {
  float color[4] = {1, 1, 1, 1};
  bool lit = false;     // LIGHTING=PERVERTEX
  bool blended = false; // BLEND=BLEND_ALPHA
  bool depth_write = true;
  std::string texture; // DiffuseMap, for mesh_tex
};
// A preset record of the material (made by mesh_material) with the look.
pack::MaterialPresetRecord mesh_preset(const std::string& uid, const std::string& material, const MeshLook& look = {});

// A texture of square cells of two colours (0xAARRGGBB), cell x cell pixels each, cells x cells of them.
std::string checker_texture(uint32_t cells, uint32_t cell, uint32_t argb_a, uint32_t argb_b);

// The packets drawn in order over a blue clear with the given "ViewProjection" (identity when null),
// read back through the screenshot path.
gpu::test::Image draw_packets(const rhi::RenderPacket* packets, uint32_t count, const float* view_projection = nullptr);
// The packets drawn over a blue clear into a new 16 x 16 render-target texture, read back; the texture
// is appended to `textures`, for the caller to destroy once the device is done with it.
gpu::test::Image draw_into_texture(const rhi::RenderPacket* packets, uint32_t count, std::vector<rhi::Handle>& textures);
// Pixel coordinates of a clip-space point in the current back buffer.
uint32_t clip_px(float x);
uint32_t clip_py(float y);

// A case in a folder of its own on the render device, with the resource cache up and "Texture3"
// resources known to it. Fixtures that add their own SetUp call this one first.
class TextureCaseTest : public InTempDirTest {
protected:
  void SetUp() override;
};

// A package built from records and loaded through the resource cache, unloaded with this object.
class TestPackage {
public:
  explicit TestPackage(std::string name) : _name(std::move(name)) {}
  ~TestPackage() { unload(); }
  TestPackage(const TestPackage&) = delete;
  TestPackage& operator=(const TestPackage&) = delete;

  void add(const std::string& class_name, const std::string& name, const std::string& payload, uint8_t version);
  // Loads (or, when loaded, re-loads in place) what was added; false when the cache refused the package.
  bool load();
  void unload();
  // Forgets the records, so the next load carries only what is added after.
  void clear_records() { _records.clear(); }
  const std::string& name() const { return _name; }

private:
  struct Record {
    std::string class_name, name, payload;
    uint8_t version;
  };
  std::string _name;
  std::vector<Record> _records;
  bool _loaded = false;
};

// Textures for presets by name, from the "Texture3" resources loaded in the cache. Installed while it lives.
class CacheTextures : public viz3::TextureAcquirer {
public:
  CacheTextures();
  ~CacheTextures() override;
  rhi::Texture* acquire(const char* name) override;
};

// The render pipeline's frame through the visual world, on a square (or given) back buffer: setup_view with the
// camera, render of one pass into an opaque and a transparent list, both submitted in that order into
// one packet list over the clear colour, the frame ended and its screenshot read back. With reversed
// depth the depth buffer is cleared to 0 and presets must have been resolved under ReversedDepth.
class WorldFrame {
public:
  explicit WorldFrame(uint32_t size = 256) : WorldFrame(size, size) {}
  WorldFrame(uint32_t width, uint32_t height);
  // Puts the former back-buffer size back.
  ~WorldFrame();
  WorldFrame(const WorldFrame&) = delete;
  WorldFrame& operator=(const WorldFrame&) = delete;

  gpu::test::Image draw(cam::Camera& camera, bool reversed_depth = false, const char* pass = "default");

  float clear[4] = {0, 0, 0, 1};
  // What the last draw's render call produced; kept across frames like the pipeline's own lists.
  Array<rhi::RenderPacket> opaque, transparent;

private:
  uint32_t _old_width, _old_height;
};

// A property of a material pass as the GPU will read it: a Unique one from the packet's own constant
// buffers, a Global or Shared one from the pass's; the first `floats` floats, empty when neither
// program declares it or the buffer holds no values.
std::vector<float> unique_prop_value(const viz3::MaterialVariant::RenderPass& pass, const rhi::RenderPacket& packet,
                                     const char* name, uint32_t floats);
std::vector<float> pass_prop_value(const viz3::MaterialVariant::RenderPass& pass, const char* name, uint32_t floats);
// The same of a renderable's first pass (anything with variant() and get_packet()).
template <class R>
std::vector<float> renderable_prop(const R& r, const char* name, uint32_t floats)
{
  return unique_prop_value(*r.variant()->get_pass(0), r.get_packet(), name, floats);
}
// Element-wise within tol, naming the first element that is not.
::testing::AssertionResult floats_near(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-4f);

// The render-wide depth comparison for a reversed depth range (greater) while it lives.
class ReversedDepth {
public:
  ReversedDepth();
  ~ReversedDepth();

private:
  uint32_t _func;
  float _clear;
};

// The shadow map the render pipeline publishes (the content's G-buffer programs sample "Shadow"), as
// a 1 x 1 target, for cases that fill the content's presets without a pipeline. Withdrawn when it goes.
class ShadowMapStandIn {
public:
  ShadowMapStandIn();
  ~ShadowMapStandIn();
  ShadowMapStandIn(const ShadowMapStandIn&) = delete;
  ShadowMapStandIn& operator=(const ShadowMapStandIn&) = delete;

private:
  rhi::Handle _texture;
};

} // namespace support
