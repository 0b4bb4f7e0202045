/*
 * Supplies the pieces a drawing test puts together: shader sources copied to where materials read
 * them, material and preset records, packages loaded through the resource cache, and frames drawn
 * and read back as images. The draw helpers keep one order: create the scene with its packet list,
 * submit the scene, begin the list, submit packets, destroy the list, close the scene, end the
 * frame. Several classes change render or material settings shared by the whole process in their
 * constructor and restore or withdraw them in their destructor, so their lifetime must enclose the
 * work that depends on them.
 */
#include "tests/support/support_VisualScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Core/core_Hash.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "Core/core_HandleTable.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_VisualWorld3D.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/v3_Material.h"

namespace support {

void install_content_shaders(const std::string& folder)
{
  namespace fs = std::filesystem;
  const fs::path to = fs::path(folder.empty() ? "." : folder) / "shaders";
  fs::create_directories(to);
  // Takes the files directly in the folder, not those in subfolders. Without overwrite_existing, a
  // second install into the same folder would throw.
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(TARNIS_CONTENT_DIR) / "shaders"))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
}

void install_content_shaders(std::initializer_list<const char*> files, const std::string& folder)
{
  namespace fs = std::filesystem;
  const fs::path to = fs::path(folder.empty() ? "." : folder) / "shaders";
  fs::create_directories(to);
  for (const char* f : files)
    fs::copy_file(fs::path(TARNIS_CONTENT_DIR) / "shaders" / f, to / f, fs::copy_options::overwrite_existing);
}

pack::MaterialRecord mesh_material(const std::string& uid, bool textured)
{
  pack::MaterialRecord r;
  r.uid = uid;
  r.passes.push_back({"default", "shaders/vp-mesh.sl", textured ? "shaders/fp-mesh_tex.sl" : "shaders/fp-mesh.sl", 0});
  r.passes.push_back({"shadow", "shaders/vp-mesh.sl", "shaders/fp-mesh_shadow.sl", 0});
  // mesh_preset gives its signature in the order of these pins, LIGHTING then BLEND, so a pin
  // added or moved here has to be matched there.
  r.pins.push_back({"LIGHTING", "NONE", {{"NONE", "unlit"}, {"PERVERTEX", "per vertex"}}});
  r.pins.push_back({"BLEND", "BLEND_NONE", {{"BLEND_NONE", "opaque"}, {"BLEND_ALPHA", "alpha blended"}}});
  return r;
}

pack::MaterialRecord skinned_material(const std::string& uid)
{
  pack::MaterialRecord r = mesh_material(uid);
  // Each pass is changed, so the shadow pass places its vertices with the same program as the
  // default pass.
  for (auto& p : r.passes) p.vprog_src = "shaders/vp-skinned.sl";
  return r;
}

viz3::Material* register_material(const pack::MaterialRecord& r)
{
  const std::string bytes = pack::write_Material(r);
  return viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()));
}

std::string content_file(const std::string& rel)
{
  std::ifstream f(std::string(TARNIS_CONTENT_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

pack::MaterialRecord material_record(const v3_Material& m, const std::string& uid)
{
  pack::MaterialRecord r;
  r.uid = uid;
  // Of the pass options only wireframe is carried over, as 4 in the record's last field.
  for (const v3_MaterialPass& p : m.pass)
    r.passes.push_back({p.uid.c_str(), p.vprog_src.c_str(), p.fprog_src.c_str(), p.options.wireframe ? 4u : 0u});
  for (const v3_MaterialPin& p : m.pin) {
    pack::MaterialPinRecord pin{p.uid.c_str(), p.def_value.c_str(), {}};
    for (const v3_MaterialValue& v : p.value) pin.values.push_back({v.define.c_str(), v.display_name.c_str()});
    r.pins.push_back(pin);
  }
  return r;
}

pack::MaterialRecord material_text_record(const std::string& text, const std::string& uid, const char* source_name)
{
  DataTree tree;
  DataParser parser;
  // ASSERT macros need a function returning void, so failures here are recorded with EXPECT and
  // the caller still gets a record.
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, source_name))
      << source_name;
  v3_Material m;
  EXPECT_TRUE(v3_Material::da_desc().load(tree.root_node()->find_child("material"), &m)) << source_name;
  return material_record(m, uid);
}

viz3::Material* register_material_text(const std::string& text, const std::string& uid, const char* source_name)
{
  return register_material(material_text_record(text, uid, source_name));
}

pack::MaterialPresetRecord mesh_preset(const std::string& uid, const std::string& material, const MeshLook& look)
{
  pack::MaterialPresetRecord p;
  p.uid = uid;
  p.material_uid = material;
  // One value per pin, in the order of pin_uids: a lit, opaque look gives "PERVERTEX",
  // "BLEND_NONE".
  p.signature = {look.lit ? "PERVERTEX" : "NONE", look.blended ? "BLEND_ALPHA" : "BLEND_NONE"};
  p.pin_uids = {"LIGHTING", "BLEND"};
  p.properties.push_back({"DiffuseColor", "", false, {look.color[0], look.color[1], look.color[2], look.color[3]}});
  if (!look.texture.empty()) p.textures.push_back({"DiffuseMap", look.texture, 0, 0, 0, 0, 0.0f});
  p.depth_write = look.depth_write;
  return p;
}

std::string checker_texture(uint32_t cells, uint32_t cell, uint32_t argb_a, uint32_t argb_b)
{
  // The side is passed on as uint16_t, so cells * cell must not exceed 65535.
  const uint32_t n = cells * cell;
  std::vector<uint32_t> px(size_t(n) * n);
  // Integer division gives the cell's column and row, and an odd sum picks argb_b. With cell = 4,
  // pixel (5, 2) lies in cell (1, 0), sum 1, so it gets argb_b; cell (0, 0) gets argb_a.
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) px[size_t(y) * n + x] = ((x / cell + y / cell) & 1) ? argb_b : argb_a;
  return pack::write_Texture3(pack::texture_from_argb(uint16_t(n), uint16_t(n), px));
}

gpu::test::Image draw_packets(const rhi::RenderPacket* packets, uint32_t count, const float* view_projection)
{
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Set on every call, identity included, so a matrix from an earlier draw does not carry over
  // into this one.
  EXPECT_TRUE(viz3::Material::set_global_prop(FixedName("ViewProjection"), view_projection ? view_projection : identity));
  rhi::Handle scene = rhi::InvalidHandle, pl = rhi::InvalidHandle;
  rhi::RenderSceneDesc d;
  d.targets[0].clear_color[2] = 1.0f;
  const bool made = rhi::create_packet_lists(&scene, d, 1, &pl) != rhi::InvalidHandle;
  EXPECT_TRUE(made) << "no packet list for the frame";
  // Stops here with an empty image, as the calls below would otherwise work on invalid handles.
  if (!made) return {};
  rhi::submit_scene(scene);
  rhi::PacketList::begin(pl, 0, 0, 0, 0);
  rhi::submit_packets(pl, packets, count);
  rhi::destroy_packet_list(pl);
  rhi::close_scene(scene);
  return end_frame_with_screenshot();
}

gpu::test::Image draw_into_texture(const rhi::RenderPacket* packets, uint32_t count, std::vector<rhi::Handle>& textures)
{
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 16;
  td.flags = rhi::tfRenderTarget;
  // Appended before anything is drawn, so the caller owns the texture even when a later
  // expectation fails.
  textures.push_back(rhi::create_texture(td));
  rhi::Handle scene, pl;
  rhi::RenderSceneDesc d;
  d.targets[0].texture = textures.back();
  d.targets[0].clear_color[2] = 1.0f; // blue behind
  d.depth_target = rhi::InvalidHandle;
  EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &pl), rhi::InvalidHandle);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(pl, 0, 0, 0, 0);
  rhi::submit_packets(pl, packets, count);
  rhi::destroy_packet_list(pl);
  rhi::close_scene(scene);
  rhi::end_frame();
  return gpu::test::read_back(rhi::get_device_texture(textures.back()));
}

// Maps -1..1 onto 0..width: at 256 wide, x = 0 gives 128. x = 1 gives 256, one past the last
// column, and below -1 the cast of a negative float is undefined, so points must lie inside the
// view.
uint32_t clip_px(float x) { return uint32_t((x + 1) * 0.5f * float(rhi::current_width())); }
// Clip space points up and pixel rows run down, hence 1 - y: at 256 high, y = 0.5 gives row 64.
uint32_t clip_py(float y) { return uint32_t((1 - y) * 0.5f * float(rhi::current_height())); }

void TextureCaseTest::SetUp()
{
  // The folder changes first, so relative paths used by the later steps resolve inside the temp
  // folder. The texture class is registered once the cache is initialized.
  InTempDirTest::SetUp();
  render_env();
  ResourceCache::instance().initialize();
  rhi::Texture::register_class();
}

void TestPackage::add(const std::string& class_name, const std::string& name, const std::string& payload,
                      uint8_t version)
{
  _records.push_back({class_name, name, payload, version});
}

// Writes the current records into a new package on each call. Once a load has succeeded, later
// calls reload under the same name; a refused reload leaves _loaded true, so unload() still
// removes the package.
bool TestPackage::load()
{
  pack::PackageWriter w;
  for (const Record& r : _records) w.add(r.class_name, r.name, r.payload, r.version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ResourceCache& rc = ResourceCache::instance();
  if (_loaded) return rc.reload_package(s, _name.c_str());
  _loaded = rc.load_package_stream(s, _name.c_str());
  return _loaded;
}

void TestPackage::unload()
{
  if (_loaded) ResourceCache::instance().unload_package(_name.c_str());
  _loaded = false;
}

CacheTextures::CacheTextures() { viz3::Material::set_texture_acquirer(this); }

// Sets null and not a former acquirer, so two of these must not overlap: when one goes, none is
// installed.
CacheTextures::~CacheTextures() { viz3::Material::set_texture_acquirer(nullptr); }

rhi::Texture* CacheTextures::acquire(const char* name)
{
  const uint32_t id = rhi::find_texture(name);
  // An id of 0 means no such texture. The cast is unchecked and relies on find_texture giving ids
  // of textures only.
  return id ? static_cast<rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
}

WorldFrame::WorldFrame(uint32_t width, uint32_t height)
    : _old_width(rhi::current_width()), _old_height(rhi::current_height())
{
  // A resize takes effect at a frame end.
  // No picture is asked for: without a scene to present it would stay pending for the next frame's.
  rhi::request_resize(width, height, false);
  rhi::end_frame();
}

WorldFrame::~WorldFrame()
{
  // The frame end below makes the old size take effect here, before whatever draws next.
  rhi::request_resize(_old_width, _old_height, false);
  rhi::end_frame();
}

gpu::test::Image WorldFrame::draw(cam::Camera& camera, bool reversed_depth, const char* pass)
{
  VisualWorld3D* world = VisualWorld3D::instance();
  world->setup_view(&camera, reversed_depth);
  world->render(FixedName(pass), &camera, &opaque, &transparent);
  rhi::Handle scene = rhi::InvalidHandle, pl = rhi::InvalidHandle;
  rhi::RenderSceneDesc d;
  for (int k = 0; k < 4; ++k) d.targets[0].clear_color[k] = clear[k];
  // A reversed range has its far end at 0, so the buffer must start there for nearer fragments to
  // win.
  d.depth_clear_value = reversed_depth ? 0.0f : 1.0f;
  if (rhi::create_packet_lists(&scene, d, 1, &pl) == rhi::InvalidHandle) return {};
  rhi::submit_scene(scene);
  rhi::PacketList::begin(pl, 0, 0, 0, 0);
  // Opaque packets go first, so the transparent ones blend over a finished background.
  rhi::submit_packets(pl, opaque.begin(), opaque.count());
  rhi::submit_packets(pl, transparent.begin(), transparent.count());
  rhi::destroy_packet_list(pl);
  rhi::close_scene(scene);
  return end_frame_with_screenshot();
}

ReversedDepth::ReversedDepth() : _func(rhi::default_depth_func), _clear(rhi::default_depth_clear)
{
  rhi::default_depth_func = 4;
  // Has to change together with the comparison: with "greater" and a buffer cleared to 1, no
  // fragment in the 0..1 range would pass.
  rhi::default_depth_clear = 0.0f;
}

ReversedDepth::~ReversedDepth()
{
  rhi::default_depth_func = _func;
  rhi::default_depth_clear = _clear;
}

ShadowMapStandIn::ShadowMapStandIn()
{
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 1;
  td.flags = rhi::tfRenderTarget;
  _texture = rhi::create_texture(td);
  viz3::Material::set_global_texture(FixedName("Shadow"), _texture);
}

ShadowMapStandIn::~ShadowMapStandIn()
{
  // Withdrawn before the texture is destroyed, so the global property does not name a dead handle.
  viz3::Material::set_global_texture(FixedName("Shadow"), rhi::InvalidHandle);
  rhi::destroy_texture(_texture);
}

namespace {
std::vector<float> prop_floats(const viz3::MaterialVariant::RenderPass& pass, const rhi::RenderPacket* packet,
                               const char* name, uint32_t floats)
{
  // The vertex program is asked first, so a property declared in both programs is read from the
  // vertex side. The first program declaring it decides the result, even when its buffer turns out
  // to be empty.
  for (uint32_t kind : {rhi::programVertex, rhi::programFragment}) {
    const auto& prog = kind == rhi::programFragment ? pass.fragment_program() : pass.vertex_program();
    const rhi::ShaderProp* sp = prog.find(calc_hash(name));
    if (!sp) continue;
    // The pass's global buffer is tried before its shared one; when a packet is given, its own
    // buffer in the same slot replaces both.
    rhi::Handle cb = pass.global_buffer(kind, sp->buffer);
    if (cb == rhi::InvalidHandle) cb = pass.shared_buffer(kind, sp->buffer);
    if (packet)
      cb = kind == rhi::programFragment ? packet->fragment_const_buffers[sp->buffer] : packet->vertex_const_buffers[sp->buffer];
    const rhi::ConstBuffer* b = rhi::find_const_buffer(cb);
    if (!b || !b->_value) return {};
    // reg counts registers of 16 bytes and comp counts floats within one, applied only for types
    // up to 2. With reg 2 and comp 1 the value starts at byte 32 + 4 = 36. The length is not
    // checked, so callers must ask for no more floats than the buffer holds from there.
    const float* f = reinterpret_cast<const float*>(b->_value + sp->reg * 16) + (sp->type <= 2 ? sp->comp : 0);
    return std::vector<float>(f, f + floats);
  }
  return {};
}
} // namespace

std::vector<float> unique_prop_value(const viz3::MaterialVariant::RenderPass& pass, const rhi::RenderPacket& packet,
                                     const char* name, uint32_t floats)
{
  return prop_floats(pass, &packet, name, floats);
}

std::vector<float> pass_prop_value(const viz3::MaterialVariant::RenderPass& pass, const char* name, uint32_t floats)
{
  return prop_floats(pass, nullptr, name, floats);
}

::testing::AssertionResult floats_near(const std::vector<float>& got, const std::vector<float>& want, float tol)
{
  // Checked first so that want[i] stays in range below; it also makes the empty result of a
  // missing property fail against expected values.
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
  // The negated <= makes a NaN on either side fail, where a plain > would let it through. A
  // difference of exactly tol passes.
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tol))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " != " << want[i];
  return ::testing::AssertionSuccess();
}

} // namespace support
